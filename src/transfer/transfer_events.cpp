#include "app/tenaxo.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "transfer/http_component.h"
#include "transfer/transfer_rules.h"

#include <QFileInfo>
#include <QLabel>
#include <QStringDecoder>

#include <cmath>

namespace tnx {

namespace transfer {

    qint64 roundEven(double v)
    {
        return qint64(std::nearbyint(v)); // the default rounding mode sends halves to even
    }

    int stallSecondsFor(qint64 bytes)
    {
        const qint64 s = roundEven(double(bytes) / 1000.0);
        if (s < 24)
            return 24;
        if (s >= 180)
            return 180;
        return int(s);
    }

    double rateFor(qint64 bytes, qint64 nowTick, qint64 startTick)
    {
        const qint64 dt = nowTick - startTick;
        return dt > 0 ? double(bytes) * 1000.0 / double(dt) : 0.0;
    }

    QString progressText(qint64 bytesSoFar, qint64 expectedBytes, double rate)
    {
        // "No size reported yet" shows as no size at all.
        const qint64 expected = expectedBytes < 0 ? 0 : expectedBytes;
        const qint64 wholeRate = roundEven(rate);
        QString t = QLatin1Char(' ') + QString::number(bytesSoFar) + QLatin1String(" out of ")
            + QString::number(expected) + QLatin1String(" bytes at ") + QString::number(wholeRate)
            + QLatin1String(" bps");
        if (wholeRate > 0) {
            const qint64 secondsLeft = roundEven(double(expected - bytesSoFar) / double(wholeRate));
            const qint64 minutes = secondsLeft / 60; // the fraction dropped, toward zero
            t += QLatin1String("\r\n") + QString::number(minutes) + QLatin1String(" minutes to go");
        }
        return t;
    }

    static QString ownExtension(const QString& path)
    {
        QString name = path;
        const int sep = int(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))));
        name = name.mid(sep + 1);
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        return dot < 0 ? QString() : name.mid(dot + 1).toLower();
    }

    bool isTextTypeName(const QString& path)
    {
        static const QStringList kText = { QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("asp"),
            QStringLiteral("aspx"), QStringLiteral("txt"), QStringLiteral("bat"), QStringLiteral("scr") };
        return kText.contains(ownExtension(path));
    }

    bool isTxtOrBatName(const QString& path)
    {
        const QString e = ownExtension(path);
        return e == QLatin1String("txt") || e == QLatin1String("bat");
    }

    bool isTextBody(const QString& fetchedUrl, const QString& contentType, const QByteArray& head)
    {
        int control = 0;
        for (char ch : head) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c == 0)
                return false;
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A && c != 0x1B)
                ++control;
        }
        if (control * 20 > head.size())
            return false; // more than one byte in twenty is a control byte
        const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
        if (!type.isEmpty() && type != QLatin1String("application/octet-stream")
            && type != QLatin1String("binary/octet-stream") && type != QLatin1String("application/unknown")) {
            return type.startsWith(QLatin1String("text/")) || type.contains(QLatin1String("html"))
                || type.contains(QLatin1String("xml")) || type.contains(QLatin1String("json"));
        }
        QString path = fetchedUrl;
        const qsizetype scheme = path.indexOf(QLatin1String("://"));
        if (scheme >= 0) {
            const qsizetype slash = path.indexOf(QLatin1Char('/'), scheme + 3);
            path = slash >= 0 ? path.mid(slash) : QString();
        }
        path = path.left(path.indexOf(QLatin1Char('?')) >= 0 ? path.indexOf(QLatin1Char('?')) : path.size());
        path = path.left(path.indexOf(QLatin1Char('#')) >= 0 ? path.indexOf(QLatin1Char('#')) : path.size());
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return isTextTypeName(path);
    }

    bool isOwnFileName(const QString& name, int where)
    {
        static const QStringList kProgram
            = { QStringLiteral("custom"), QStringLiteral("settings.txt"), QStringLiteral("tenaxo.scr"),
                  QStringLiteral("grabfile.scr"), QStringLiteral("running.flg"), QStringLiteral("main.txt"),
                  QStringLiteral("running.txt"), QStringLiteral("about.txt"), QStringLiteral("script.txt"),
                  QStringLiteral("redirect.htm"), QStringLiteral("result.htm"), QStringLiteral("tenaxo.bmp"),
                  QStringLiteral("file.bad"), QStringLiteral("tenaxo"), QStringLiteral("tenaxo.lock"),
                  QStringLiteral("tenaxo.flg"), QStringLiteral("test.flg"), QStringLiteral("error.bad") };
        static const QStringList kDownload = { QStringLiteral("error.bad"), QStringLiteral("test.flg") };
        const QString l = name.toLower();
        // Hidden working files: a transfer's partial data, a file being replaced.
        if (l.startsWith(QLatin1String(".tnx"))
            || (l.startsWith(QLatin1Char('.')) && l.endsWith(QLatin1String(".tnxnew"))))
            return true;
        if ((where & kProgramFolder)
            && (kProgram.contains(l) || (l.startsWith(QLatin1String("tnx")) && l.endsWith(QLatin1String(".tmp")))))
            return true;
        return (where & kDownloadFolder) && kDownload.contains(l);
    }

    QString ownFileSubstitute(const QString& name)
    {
        return QLatin1Char('_') + name;
    }

    QString diskName(const QString& byteName)
    {
        bool high = false;
        for (QChar c : byteName) {
            if (c.unicode() > 0xFF)
                return byteName; // already text
            high = high || c.unicode() >= 0x80;
        }
        if (!high)
            return byteName;
        const QByteArray bytes = byteName.toLatin1();
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = dec.decode(bytes);
        return dec.hasError() ? byteName : text;
    }

    // The searches below are made without regard to case rather than on a
    // lower-cased copy: a page is read once, not copied for every test.
    QString redirectTarget(const QString& pageText)
    {
        if (!pageText.contains(QLatin1String("redirect"), Qt::CaseInsensitive))
            return {};
        // Positions as 0-based indexes: the target starts 8 characters after the
        // tag, or at index 7 when there is no tag at all.
        const qsizetype tag = pageText.indexOf(QLatin1String("<a href="), 0, Qt::CaseInsensitive);
        const qsizetype start = (tag >= 0 ? tag + 1 : 0) + 8 - 1;
        if (start > pageText.size())
            return {};
        const qsizetype end = pageText.indexOf(QLatin1Char('>'), start);
        if (end <= start)
            return {};
        return pageText.mid(start, end - start);
    }

    bool looksLikeErrorPage(const QString& pageText)
    {
        auto has
            = [&pageText](const char* phrase) { return pageText.contains(QLatin1String(phrase), Qt::CaseInsensitive); };
        return has("page cannot be found") || has("we're sorry") || has("can't find your page") || has("oops!")
            || (has("error") && pageText.contains(QLatin1String("404")));
    }

} // namespace transfer

static const QString kSiteLabel = QStringLiteral("Here's the site you're downloading from:");

void Tenaxo::HTTP1_TransferStarted()
{
    transfer.transferBusy = true;
    transfer.headersSeen = true;
    if (transfer.stallSeconds == 0)
        transfer.stallSeconds = 24;
    transfer.transferStartTick = clock().tickCount();
    transfer.progressDeadline = clock().monoSeconds() + transfer.stallSeconds;
    SetTimerEnabled(true);
}

// Stops the transfer at once and removes what it wrote: the response is not
// the file that was asked for.
static void rejectResponse(Tenaxo& w)
{
    w.HTTP1->setRunState(0);
    w.transfer.transferBusy = false;
    if (!w.transfer.localFilePath.isEmpty() && fs::fileExists(w.transfer.localFilePath))
        fs::removeFile(w.transfer.localFilePath);
}

static bool statusAccepted(const QString& statusText)
{
    const QString s = statusText.toUpper();
    return s.contains(QLatin1String("200")) || s.contains(QLatin1String("302"));
}

void Tenaxo::HTTP1_HeaderReceived(const QString& name, const QString& value)
{
    transfer.headersSeen = true;
    const QString n = name.toUpper();
    if (n == QLatin1String("DATE")) {
        transfer.dateSeen = true;
        if (!statusAccepted(HTTP1->StatusText))
            rejectResponse(*this);
    }
    if (n == QLatin1String("CONTENT-LENGTH")) {
        bool ok = false;
        const qint64 v = value.trimmed().toLongLong(&ok);
        if (ok && v >= 0)
            transfer.contentLength = v;
        // A value that is no number, with no size read before, tells nothing:
        // the script's size stays the one to reach.
        if (transfer.contentLength != TransferState::kNoSize) {
            if (transfer.contentLength >= transfer.expectedBytes || transfer.expectedBytes == TransferState::kNoSize)
                transfer.expectedBytes = transfer.contentLength;
            else
                rejectResponse(*this); // fewer bytes announced than the script promised
        }
    }
    transfer.pendingError = 0;
    transfer.pendingErrorText.clear();
}

void Tenaxo::HTTP1_HeadersComplete()
{
    transfer.headersSeen = true;
    // A response without a Date header still has its status judged.
    if (!transfer.dateSeen && HTTP1->RunState() != 0 && !statusAccepted(HTTP1->StatusText))
        rejectResponse(*this);
}

void Tenaxo::HTTP1_TransferProgress(qint64 bytes)
{
    TransferState& t = transfer;
    const double now = clock().monoSeconds();
    t.progressDeadline = now + t.stallSeconds;
    const double rate = transfer::rateFor(bytes, clock().tickCount(), t.transferStartTick);
    t.bytesSoFar = bytes;
    t.stallSeconds = transfer::stallSecondsFor(bytes);
    if (now > t.nextProgressText) {
        t.nextProgressText = now + 2;
        t.progressText = transfer::progressText(t.bytesSoFar, t.expectedBytes, rate);
    }
    if (search.searchActive || run.siteLine)
        AppendBoxText(QStringLiteral("."));
    else if (BoxText() != t.savedBoxText + QLatin1String("\r\n") + t.progressText)
        SetBoxText(t.savedBoxText + QLatin1String("\r\n") + t.progressText);
    if (fetch.showSitePending && run.commandUrl.isEmpty()) {
        if (t.bytesSoFar > 7000) {
            SetLabel1Magenta(false);
            ShowStep(run.currentSite);
            fetch.showSitePending = false;
        } else if (t.bytesSoFar > 2000) {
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
    transfer.transferBusy = false;
    transfer.endedWhole = true;
    if (transfer.bytesSoFar > 2000 && fetch.showSitePending && run.commandUrl.isEmpty()) {
        SetLabel1Magenta(true);
        Label1->setText(kSiteLabel);
        repaint();
        ShowStep(run.currentSite);
        SetLabel1Magenta(false);
        fetch.showSitePending = false;
    }
}

void Tenaxo::HTTP1_TransferError(int code, const QString& description)
{
    transfer.lastError = QString::number(code) + QLatin1String(": ") + description;
    transfer.lastErrorCode = code;
    if (code != 10054 && code != 20302)
        SetCaption(description + QLatin1Char(' ') + QString::number(code));
    HTTP1->setRunState(0);
    transfer.pendingError = 0;
    transfer.pendingErrorText.clear();
}

// The name tests look at `site` as given (the file fetch hands in a
// lower-cased copy); what is opened is always the current site itself.
void Tenaxo::ShowStep(const QString& site)
{
    // Nobody watches a command-line run, and only a web page is ever shown.
    if (CommandLineRun() || !isShowableWebAddress(run.currentSite))
        return;
    if ((site.contains(QLatin1String("msn")) || site.contains(QLatin1String("microsoft")))
        && !run.microsoftSitesAllowed)
        return;
    if ((site.contains(QLatin1String("aol")) || site.contains(QLatin1String("netscape"))) && !run.aolSitesAllowed)
        return;
    shell().open(run.currentSite);
}

} // namespace tnx
