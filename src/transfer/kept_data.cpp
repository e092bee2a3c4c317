// What a run leaves of its hidden files: the data kept to continue a file is
// named to the user, and what no transfer will use again is swept away.
#include "app/tenaxo.h"

#include "platform/paths.h"
#include "transfer/http_component.h"
#include "transfer/partial_files.h"

#include <QDir>
#include <QFileInfo>

namespace tnx {

void Tenaxo::noteKeptResumeData()
{
    if (transfer.localFilePath().isEmpty())
        return;
    const QString finalNative = fs::native(transfer.localFilePath());
    const qint64 kept = partial::keptResumeBytes(finalNative);
    if (kept <= 0 || !fetch.nameKeptData(finalNative))
        return;
    const QString line = keptResumeLine(kept, QFileInfo(finalNative).fileName());
    ReportLine(QStringLiteral("tenaxo: ") + line);
    if (run.saveDir().isEmpty())
        return;
    try {
        AppendErrorLog(line);
    } catch (const RunError&) {
        // Standard error has it already.
    }
}

void Tenaxo::sweepRunFolders()
{
    QStringList folders;
    for (const QString& dir : { run.saveDir(), run.appDir() }) {
        if (dir.isEmpty())
            continue;
        const QString folder = QDir::cleanPath(fs::native(dir));
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : folders)
        HTTP1->sweepFolder(folder);
}

} // namespace tnx
