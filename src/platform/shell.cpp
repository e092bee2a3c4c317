#include "platform/shell.h"

#include "script/url_functions.h"

#include <QApplication>
#include <QProcess>
#include <QUrl>

namespace tnx {

bool isShowableWebAddress(const QString& address)
{
    const QString lower = address.toLower();
    if (!startsWithWebAddress(lower))
        return false;
    for (const QChar c : address)
        if (c.unicode() < 0x20 || c == QChar(0x7F) || c.isSpace())
            return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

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
