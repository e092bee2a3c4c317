#include "app/tenaxo.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"
#include "transfer/progress_display.h"
#include "transfer/transfer_rules.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

namespace tnx {

static const QString kSiteLabel = QStringLiteral("Here's the site you're downloading from:");

void Tenaxo::HTTP1_TransferStarted()
{
    transfer.started(clock().tickCount(), clock().monoSeconds());
    SetTimerEnabled(true);
}

// Stops the transfer at once and removes what it wrote: the response is not
// the file that was asked for.
static void rejectResponse(Tenaxo& w)
{
    w.HTTP1->setRunState(0);
    w.transfer.markIdle();
    const QString path = w.transfer.localFilePath();
    if (!path.isEmpty() && fs::fileExists(path))
        fs::removeFile(path);
}

// A 200 or 302 brings the file; a 206 only when it continues the data held.
static bool statusAccepted(const HttpComponent& http)
{
    const QString s = http.StatusText.toUpper();
    return s.contains(QLatin1String("200")) || s.contains(QLatin1String("302"))
        || (http.ResumedFrom > 0 && s.startsWith(QLatin1String("206")));
}

void Tenaxo::HTTP1_HeaderReceived(const QString& name, const QString& value)
{
    transfer.noteHeader();
    const QString n = name.toUpper();
    if (n == QLatin1String("DATE")) {
        transfer.noteDate();
        if (!statusAccepted(*HTTP1))
            rejectResponse(*this);
    }
    if (n == QLatin1String("CONTENT-LENGTH")) {
        bool ok = false;
        const qint64 v = value.trimmed().toLongLong(&ok);
        // A resumed transfer announces the rest; the whole file counts, as
        // its part names it (a part may stop short of the end).
        // A value that is no number, with no size read before, tells nothing:
        // the script's size stays the one to reach. Fewer bytes announced
        // than the script promised is not the file.
        const qint64 size = !(ok && v >= 0) ? transfer.contentLength()
            : HTTP1->WholeSize >= 0         ? HTTP1->WholeSize
                                            : v + HTTP1->ResumedFrom;
        if (size != TransferState::kNoSize && !transfer.announceSize(size))
            rejectResponse(*this);
    }
    transfer.clearPendingError();
}

void Tenaxo::HTTP1_HeadersComplete()
{
    transfer.noteHeader();
    // A part sent without a length still names the whole file's size.
    if (HTTP1->WholeSize >= 0)
        transfer.announceSizeIfNone(HTTP1->WholeSize);
    // A response without a Date header still has its status judged.
    if (!transfer.dateSeen() && HTTP1->RunState() != 0 && !statusAccepted(*HTTP1))
        rejectResponse(*this);
}

void Tenaxo::HTTP1_TransferProgress(qint64 bytes)
{
    TransferState& t = transfer;
    const double now = clock().monoSeconds();
    // The bytes count the whole file; the rate only what this transfer brought.
    const double rate = transfer::rateFor(bytes - HTTP1->ResumedFrom, clock().tickCount(), t.transferStartTick());
    t.progress(bytes, now, transfer::stallSecondsFor(bytes));
    if (t.progressTextDue(now))
        t.showProgress(transfer::progressText(t.bytesSoFar(), t.expectedBytes(), rate));
    if (CommandLineRun())
        terminal.progress(bytes, t.expectedBytes(), rate);
    if (search.searchActive() || run.siteLine()) {
        AppendBoxText(QStringLiteral("."));
    } else {
        const QString shown = t.savedBoxText() + QLatin1String("\r\n") + t.progressText();
        if (BoxText() != shown)
            SetBoxText(shown);
        ShowTransferBar(bytes, rate);
    }
    if (fetch.showSitePending() && !CommandLineRun()) {
        if (t.bytesSoFar() > 7000) {
            SetLabel1Magenta(false);
            ShowStep(run.currentSite());
            fetch.siteShownForFile();
        } else if (t.bytesSoFar() > 2000) {
            SetLabel1Magenta(true);
            Label1->setText(kSiteLabel);
            repaint();
        } else {
            SetLabel1Magenta(false);
        }
    }
    Yield();
}

void Tenaxo::HTTP1_TransferEnded()
{
    transfer.ended();
    if (transfer.bytesSoFar() > 2000 && fetch.showSitePending() && !CommandLineRun()) {
        SetLabel1Magenta(true);
        Label1->setText(kSiteLabel);
        repaint();
        ShowStep(run.currentSite());
        SetLabel1Magenta(false);
        fetch.siteShownForFile();
    }
}

void Tenaxo::HTTP1_TransferError(int code, const QString& description)
{
    transfer.noteError(code, description);
    if (captionShowsTransferError(code))
        SetCaption(description + QLatin1Char(' ') + QString::number(code));
    HTTP1->setRunState(0);
    transfer.clearPendingError();
}

// Driven by the progress events alone: no timer of its own, so a stalled or
// idle window costs nothing. The text is rebuilt at most once a second; the
// bar's value follows every event (Qt repaints only when it moves a pixel).
void Tenaxo::ShowTransferBar(qint64 bytes, double rate)
{
    const qint64 total = transfer.expectedBytes() > 0 ? transfer.expectedBytes() : 0;
    const transfer::BarScale scale = transfer::barScale(bytes, total);
    if (prgTransfer->maximum() != scale.maximum)
        prgTransfer->setRange(0, scale.maximum);
    prgTransfer->setValue(scale.value);
    const double now = clock().monoSeconds();
    const bool shown = prgTransfer->isVisibleTo(this);
    if (transfer.barTextDue(now, !shown || (total > 0 && bytes >= total))) {
        transfer::BarFacts f;
        f.bytes = bytes;
        f.total = total;
        f.rate = rate;
        f.fileNumber = run.fileNumber();
        f.fileCount = run.fileCount();
        prgTransfer->setFormat(transfer::progressBarText(f));
    }
    if (!shown)
        prgTransfer->show();
}

void Tenaxo::hideTransferBar()
{
    prgTransfer->hide();
    prgTransfer->setRange(0, 1);
    prgTransfer->setValue(0);
    prgTransfer->setFormat(QString());
    transfer.barHidden();
}

// The name tests look at `site` as given (the file fetch hands in a
// lower-cased copy); what is opened is always the current site itself.
void Tenaxo::ShowStep(const QString& site)
{
    // Nobody watches a command-line run, and only a web page is ever shown.
    if (CommandLineRun() || !isShowableWebAddress(run.currentSite()))
        return;
    if ((site.contains(QLatin1String("msn")) || site.contains(QLatin1String("microsoft")))
        && !run.microsoftSitesAllowed())
        return;
    if ((site.contains(QLatin1String("aol")) || site.contains(QLatin1String("netscape"))) && !run.aolSitesAllowed())
        return;
    shell().open(run.currentSite());
    fetch.noteSiteShown(run.currentSite());
}

} // namespace tnx
