/*
 * Hands desktop actions to outside programs, xdg-open for targets and /bin/sh for command files,
 * both detached, and uses Qt's system beep.
 */
#include "platform/shell.h"

#include <QApplication>
#include <QProcess>

namespace tnx {

void DesktopShell::open(const QString& target)
{
    QProcess::startDetached(QStringLiteral("xdg-open"), { target });
}

void DesktopShell::runCommandFile(const QString& commandFile, const QString& workDir)
{
    QProcess::startDetached(QStringLiteral("/bin/sh"), { commandFile }, workDir);
}

void DesktopShell::beep()
{
    QApplication::beep();
}

} // namespace tnx
