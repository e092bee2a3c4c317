#include "app/tenaxo.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "run/normalize_text.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/transfer_rules.h"

#include <QFile>
#include <QScopeGuard>

#include <cmath>
#include <functional>

namespace tnx {

namespace {
    void deleteIfPresent(const QString& path)
    {
        if (!path.isEmpty() && fs::fileExists(path))
            fs::removeFile(path);
    }

    // How long a transfer may take to answer with its headers, and how long
    // it may take in all, in program seconds.
    constexpr double kHeaderWaitSeconds = 90;
    constexpr double kWholeTransferSeconds = 7200;

    bool isConnectionReset(const TransferState& t)
    {
        return t.lastErrorCode() == HttpComponent::kConnectionReset;
    }

    // Splits text handed in pieces into lines, holding no more than the
    // current line: a line ends at CR LF or a lone CR, a lone LF stays inside
    // its line, and a final line end starts no empty line.
    class PageLines {
    public:
        explicit PageLines(const std::function<void(const QString&)>& onLine)
            : onLine_(onLine)
        {
        }
        void feed(const char* data, qsizetype size)
        {
            qsizetype from = 0;
            if (afterCr_ && size > 0 && data[0] == '\n')
                from = 1;
            afterCr_ = false;
            for (qsizetype i = from; i < size; ++i) {
                if (data[i] != '\r')
                    continue;
                line_ += fromBytes(QByteArray(data + from, i - from));
                onLine_(line_);
                line_.clear();
                if (i + 1 < size) {
                    if (data[i + 1] == '\n')
                        ++i;
                } else {
                    afterCr_ = true;
                }
                from = i + 1;
            }
            line_ += fromBytes(QByteArray(data + from, size - from));
        }
        void finish()
        {
            if (!line_.isEmpty())
                onLine_(line_);
        }

    private:
        const std::function<void(const QString&)>& onLine_;
        QString line_;
        bool afterCr_ = false;
    };

    // Reads a text file line by line in pieces. With `normalize` the lines
    // are those of the normalised text, made on the way in while the file
    // itself stays as it is.
    void readPageText(const QString& path, bool normalize, const std::function<void(const QString&)>& onLine)
    {
        QFile f(fs::native(path));
        if (fs::native(path).isEmpty() || !f.open(QIODevice::ReadOnly))
            return;
        PageLines lines(onLine);
        TextNormalizer normalizer([&lines](const char* d, qsizetype n) { lines.feed(d, n); });
        QByteArray chunk;
        while (!(chunk = f.read(64 * 1024)).isEmpty()) {
            if (normalize)
                normalizer.feed(chunk.constData(), chunk.size());
            else
                lines.feed(chunk.constData(), chunk.size());
        }
        if (normalize)
            normalizer.finish();
        lines.finish();
    }

    // A new empty file "Tnx<hex>.tmp" in `folder`, created exclusively; empty
    // when none can be made.
    QString makeTempFile(const QString& folder)
    {
        static quint32 seed = quint32(clock().tickCount());
        for (int i = 0; i < 64; ++i) {
            const quint32 n = (seed++ * 2654435761u + quint32(i)) & 0xFFFF;
            const QString name = fs::collapseBackslashes(folder + QStringLiteral("\\Tnx")
                + QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".tmp"));
            const QString nat = fs::native(name);
            if (nat.isEmpty())
                return {};
            QFile f(nat);
            if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return name;
            if (!fs::dirExists(folder))
                return {};
        }
        return {};
    }
    // The wanted file cannot be created: the transfer starts again into a
    // temporary one beside the program.
    void startOnStandIn(Tenaxo& w, HttpComponent::Start& start)
    {
        start.filePath = makeTempFile(w.run.appDir());
        if (start.filePath.isEmpty())
            start.filePath = w.AppPath(QStringLiteral("File.bad"));
        w.transfer.useFile(start.filePath);
        w.HTTP1->setRunState(0);
        w.HTTP1->begin(start);
    }
} // namespace

void Tenaxo::abortTransfer()
{
    HTTP1->setRunState(0);
    HTTP1->discardHeld(HTTP1->heldPartial());
    transfer.markIdle();
    transfer.markBad();
    watch.disarmVisit();
    deleteIfPresent(transfer.localFilePath());
    transfer.clearPendingError();
}

// Every wait of a transfer below goes through Yield, the clock's one
// yielding wait: it tests only state that events change, plus deadlines of
// whole seconds, so a long transfer, and above all a stalled one, costs next
// to no CPU while it is waited for.
FetchOutcome Tenaxo::FetchHttpFile(const FetchRequest& request)
{
    FetchOutcome out;
    if (run.stopRequested())
        return out;
    FetchRequest r = request;
    repairRequestUrl(r.address);
    {
        // The bar shows while this transfer runs, whichever way it ends.
        auto hideBar = qScopeGuard([this] { hideTransferBar(); });
        transferOnce(r, out);
    }
    out.verdict = transfer.fetchResult();
    out.fetchedUrl = HTTP1->EffectiveUrl.isEmpty() ? r.address : HTTP1->EffectiveUrl;
    out.localName = transfer.localFilePath();
    return out;
}

// The transfer itself, from a fresh outcome to the judged file under its name.
void Tenaxo::transferOnce(const FetchRequest& r, FetchOutcome& out)
{
    // Forgets the previous transfer: until this one is judged whole it is "Bad".
    transfer.reset(r.expectedSize);
    if (!run.online())
        return;
    transfer.keepBoxText(BoxText());
    const QString boxCopy = transfer.savedBoxText();
    chooseTransferFile(r);
    // A site entry's page is only read, never kept.
    const bool keep = !run.siteLine();
    prepareTransfer();

    const double startedAt = clock().monoSeconds();
    if (!startTransfer(r, startedAt))
        return;
    if (!awaitHeaders(std::nearbyint(startedAt + kHeaderWaitSeconds)))
        return;
    if (!receiveBody(std::nearbyint(startedAt + kWholeTransferSeconds), boxCopy, out.bytes))
        return;
    out.reachedEnd = true;
    judgeFetchedFile(out.bytes, r, keep);
    giveJudgedFileItsName();
    transfer.clearPendingError();
}

// Mends addresses a script or page spoilt with a trailing slash: a doubled
// one at the end, and one after a page or text name. The recorder sees the
// address between the two mends.
void Tenaxo::repairRequestUrl(QString& url)
{
    url = transfer::withoutDoubledEndSlash(url);
    RecordGrab(url);
    url = transfer::withoutSlashAfterPage(url);
}

// Where the file goes. A site entry's file has no folder of its own; it goes
// beside the program rather than into whatever the process's current folder
// happens to be.
void Tenaxo::chooseTransferFile(const FetchRequest& r)
{
    QString folder;
    if (!run.siteLine()) {
        if (page.thisSiteActive())
            run.setTargetDir(run.saveDir());
        folder = search.searchActive() ? fs::collapseBackslashes(run.appDir() + QStringLiteral("\\")) : run.targetDir();
    } else {
        folder = fs::collapseBackslashes(run.appDir() + QStringLiteral("\\"));
    }
    if (r.kind == FetchKind::OwnPage)
        transfer.useFile(r.localName); // Post This Script's own save path
    else
        transfer.useFile(folder + script::confineLocalName(r.localName, QStringLiteral("cache.pez")));
}

// Arms the watchdog for the transfer, clears away what an earlier one left
// and gives the connection about two seconds to settle.
void Tenaxo::prepareTransfer()
{
    SetTimerEnabled(false);
    watch.armForTransfer(run.scriptRunning() && !run.siteLine());

    deleteIfPresent(transfer.localFilePath());
    transfer.clearPendingError();
    Settle();
    if (HTTP1->RunState() != 0)
        HTTP1->setRunState(0);

    // The pause that spaces the requests a site sees. Polite: until the
    // whole second nearest to two seconds on, as the program always waited.
    // Brisk: two full seconds, so that no request follows the one before it
    // sooner, whatever the phase of the clock.
    const double now = clock().monoSeconds();
    const double until = run.brisk() ? now + 2 : std::nearbyint(now + 2);
    clock().waitYieldingUntil(until, [this] { return run.programEnded(); });
}

// Hands the request to the component. False when the transfer was already
// aborted: a connection reset reported while starting.
bool Tenaxo::startTransfer(const FetchRequest& r, double startedAt)
{
    TransferState& t = transfer;
    t.begin(startedAt, r.kind == FetchKind::OwnPage || (search.quietSearch() && search.searchActive()));
    SetTimerEnabled(true);
    HTTP1->Referer = run.currentSite();
    // The data waits under a hidden name until it is judged, as the request
    // asks; pages the program reads for itself have a size limit.
    HttpComponent::Start start { r.address, t.localFilePath(), r.holdForVerdict, r.maxBytes };
    if (start.filePath.contains(QLatin1Char('?')))
        start.filePath = start.filePath.left(start.filePath.indexOf(QLatin1Char('?')));
    HTTP1->begin(start);

    if (t.lastError().contains(QLatin1String("Can't open local file for writing")))
        startOnStandIn(*this, start);
    t.useFile(HTTP1->FilePath);

    if (isConnectionReset(t)) {
        fetch.noteReset();
        abortTransfer();
        return false;
    }
    return true;
}

// Waits for the response's headers. False when the transfer was aborted. A
// reset before anything of the response has arrived is a reset at the
// start, however late the event comes.
bool Tenaxo::awaitHeaders(double headerDeadline)
{
    TransferState& t = transfer;
    while (t.contentLength() == TransferState::kNoSize && HTTP1->RunState() != 0) {
        Yield();
        if (t.pendingError() != ErrorKind::None) {
            Yield();
            t.clearPendingError();
        }
        if (clock().monoSeconds() > headerDeadline) {
            // No size announced in time: the script's size stands in for it.
            if (t.assumeScriptSize())
                break;
            abortTransfer();
            return false;
        }
        Yield();
        if (isConnectionReset(t)) {
            if (!t.headersSeen())
                fetch.noteReset();
            abortTransfer();
            return false;
        }
    }
    if (isConnectionReset(t) && !t.headersSeen()) {
        fetch.noteReset();
        abortTransfer();
        return false;
    }
    return true;
}

// Waits for the body while showing its progress under `boxCopy`, then sees
// what arrived. False when the transfer was aborted.
bool Tenaxo::receiveBody(double overallDeadline, const QString& boxCopy, qint64& receivedBytes)
{
    TransferState& t = transfer;
    t.expectBody();
    while (t.transferBusy() && HTTP1->RunState() != 0) {
        Yield();
        if (clock().monoSeconds() > overallDeadline || t.pendingError() == ErrorKind::SubscriptOutOfRange
            || t.lastErrorCode() == HttpComponent::kSubscriptOutOfRange) {
            abortTransfer();
            return false;
        }
        if (!search.searchActive() && !run.siteLine()) {
            const QString shown = boxCopy + QLatin1String("\r\n") + t.progressText();
            if (BoxText() != shown)
                SetBoxText(shown);
        }
        Yield();
        if (isConnectionReset(t)) {
            abortTransfer();
            return false;
        }
    }
    takeReceivedData(receivedBytes);
    return true;
}

// The transfer has ended, one way or another: what it delivered.
void Tenaxo::takeReceivedData(qint64& receivedBytes)
{
    TransferState& t = transfer;
    receivedBytes = t.bytesSoFar();
    t.takeReceived();
    // Only a transfer the component saw to its end is whole; a stopped,
    // stalled or failed one has its data gone already, and a file made in
    // advance for it holds nothing of it.
    if (!t.endedWhole() || HTTP1->heldPartial().isEmpty()) {
        t.markBad();
        deleteIfPresent(t.finalPath());
    } else {
        // The verdict is made on the data under its hidden name.
        t.judgeAt(HTTP1->heldPartial());
    }
    if (t.bytesSoFar() < t.expectedBytes()) {
        // Fewer bytes than announced: a partial file never stays.
        t.markBad();
        HTTP1->discardHeld(HTTP1->heldPartial());
    }
    watch.disarmVisit();
}

// The verdict on what arrived: a page that is a server's error page, or
// fewer bytes than the script promised, is not the file.
void Tenaxo::judgeFetchedFile(qint64 receivedBytes, const FetchRequest& r, bool keep)
{
    const qint64 expectedSize = r.expectedSize;
    TransferState& t = transfer;
    // The component hands over a file only once all of it is written, so at
    // the brisk pace there is nothing to wait for here.
    if (!run.brisk())
        SleepMs(500);
    if (!fs::fileExists(t.localFilePath())) {
        t.markBad();
        return;
    }
    readFetchedPage(r.kind);
    t.noteRedirect(transfer::redirectTarget(t.pageText()));
    if (HTTP1->RequestUrl.toLower().contains(QLatin1String(".htm"))) {
        if (transfer::looksLikeErrorPage(t.pageText()))
            t.markErrorPage();
        if (t.fetchResult() == FetchResult::Bad || receivedBytes < expectedSize || !keep) {
            deleteIfPresent(t.localFilePath());
            t.markBad();
        }
    }
    // Fewer bytes than the script's size is never whole, whatever the address.
    if (receivedBytes < expectedSize)
        t.markBad();
}

// Text or not is decided by what was fetched: the address, its type and its
// first bytes. Bytes that are not text stay as they came, whatever name they
// are saved under; text is read as a page, its links recorded (and, for the
// program's own pages, normalised on disk).
void Tenaxo::readFetchedPage(FetchKind kind)
{
    TransferState& t = transfer;
    QByteArray head;
    {
        QFile f(fs::native(t.localFilePath()));
        if (f.open(QIODevice::ReadOnly))
            head = f.read(8192);
    }
    const QString fetched = HTTP1->EffectiveUrl.isEmpty() ? HTTP1->RequestUrl : HTTP1->EffectiveUrl;
    // A file beyond the page limit is kept as it came and not read.
    t.judgeText(transfer::isTextBody(fetched, HTTP1->ContentType, head)
        && fs::fileSize(t.localFilePath()) <= transfer::kPageLimit);
    if (!t.fetchedAsText())
        return;
    // The program's own pages are rewritten with uniform line ends; a file
    // the user downloads is read the same way but kept byte for byte.
    const bool ownFile = fetchIsOwnFile(kind);
    if (ownFile)
        NormalizeTextFile(t.localFilePath());
    readPageText(t.localFilePath(), !ownFile, [this](const QString& line) {
        transfer.appendPageLine(line);
        if (line.contains(QLatin1String("a href="), Qt::CaseInsensitive))
            RecordGrab(line);
    });
}

// Judged: a whole file takes its final name now, and only now; anything
// else held goes.
void Tenaxo::giveJudgedFileItsName()
{
    TransferState& t = transfer;
    const QString held = HTTP1->heldPartial();
    if (!held.isEmpty()) {
        if (t.fetchResult() == FetchResult::Good) {
            if (!HTTP1->commitHeld(held, fs::native(t.finalPath()))) {
                t.markBad();
                deleteIfPresent(t.finalPath());
            }
        } else {
            HTTP1->discardHeld(held);
        }
    }
    t.backToFinalName();
}

} // namespace tnx
