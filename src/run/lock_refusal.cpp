/*
 * Tells the user why a run could not lock the program folder, with one of two messages and a
 * matching exit status; a command-line run ends with those lines, while an interactive one only
 * shows them in a box.
 */
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::refuseUnlockableFolder(const QString& folderNative, FolderLock::Result why)
{
    const QString lockFile = folderNative + QLatin1Char('/') + FolderLock::fileName();
    QStringList lines;
    ExitStatus status;
    if (why == FolderLock::Result::FolderUnusable) {
        lines = { QStringLiteral("The program folder cannot be written, so no run can lock it:"), folderNative,
            QStringLiteral("Please make the folder writable, then launch again.") };
        status = ExitStatus::FolderUnwritable;
    } else {
        lines = { QStringLiteral("The program folder cannot be locked for this run:"),
            lockFile + QStringLiteral(" is not a file Tenaxo can lock (a link, a folder or a read-only file)."),
            QStringLiteral("Please remove it, then launch again.") };
        status = ExitStatus::FolderBusy;
    }
    if (CommandLineRun()) {
        EndCommandLineRun(status, lines);
        return;
    }
    Msg(lines);
}

} // namespace tnx
