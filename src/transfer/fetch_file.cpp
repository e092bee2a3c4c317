#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/paths.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/transfer_rules.h"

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
    // 5. A search always fetches afresh.
    if (search.searchActive && !fetch.fullPathTarget)
        fs::removeFile(AppPath(script::confineLocalName(name, fileName)));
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
        localName = script::confineLocalName(localName, fileName.isEmpty() ? QStringLiteral("cache.pez") : fileName);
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
    qint64 received = 0;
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
            // 4. After the tenth attempt a reset at the start buys free passes.
            if (fetch.resetRetries != 0 && counter > 10) {
                SetCaption(QStringLiteral("Retry Reset Connection"));
                ++fetch.resetRetries;
                if (fetch.resetRetries > 18)
                    fetch.resetRetries = 0;
            } else {
                fetch.resetRetries = 0;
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
            // 11. A redirect page is followed once per attempt.
            if (transfer.redirectFound) {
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
            // 14.
            if (fs::fileExists(transfer.localFilePath) && transfer::isTxtOrBatName(transfer.localFilePath))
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
                        TellOrLog({QStringLiteral("I can't find your internet connection anymore")});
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
                AppendErrorLog(QStringLiteral("Failed to Correctly Download ") + http::redactUrl(folderUrl));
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
