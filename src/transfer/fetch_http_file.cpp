#include "app/tenaxo.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "script/script_format.h"
#include "transfer/http_component.h"
#include "transfer/transfer_rules.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>

namespace tnx {

namespace {
    void clearPendingError(TransferState& t)
    {
        t.pendingError = 0;
        t.pendingErrorText.clear();
    }

    void deleteIfPresent(const QString& path)
    {
        if (!path.isEmpty() && fs::fileExists(path))
            fs::removeFile(path);
    }

    // Lets pending events run; when none is pending, sleeps until the next one
    // arrives or 50 ms pass. The waits below test only state that events change,
    // plus deadlines of whole seconds, so a long transfer, and above all a
    // stalled one, costs next to no CPU while it is waited for.
    void waitForEvents()
    {
        QAbstractEventDispatcher* d = QThread::currentThread()->eventDispatcher();
        if (!d) {
            clock().yield();
            return;
        }
        QCoreApplication::sendPostedEvents();
        if (d->processEvents(QEventLoop::AllEvents))
            return;
        static QTimer* wake = nullptr;
        if (!wake) {
            wake = new QTimer;
            wake->setSingleShot(true);
        }
        if (!wake->isActive())
            wake->start(50);
        d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    // Reads a text file line by line in pieces, so that no more than the
    // lines' own text is held: a line ends at CR LF or a lone CR, a lone LF
    // stays inside its line, and a final line end starts no empty line.
    void readPageText(const QString& path, const std::function<void(const QString&)>& onLine)
    {
        QFile f(fs::native(path));
        if (fs::native(path).isEmpty() || !f.open(QIODevice::ReadOnly))
            return;
        QString line;
        bool afterCr = false;
        QByteArray chunk;
        while (!(chunk = f.read(64 * 1024)).isEmpty()) {
            qsizetype from = 0;
            if (afterCr && chunk.at(0) == '\n')
                from = 1;
            afterCr = false;
            for (qsizetype i = from; i < chunk.size(); ++i) {
                if (chunk.at(i) != '\r')
                    continue;
                line += fromBytes(chunk.mid(from, i - from));
                onLine(line);
                line.clear();
                if (i + 1 < chunk.size()) {
                    if (chunk.at(i + 1) == '\n')
                        ++i;
                } else {
                    afterCr = true;
                }
                from = i + 1;
            }
            line += fromBytes(chunk.mid(from));
        }
        if (!line.isEmpty())
            onLine(line);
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
} // namespace

void Tenaxo::AbortTransfer()
{
    HTTP1->setRunState(0);
    HTTP1->discardHeld(HTTP1->heldPartial());
    transfer.transferBusy = false;
    transfer.fetchResult = QStringLiteral("Bad");
    watch.visitArmed = false;
    deleteIfPresent(transfer.localFilePath);
    clearPendingError(transfer);
}

void Tenaxo::FetchHttpFile(QString& url, qint64& receivedBytes, qint64 expectedSize)
{
    TransferState& t = transfer;
    // 1.
    if (run.stopRequested)
        return;

    // 2. Trailing-slash repairs.
    if (url.endsWith(QLatin1String("//")))
        url.chop(1);
    RecordGrab(url);
    {
        const QString l = url.toLower();
        for (const char* ext : { ".htm/", ".html/", ".asp/", ".txt/", ".cgi/", ".scr/" })
            if (l.endsWith(QLatin1String(ext))) {
                url.chop(1);
                break;
            }
    }

    // 3.
    t.localFilePath.clear();
    t.redirectUrl.clear();
    t.redirectFound = false;
    t.lastErrorCode = 0;
    t.expectedBytes = expectedSize;
    t.lastError.clear();
    t.fetchResult = QStringLiteral("Bad");
    t.endedWhole = false;
    t.fetchedAsText = false;
    t.finalPath.clear();

    // 4.
    if (!run.online)
        return;

    // 5.
    t.savedBoxText = BoxText();
    const QString boxCopy = t.savedBoxText;

    // 6. The folder. A site entry's file has no folder of its own; it goes
    // beside the program rather than into whatever the process's current
    // folder happens to be, and it never passes the keep test.
    QString folder;
    if (!run.siteLine) {
        if (page.thisSiteActive)
            run.targetDir = run.saveDir;
        folder = search.searchActive ? fs::collapseBackslashes(run.appDir + QStringLiteral("\\")) : run.targetDir;
    } else {
        folder = fs::collapseBackslashes(run.appDir + QStringLiteral("\\"));
    }
    if (fetch.fullPathTarget) {
        t.localFilePath = fetch.localFileName; // Post This Script's own save path
    } else {
        const QString name = script::confineLocalName(fetch.localFileName, QStringLiteral("cache.pez"));
        t.localFilePath = folder + name;
    }
    t.finalPath = t.localFilePath;
    const bool keep = !run.siteLine;

    // 7. The watchdog.
    SetTimerEnabled(false);
    watch.tickCount = 420;
    if (run.scriptRunning && !run.siteLine)
        watch.visitArmed = true;
    watch.watchTransfer = true;

    // 8.
    deleteIfPresent(t.localFilePath);
    clearPendingError(t);
    Settle();
    if (HTTP1->RunState() != 0)
        HTTP1->setRunState(0);

    // 9. About two seconds, yielding all the while.
    {
        const double until = std::nearbyint(clock().monoSeconds() + 2);
        while (clock().monoSeconds() <= until && !run.programEnded)
            waitForEvents();
    }

    // 10. Start.
    const double now = clock().monoSeconds();
    t.contentLength = TransferState::kNoSize;
    t.dateSeen = false;
    t.headersSeen = false;
    t.spared = fetch.fullPathTarget || (search.quietSearch && search.searchActive);
    // This transfer's own count: one that delivers nothing has delivered 0.
    t.bytesSoFar = 0;
    // The data waits under a hidden name until it is judged below; pages the
    // program reads for itself have a size limit.
    HTTP1->HoldForVerdict = true;
    HTTP1->MaxBytes = (search.searchActive || run.siteLine) ? transfer::kPageLimit : 0;
    HTTP1->FilePath = t.localFilePath;
    HTTP1->RequestUrl = url;
    t.transferBusy = true;
    const double headerDeadline = std::nearbyint(now + 90);
    const double overallDeadline = std::nearbyint(now + 7200);
    t.stallSeconds = 24;
    SetTimerEnabled(true);
    t.progressText.clear();
    t.lastErrorCode = 0;
    HTTP1->Referer = run.currentSite;
    t.progressDeadline = std::nearbyint(now + 3 * t.stallSeconds);
    t.transferStalled = false;
    t.stallCheckAt = 0;
    if (HTTP1->FilePath.contains(QLatin1Char('?')))
        HTTP1->FilePath = HTTP1->FilePath.left(HTTP1->FilePath.indexOf(QLatin1Char('?')));
    HTTP1->setRunState(1);

    // 11. The wanted file cannot be created: take a temporary one.
    if (t.lastError.contains(QLatin1String("Can't open local file for writing"))) {
        QString temp = makeTempFile(run.appDir);
        if (temp.isEmpty())
            temp = AppPath(QStringLiteral("File.bad"));
        HTTP1->FilePath = temp;
        t.localFilePath = HTTP1->FilePath;
        HTTP1->setRunState(0);
        HTTP1->setRunState(1);
    }

    // 12.
    t.localFilePath = HTTP1->FilePath;
    t.finalPath = t.localFilePath;
    // Both settings belong to this transfer only; the component took them at its start.
    HTTP1->HoldForVerdict = false;
    HTTP1->MaxBytes = 0;

    // 13. A reset already reported while starting.
    if (t.lastErrorCode == 10054) {
        ++fetch.resetRetries;
        AbortTransfer();
        return;
    }

    // 14. Wait for the headers. A reset before anything of the response has
    // arrived is a reset at the start, however late the event comes.
    while (!t.transferStalled && t.contentLength == TransferState::kNoSize && HTTP1->RunState() != 0) {
        waitForEvents();
        if (t.pendingError != 0) {
            waitForEvents();
            clearPendingError(t);
        }
        if (clock().monoSeconds() > headerDeadline) {
            if (t.expectedBytes > 0) {
                t.contentLength = t.expectedBytes;
                break;
            }
            AbortTransfer();
            return;
        }
        waitForEvents();
        if (t.lastErrorCode == 10054) {
            if (!t.headersSeen)
                ++fetch.resetRetries;
            AbortTransfer();
            return;
        }
    }
    if (t.lastErrorCode == 10054 && !t.headersSeen) {
        ++fetch.resetRetries;
        AbortTransfer();
        return;
    }

    // 15. Receive.
    t.expectedBytes = t.contentLength;
    t.fetchResult = QStringLiteral("Good");
    for (;;) {
        if (t.transferStalled || !t.transferBusy || HTTP1->RunState() == 0) {
            receivedBytes = t.bytesSoFar;
            if (t.expectedBytes == TransferState::kNoSize)
                t.expectedBytes = 0;
            // Only a transfer the component saw to its end is whole; a
            // stopped, stalled or failed one has its data gone already, and a
            // file made in advance for it holds nothing of it.
            if (!t.endedWhole || HTTP1->heldPartial().isEmpty()) {
                t.fetchResult = QStringLiteral("Bad");
                deleteIfPresent(t.finalPath);
            } else {
                // The verdict is made on the data under its hidden name.
                t.localFilePath = HTTP1->heldPartial();
            }
            if (t.bytesSoFar < t.expectedBytes) {
                // Fewer bytes than announced: a partial file never stays.
                t.fetchResult = QStringLiteral("Bad");
                HTTP1->discardHeld(HTTP1->heldPartial());
            }
            watch.visitArmed = false;
            t.pageText.clear();
            break;
        }
        waitForEvents();
        if (clock().monoSeconds() > overallDeadline || t.pendingError == 9 || t.lastErrorCode == 9) {
            AbortTransfer();
            return;
        }
        if (!search.searchActive && !run.siteLine) {
            const QString shown = boxCopy + QLatin1String("\r\n") + t.progressText;
            if (BoxText() != shown)
                SetBoxText(shown);
        }
        waitForEvents();
        if (t.lastErrorCode == 10054) {
            AbortTransfer();
            return;
        }
    }

    // 16. The verdict.
    SleepMs(500);
    if (!fs::fileExists(t.localFilePath)) {
        t.fetchResult = QStringLiteral("Bad");
    } else {
        // Text or not is decided by what was fetched: the address, its type
        // and its first bytes. Bytes that are not text stay as they came,
        // whatever name they are saved under.
        QByteArray head;
        {
            QFile f(fs::native(t.localFilePath));
            if (f.open(QIODevice::ReadOnly))
                head = f.read(8192);
        }
        const QString fetched = HTTP1->EffectiveUrl.isEmpty() ? HTTP1->RequestUrl : HTTP1->EffectiveUrl;
        // A file beyond the page limit is kept as it came and not read.
        t.fetchedAsText = transfer::isTextBody(fetched, HTTP1->ContentType, head)
            && fs::fileSize(t.localFilePath) <= transfer::kPageLimit;
        if (t.fetchedAsText) {
            NormalizeTextFile(t.localFilePath);
            readPageText(t.localFilePath, [this](const QString& line) {
                transfer.pageText += QLatin1String("\r\n");
                transfer.pageText += line;
                if (line.contains(QLatin1String("a href="), Qt::CaseInsensitive))
                    RecordGrab(line);
            });
        }
        t.redirectUrl = transfer::redirectTarget(t.pageText);
        t.redirectFound = !t.redirectUrl.isEmpty();
        if (HTTP1->RequestUrl.toLower().contains(QLatin1String(".htm"))) {
            if (transfer::looksLikeErrorPage(t.pageText))
                t.fetchResult = QStringLiteral("Bad");
            if (t.fetchResult == QLatin1String("Bad") || receivedBytes < expectedSize || !keep) {
                deleteIfPresent(t.localFilePath);
                t.fetchResult = QStringLiteral("Bad");
            }
        }
        // Fewer bytes than the script's size is never whole, whatever the address.
        if (receivedBytes < expectedSize)
            t.fetchResult = QStringLiteral("Bad");
    }

    // Judged: a whole file takes its final name now, and only now.
    const QString held = HTTP1->heldPartial();
    if (!held.isEmpty()) {
        if (t.fetchResult == QLatin1String("Good")) {
            if (!HTTP1->commitHeld(held, fs::native(t.finalPath))) {
                t.fetchResult = QStringLiteral("Bad");
                deleteIfPresent(t.finalPath);
            }
        } else {
            HTTP1->discardHeld(held);
        }
    }
    t.localFilePath = t.finalPath;

    // 17.
    clearPendingError(t);
}

} // namespace tnx
