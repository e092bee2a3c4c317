#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/clock.h"
#include "platform/outside_stop.h"
#include "platform/paths.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/net_options.h"
#include "transfer/request_rules.h"
#include "transfer/resume_rules.h"
#include "transfer/transfer_rules.h"

#include <QFileInfo>

namespace tnx {

namespace {
    // The last attempt at a file, as the run's report needs it.
    AttemptFacts lastAttempt(const Tenaxo& w)
    {
        AttemptFacts f;
        f.errorCode = w.transfer.lastErrorCode();
        f.errorText = w.transfer.lastError().section(QStringLiteral(": "), 1);
        f.statusText = w.HTTP1->StatusText;
        f.received = w.transfer.bytesSoFar();
        f.expected = qMax(w.transfer.expectedBytes(), w.run.scriptFileSize());
        f.errorPage = w.transfer.errorPage();
        return f;
    }

    // Why the last attempt failed, and how long the server asked to be left
    // alone when it did.
    QString lastAttemptReason(const Tenaxo& w)
    {
        QString reason = failureReason(lastAttempt(w));
        if (w.fetch.serverWait() >= 0)
            reason += QStringLiteral(", server asked to wait ") + QString::number(w.fetch.serverWait())
                + QStringLiteral(" s");
        return reason;
    }

    // A file stopped on its way by a certificate or a proxy goes into the run
    // log with the reason, whatever kind of run it is: nothing else there
    // would tell the user why.
    void logWayFailure(Tenaxo& w, const QString& address, const QString& reason)
    {
        if (!reason.startsWith(QLatin1String("certificate not trusted")) && !http::blamesProxy(reason))
            return;
        if (w.run.saveDir().isEmpty())
            return;
        try {
            w.AppendErrorLog(address + QStringLiteral(": ") + reason);
        } catch (const RunError&) {
            // Standard error, for a command-line run, still says it.
        }
    }

    // No probe answered: the proxy or certificate in the way when it was one.
    QString probeFailure(const Tenaxo& w)
    {
        return w.Inet1->wayFailure.isEmpty() ? QStringLiteral("no internet connection") : w.Inet1->wayFailure;
    }

    // With neither a file nor a local name, both come from the folder
    // address: an address that ends in a page or a file name is split into
    // folder and name, any other one is fetched as the folder itself ("/").
    void nameFromFolderUrl(QString& fileName, QString& folderUrl)
    {
        const qsizetype n = folderUrl.size();
        const bool dotNearEnd = (n >= 4 && folderUrl.at(n - 4) == QLatin1Char('.'))
            || (n >= 3 && folderUrl.at(n - 3) == QLatin1Char('.'));
        if (!folderUrl.contains(QLatin1String(".htm"), Qt::CaseInsensitive) && !dotNearEnd) {
            fileName = QStringLiteral("/");
        } else {
            const qsizetype slash = folderUrl.lastIndexOf(QLatin1Char('/'));
            fileName = folderUrl.mid(slash + 1);
            folderUrl = slash >= 0 ? folderUrl.left(slash) : QString();
        }
    }
} // namespace

FetchOutcome Tenaxo::FetchFile(const FetchRequest& request)
{
    FetchRequest r = request;
    FetchOutcome out;
    // The names as they stand when the fetch ends, however it ends.
    auto settle = [&] {
        out.verdict = transfer.fetchResult();
        out.folderUrl = r.address;
        out.fileName = r.fileName;
        out.localName = r.localName;
        return out;
    };
    if (run.stopRequested() || !run.online())
        return settle();
    Settle();
    nameFetchedFile(r);
    if (fetchedFileAlreadyPresent(r))
        return settle();
    run.setLoginPending(false);
    if (run.siteVisitPending() && !visitSiteBeforeFetch())
        return settle();
    run.setSiteVisitPending(false);
    fetchAttempts(r, out);
    if (transfer.fetchResult() != FetchResult::Good)
        noteKeptResumeData();
    return settle();
}

// Settles the names of a fetch: the file asked for, the local name it is
// saved under (confined to its folder and kept off the program's own files)
// and, in a search, a fresh start without the copy an earlier search left.
void Tenaxo::nameFetchedFile(FetchRequest& r)
{
    QString& fileName = r.fileName;
    QString& folderUrl = r.address;
    QString& localName = r.localName;
    const bool fullPath = r.kind == FetchKind::OwnPage;
    QString name = localName;
    if (name.isEmpty() && fileName.isEmpty())
        nameFromFolderUrl(fileName, folderUrl);
    if (fileName == QLatin1String("/"))
        fileName = QStringLiteral("cache.pez");
    if (name.isEmpty())
        name = fileName;
    const int landsIn = fetchLandsIn();
    auto fallback = [&fileName] { return fileName.isEmpty() ? QStringLiteral("cache.pez") : fileName; };
    // A search always fetches afresh.
    if (search.searchActive() && !fullPath)
        fs::removeFile(AppPath(keepOffOwnFiles(name, fallback(), r.kind, landsIn)));
    if (localName.isEmpty())
        localName = fileName;
    if (fileName == QLatin1String("cache.pez"))
        fileName.clear();
    run.setConnectCheck(false);
    if (localName.contains(QLatin1Char('?')))
        localName = localName.left(localName.indexOf(QLatin1Char('?')));
    // A local name stays inside its folder, whoever wrote it; only Post This
    // Script's own save path is a full path.
    if (!fullPath)
        localName = keepOffOwnFiles(localName, fallback(), r.kind, landsIn);
}

// Tenaxo's own files (pages a search reads, the page Post This Script
// writes into, a site entry's page) are text it reads and may normalise;
// every other fetch is a file the user downloads, kept byte for byte.
bool Tenaxo::fetchIsOwnFile(FetchKind kind) const
{
    return search.searchActive() || run.siteLine() || kind == FetchKind::OwnPage;
}

// The folders a fetched file may land in, for the own-file rule: a search
// and a site entry fetch beside the program, every other fetch into the
// download folder, which may be the program's own folder too.
int Tenaxo::fetchLandsIn() const
{
    if (search.searchActive() || run.siteLine())
        return transfer::kProgramFolder;
    const QString dir = page.thisSiteActive() ? run.saveDir() : run.targetDir();
    const QString nativeDir = fs::native(dir);
    const QString nativeApp = fs::native(run.appDir());
    int landsIn = transfer::kDownloadFolder;
    if (nativeDir.isEmpty() || QFileInfo(nativeDir).canonicalFilePath() == QFileInfo(nativeApp).canonicalFilePath())
        landsIn |= transfer::kProgramFolder;
    return landsIn;
}

// No name a page, script or server gave may land on one of the program's
// own files: such a file is saved under a name of the program's choosing
// instead, and the download folder's log says so.
QString Tenaxo::keepOffOwnFiles(const QString& name, const QString& fallback, FetchKind kind, int landsIn)
{
    const QString disk = transfer::diskName(script::confineLocalName(name, fallback));
    if (kind != FetchKind::UserFile || !transfer::isOwnFileName(disk, landsIn))
        return disk;
    const QString other = transfer::ownFileSubstitute(disk);
    if (!search.searchActive() && !run.saveDir().isEmpty()) {
        try {
            AppendErrorLog(QStringLiteral("Saved ") + disk + QStringLiteral(" as ") + other
                + QStringLiteral(": that name is one of Tenaxo's own files"));
        } catch (const RunError&) {
            // The file is still kept apart from the program's own; only the note is lost.
        }
    }
    return other;
}

// A file already in the download folder is not fetched again (a search
// always fetches).
bool Tenaxo::fetchedFileAlreadyPresent(const FetchRequest& r)
{
    const bool fullPath = r.kind == FetchKind::OwnPage;
    const QString present = fullPath ? r.localName : run.targetDir() + r.localName;
    if (!fs::fileExists(present) || search.searchActive())
        return false;
    if (!fullPath)
        run.countPresent();
    return true;
}

// Visits the hosting site first, as a browser would, through the watchdog's
// own visit. False when the program ended meanwhile.
bool Tenaxo::visitSiteBeforeFetch()
{
    watch.armAttempt(Watchdog::kVisitTicks); // the tick below is the one that visits
    SetTimerEnabled(false);
    TimerTick();
    if (run.programEnded())
        return false;
    SetTimerEnabled(false);
    watch.standDown();
    fetch.noteVisitedHost(Inet2->RemoteHost);
    SetTimerEnabled(true);
    return true;
}

// Attempts at the file until one brings it whole, twenty are counted, the
// connection is gone or the run is stopped.
void Tenaxo::fetchAttempts(FetchRequest& r, FetchOutcome& out)
{
    // The address as a command-line run reports it: as it is requested,
    // credentials left out.
    const QString wanted = http::redactUrl(transfer::requestedUrl(r.address + QLatin1Char('/') + r.fileName));
    fetch.beginFile();
    // A file is counted once: an error after its failure was noted (the run
    // log on a full disk) does not fail it again.
    const int failedBefore = run.tally().failed;
    QString error;
    try {
        attemptUntilDone(r, out, wanted);
        return;
    } catch (const RunError& e) {
        error = e.text;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    out.reason = error;
    if (run.tally().failed == failedBefore)
        NoteFileFailed(wanted, error);
    if (!search.searchActive())
        SetBoxText(QStringLiteral("Error displaying file ") + error);
    transfer.clearPendingError();
}

// The attempts proper: each one counted and shown, then made; a file that
// did not arrive is tried again while attempts and the connection last.
void Tenaxo::attemptUntilDone(FetchRequest& r, FetchOutcome& out, const QString& wanted)
{
    int counter = 0;
    int freeInRow = 0; // free passes since the last counted attempt
    while (!run.stopRequested() && !run.programEnded()) {
        if (!connectionStillThere(wanted))
            return;
        if (HTTP1->RunState() != 0)
            HTTP1->setRunState(0);
        Settle();
        countAttempt(counter, freeInRow);
        showAttempt(counter, r.fileName);
        // A search gives a file two attempts.
        if (counter > 2 && search.searchActive()) {
            out.reason = lastAttemptReason(*this);
            NoteFileFailed(wanted, out.reason);
            logWayFailure(*this, wanted, out.reason);
            return;
        }
        fetchAttempt(counter, r, out);
        noteServerAnswer(wanted);
        const bool arrived = transfer.fetchResult() != FetchResult::Bad;
        out.reason = arrived ? QString() : lastAttemptReason(*this);
        if (!arrived && counter < 20) {
            if (!prepareRetry(counter, wanted))
                return;
            continue;
        }
        finishFetch(counter, wanted, r.kind);
        return;
    }
}

// From the fourth attempt on the connection is probed afresh before every
// attempt. False when neither probe answers.
bool Tenaxo::connectionStillThere(const QString& wanted)
{
    if (fetch.currentAttempt() > 3)
        run.setOnline(false);
    if (ProbeUrl(addresses().primaryProbeUrl) || ProbeUrl(addresses().secondaryProbeUrl))
        return true;
    // A signal cuts a probe short: the run is stopping, the connection is
    // not known to be gone.
    if (CommandLineRun() && !run.stopRequested() && !outsideStopRequested()) {
        NoteFileFailed(wanted, probeFailure(*this));
        NoteExitStatus(ExitStatus::NoConnection);
    }
    return false;
}

// Counts the attempt about to be made. After the tenth attempt a reset at
// the start buys free passes, at most 18 in a row: then a pass counts again,
// whatever the server keeps doing, so twenty counted attempts end the file.
void Tenaxo::countAttempt(int& counter, int& freeInRow)
{
    if (fetch.resetRetries() != 0 && counter > 10 && freeInRow < 18) {
        SetCaption(QStringLiteral("Retry Reset Connection"));
        fetch.noteReset();
        ++freeInRow;
    } else {
        fetch.clearResets();
        freeInRow = 0;
        ++counter;
    }
    fetch.startAttempt(counter);
}

// The attempt in the title; a file that is hard to get shows its hosting site.
void Tenaxo::showAttempt(int counter, const QString& fileName)
{
    // Shown once per site in a run: every later attempt would only open
    // the same page again.
    if (counter > 15 && !fetch.siteShown(run.currentSite()))
        ShowStep(run.currentSite().toLower());
    if (search.searchActive())
        SetCaption(Caption() + QLatin1Char('.'));
    else
        SetCaption(QLatin1Char(' ') + QString::number(counter) + QLatin1Char(':') + fileName);
}

// One attempt: the transfer, a redirect page it brought followed once, and
// a short file or a text file's line ends settled.
void Tenaxo::fetchAttempt(int counter, FetchRequest& r, FetchOutcome& out)
{
    Yield();
    // One transfer of the file; the size a script gave counts for a file of
    // the user's only.
    FetchRequest one = r;
    one.expectedSize = 0;
    watch.watchAttempt(false);
    if (!search.searchActive() && !run.siteLine()) {
        watch.watchAttempt(true);
        SetBoxText(QStringLiteral("Downloading ") + r.fileName + QLatin1String("\r\n(attempt # ")
            + QString::number(counter) + QLatin1Char(')'));
        one.expectedSize = r.expectedSize;
    }
    Settle();
    const QString remembered = BoxText();
    one.address = r.address + QLatin1Char('/') + r.fileName;
    auto fetchOnce = [&] {
        const FetchOutcome o = FetchHttpFile(one);
        if (o.reachedEnd)
            out.bytes = o.bytes;
        out.fetchedUrl = o.fetchedUrl;
        if (HTTP1->RunState() != 0)
            HTTP1->setRunState(0);
    };
    fetchOnce();
    // A redirect page is followed once per attempt. A link that cannot even
    // be requested is not followed: the page that arrived stays, judged as
    // it was.
    if (transfer.redirectFound() && http::canRequest(transfer.redirectUrl())) {
        r.address = transfer.redirectUrl();
        one.address = transfer.redirectUrl();
        fetchOnce();
    }
    transfer.markIdle();
    SetBoxText(remembered);
    settleAttemptFile(out.bytes, one.expectedSize, r.kind);
}

// After the transfers of an attempt: a file short of its size goes, and
// the program's own text files get uniform line ends. Only bytes that
// were judged text, and only the program's own files: a file the user
// downloads stays as the site sent it.
void Tenaxo::settleAttemptFile(qint64 received, qint64 expected, FetchKind kind)
{
    const QString path = transfer.localFilePath();
    if (received < expected) {
        if (fs::fileExists(path))
            fs::removeFile(path);
        transfer.markBad();
    }
    if (fetchIsOwnFile(kind) && transfer.fetchedAsText() && fs::fileExists(path) && transfer::isTxtOrBatName(path))
        NormalizeTextFile(path);
}

// Before another attempt at a file that did not arrive. A site entry gets
// its last three attempts only; after the tenth attempt the connection must
// still answer. False when it no longer does.
bool Tenaxo::prepareRetry(int& counter, const QString& wanted)
{
    waitAsServerAsked();
    if (!search.searchActive())
        SetBoxText(QString());
    if (run.siteLine() && counter < 17)
        counter = 17;
    if (run.siteLine() || counter <= 10)
        return true;
    run.setOnline(false);
    if (ProbeUrl(addresses().primaryProbeUrl))
        return true;
    if (outsideStopRequested())
        return false;
    NoteFileFailed(wanted, probeFailure(*this));
    if (CommandLineRun())
        NoteExitStatus(ExitStatus::NoConnection);
    TellOrLog({ QStringLiteral("I can't find your internet connection anymore") });
    return false;
}

// The last attempt is done. A file that arrived counts, whichever attempt
// brought it; only a file that did not arrive is logged as a failure.
void Tenaxo::finishFetch(int counter, const QString& wanted, FetchKind kind)
{
    if (transfer.fetchResult() == FetchResult::Good) {
        run.setFileFetched(true);
        if (!search.searchActive() && kind != FetchKind::OwnPage)
            run.countFetched();
        return;
    }
    NoteFileFailed(wanted, lastAttemptReason(*this));
    logWayFailure(*this, wanted, lastAttemptReason(*this));
    // A file of a script run that did not arrive is logged, in a window run
    // as in an unattended one, with its whole address. A window run that was
    // stopped leaves no log: the stop's message said what happened.
    const bool windowRunFile = run.scriptRunning() && !fetchIsOwnFile(kind) && !run.stopRequested();
    if ((CommandLineRun() && counter > 5) || (!CommandLineRun() && windowRunFile)) {
        AppendErrorLog(QStringLiteral("Failed to Correctly Download ") + http::redactUrl(wanted));
        run.countFileNotFetched();
    }
}

// What the server said of the attempt besides its data: the byte the file
// went on from, and how long it asked to be left alone (at most ten
// minutes are granted, and half an hour for the file in all).
void Tenaxo::noteServerAnswer(const QString& wanted)
{
    if (HTTP1->ResumedFrom > 0 && CommandLineRun())
        ReportLine(QStringLiteral("tenaxo: ") + wanted + QStringLiteral(": resumed at ")
            + QString::number(HTTP1->ResumedFrom));
    // Ten minutes at most each time, and half an hour in all for the file.
    const qint64 granted
        = HTTP1->RetryAfter < 0 ? 0 : resume::serverWaitGranted(HTTP1->RetryAfter, fetch.serverWaitTotal());
    fetch.noteServerWait(HTTP1->RetryAfter, granted, clock().monoSeconds());
    if (HTTP1->RetryAfter < 0)
        return;
    if (CommandLineRun())
        ReportLine(QStringLiteral("tenaxo: ") + wanted + QStringLiteral(": server asked to wait ")
            + QString::number(HTTP1->RetryAfter) + QStringLiteral(" s")
            + (granted < HTTP1->RetryAfter
                    ? QStringLiteral(", waiting ") + QString::number(granted) + QStringLiteral(" s")
                    : QString()));
}

// The next attempt waits until the server's wait is over, on the program's
// clock; a stop ends the wait.
void Tenaxo::waitAsServerAsked()
{
    clock().waitYieldingUntil(fetch.retryNotBefore(), [this] { return run.stopRequested() || run.programEnded(); });
}

} // namespace tnx
