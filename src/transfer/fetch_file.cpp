#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/transfer_rules.h"

#include <QFileInfo>

namespace tnx {

namespace {
    // The last attempt at a file, as the run's report needs it.
    AttemptFacts lastAttempt(const Tenaxo& w)
    {
        AttemptFacts f;
        f.errorCode = w.transfer.lastErrorCode;
        f.errorText = w.transfer.lastError.section(QStringLiteral(": "), 1);
        f.statusText = w.HTTP1->StatusText;
        f.received = w.transfer.bytesSoFar;
        f.expected = qMax(w.transfer.expectedBytes, w.run.scriptFileSize);
        return f;
    }
} // namespace

int Tenaxo::FetchFile(QString& fileName, QString& folderUrl, QString& localName)
{
    // Preparation.
    // 1.
    if (run.stopRequested || !run.online)
        return 0;
    // A name of the program's own choosing is marked for this one fetch.
    const bool programNamed = fetch.programNamed;
    fetch.programNamed = false;
    // 2.
    Settle();
    // 3. Names from the folder address when none is given.
    QString name = localName;
    if (name.isEmpty() && fileName.isEmpty()) {
        const qsizetype n = folderUrl.size();
        const bool dotNearEnd = (n >= 4 && folderUrl.at(n - 4) == QLatin1Char('.'))
            || (n >= 3 && folderUrl.at(n - 3) == QLatin1Char('.'));
        if (!folderUrl.contains(QLatin1String(".htm")) && !dotNearEnd) {
            fileName = QStringLiteral("/");
        } else {
            const qsizetype slash = folderUrl.lastIndexOf(QLatin1Char('/'));
            fileName = folderUrl.mid(slash + 1);
            folderUrl = slash >= 0 ? folderUrl.left(slash) : QString();
        }
    }
    // 4.
    if (fileName == QLatin1String("/"))
        fileName = QStringLiteral("cache.pez");
    if (name.isEmpty())
        name = fileName;
    // No name a page, script or server gave may land on one of the
    // program's own files: such a file is saved under a name of the
    // program's choosing instead.
    int landsIn = transfer::kProgramFolder;
    if (!search.searchActive && !run.siteLine) {
        const QString dir = page.thisSiteActive ? run.saveDir : run.targetDir;
        const QString nativeDir = fs::native(dir);
        const QString nativeApp = fs::native(run.appDir);
        landsIn = transfer::kDownloadFolder;
        if (nativeDir.isEmpty() || QFileInfo(nativeDir).canonicalFilePath() == QFileInfo(nativeApp).canonicalFilePath())
            landsIn |= transfer::kProgramFolder;
    }
    auto ownNameGuard = [&](const QString& n) {
        QString disk = transfer::diskName(
            script::confineLocalName(n, fileName.isEmpty() ? QStringLiteral("cache.pez") : fileName));
        if (programNamed || fetch.fullPathTarget || !transfer::isOwnFileName(disk, landsIn))
            return disk;
        const QString other = transfer::ownFileSubstitute(disk);
        if (!search.searchActive && !run.saveDir.isEmpty()) {
            try {
                AppendErrorLog(QStringLiteral("Saved ") + disk + QStringLiteral(" as ") + other
                    + QStringLiteral(": that name is one of Tenaxo's own files"));
            } catch (const RunError&) {
                // The file is still kept apart from the program's own; only the note is lost.
            }
        }
        return other;
    };
    // 5. A search always fetches afresh.
    if (search.searchActive && !fetch.fullPathTarget)
        fs::removeFile(AppPath(ownNameGuard(name)));
    // 6.
    if (localName.isEmpty())
        localName = fileName;
    if (fileName == QLatin1String("cache.pez"))
        fileName.clear();
    // 7.
    run.connectCheck = false;
    if (localName.contains(QLatin1Char('?')))
        localName = localName.left(localName.indexOf(QLatin1Char('?')));
    // A local name stays inside its folder, whoever wrote it; only Post This
    // Script's own save path is a full path.
    if (!fetch.fullPathTarget)
        localName = ownNameGuard(localName);
    // 8. Already there.
    const QString present = fetch.fullPathTarget ? localName : run.targetDir + localName;
    if (fs::fileExists(present) && !search.searchActive) {
        if (!fetch.fullPathTarget)
            ++run.tally.present;
        return 0;
    }
    // 9.
    run.loginPending = false;
    // 10. Visit the site first, as a browser would.
    if (run.siteVisitPending) {
        watch.visitArmed = true;
        watch.tickCount = 419;
        SetTimerEnabled(false);
        watch.watchTransfer = true;
        watch.watchAttempt = true;
        TimerTick();
        if (run.programEnded)
            return 0;
        SetTimerEnabled(false);
        watch.tickCount = 2;
        watch.watchTransfer = false;
        watch.watchAttempt = false;
        if (Inet2->RemoteHost != fetch.lastRemoteHost) {
            fetch.lastRemoteHost = Inet2->RemoteHost;
            fetch.showSitePending = true;
        }
        SetTimerEnabled(true);
    }
    // 11.
    run.siteVisitPending = false;

    int counter = 0;
    int freeInRow = 0; // free passes since the last counted attempt
    qint64 received = 0;
    const QString askedFolder = folderUrl;
    // The address as a command-line run reports it, credentials left out.
    const QString wanted = http::redactUrl(folderUrl + QLatin1Char('/') + fileName);
    try {
        fetch.resetRetries = 0;
        const Addresses& a = addresses();
        while (!run.stopRequested && !run.programEnded) {
            // 1, 2.
            if (fetch.currentAttempt > 3)
                run.online = false;
            if (!ProbeUrl(a.primaryProbeUrl) && !ProbeUrl(a.secondaryProbeUrl)) {
                if (CommandLineRun() && !run.stopRequested) {
                    NoteFileFailed(wanted, QStringLiteral("no internet connection"));
                    NoteExitStatus(ExitStatus::NoConnection);
                }
                return 0;
            }
            // 3.
            if (HTTP1->RunState() != 0)
                HTTP1->setRunState(0);
            Settle();
            // 4. After the tenth attempt a reset at the start buys free
            // passes, at most 18 in a row: then a pass counts again, whatever
            // the server keeps doing, so twenty counted attempts end the file.
            if (fetch.resetRetries != 0 && counter > 10 && freeInRow < 18) {
                SetCaption(QStringLiteral("Retry Reset Connection"));
                ++fetch.resetRetries;
                ++freeInRow;
            } else {
                fetch.resetRetries = 0;
                freeInRow = 0;
                ++counter;
            }
            fetch.currentAttempt = counter;
            // 5.
            if (counter > 15)
                ShowStep(run.currentSite.toLower());
            // 6.
            if (search.searchActive)
                SetCaption(Caption() + QLatin1Char('.'));
            else
                SetCaption(QLatin1Char(' ') + QString::number(counter) + QLatin1Char(':') + fileName);
            // 7.
            if (counter > 2 && search.searchActive) {
                NoteFileFailed(wanted, failureReason(lastAttempt(*this)));
                return 0;
            }
            // 8.
            Yield();
            qint64 expected = 0;
            watch.watchAttempt = false;
            if (!search.searchActive && !run.siteLine) {
                watch.watchAttempt = true;
                SetBoxText(QStringLiteral("Downloading ") + fileName + QLatin1String("\r\n(attempt # ")
                    + QString::number(counter) + QLatin1Char(')'));
                expected = run.scriptFileSize;
            }
            // 9.
            Settle();
            fetch.localFileName = localName;
            const QString remembered = BoxText();
            // 10.
            QString url = folderUrl + QLatin1Char('/') + fileName;
            FetchHttpFile(url, received, expected);
            if (HTTP1->RunState() != 0)
                HTTP1->setRunState(0);
            // 11. A redirect page is followed once per attempt. A link that
            // cannot even be requested is not followed: the page that
            // arrived stays, judged as it was.
            if (transfer.redirectFound && http::canRequest(transfer.redirectUrl)) {
                folderUrl = transfer.redirectUrl.toLower();
                QString target = transfer.redirectUrl;
                FetchHttpFile(target, received, expected);
                if (HTTP1->RunState() != 0)
                    HTTP1->setRunState(0);
            }
            // 12.
            transfer.transferBusy = false;
            SetBoxText(remembered);
            // 13.
            if (received < expected) {
                if (fs::fileExists(transfer.localFilePath))
                    fs::removeFile(transfer.localFilePath);
                transfer.fetchResult = QStringLiteral("Bad");
            }
            // 14. Only bytes that were judged text.
            if (transfer.fetchedAsText && fs::fileExists(transfer.localFilePath)
                && transfer::isTxtOrBatName(transfer.localFilePath))
                NormalizeTextFile(transfer.localFilePath);
            // 15. Retry.
            if (transfer.fetchResult == QLatin1String("Bad") && counter < 20) {
                if (!search.searchActive)
                    SetBoxText(QString());
                if (run.siteLine && counter < 17)
                    counter = 17;
                if (!run.siteLine && counter > 10) {
                    run.online = false;
                    if (!ProbeUrl(a.primaryProbeUrl)) {
                        NoteFileFailed(wanted, QStringLiteral("no internet connection"));
                        if (CommandLineRun())
                            NoteExitStatus(ExitStatus::NoConnection);
                        TellOrLog({ QStringLiteral("I can't find your internet connection anymore") });
                        return 0;
                    }
                }
                continue;
            }
            // 16. Done. A file that arrived counts, whichever attempt brought
            // it; only a file that did not arrive is logged as a failure.
            if (transfer.fetchResult == QLatin1String("Good")) {
                run.fileFetched = true;
                if (!search.searchActive && !fetch.fullPathTarget)
                    ++run.tally.fetched;
                return 0;
            }
            NoteFileFailed(wanted, failureReason(lastAttempt(*this)));
            if (!run.commandUrl.isEmpty() && counter > 5)
                AppendErrorLog(QStringLiteral("Failed to Correctly Download ") + http::redactUrl(askedFolder));
            return 0;
        }
    } catch (const RunError& e) {
        NoteFileFailed(wanted, e.text);
        if (!search.searchActive)
            SetBoxText(QStringLiteral("Error displaying file ") + e.text);
        transfer.pendingError = 0;
        return e.number;
    } catch (const std::exception& e) {
        NoteFileFailed(wanted, QString::fromUtf8(e.what()));
        if (!search.searchActive)
            SetBoxText(QStringLiteral("Error displaying file ") + QString::fromUtf8(e.what()));
        transfer.pendingError = 0;
        return 5;
    }
    return 0;
}

} // namespace tnx
