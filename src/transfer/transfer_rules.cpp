/*
 * Small rules a transfer uses: the stall timeout and rate from byte counts, the progress line,
 * whether a response body or a file name is text, which names belong to the program itself, how a
 * name read as bytes becomes text, how a requested address is tidied, and how a redirect or error
 * page is recognised. Each function works on its arguments alone and returns a value.
 */
#include "transfer/transfer_rules.h"

#include <QStringDecoder>
#include <QStringList>

#include <cmath>

namespace tnx::transfer {

qint64 roundEven(double v)
{
    // nearbyint follows the current rounding mode; under the default, 2.5 gives 2 and 3.5 gives 4.
    return qint64(std::nearbyint(v)); // the default rounding mode sends halves to even
}

int stallSecondsFor(qint64 bytes)
{
    // One second per thousand bytes, held between 24 and 180: 10,000 bytes gives 24, 50,000 gives
    // 50, 500,000 gives 180.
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
    // The tick difference is multiplied by 1000 to give bytes per second from millisecond ticks;
    // no elapsed time gives 0 instead of dividing by zero.
    return dt > 0 ? double(bytes) * 1000.0 / double(dt) : 0.0;
}

QString progressText(qint64 bytesSoFar, qint64 expectedBytes, double rate)
{
    // "No size reported yet" shows as no size at all.
    const qint64 expected = expectedBytes < 0 ? 0 : expectedBytes;
    const qint64 wholeRate = roundEven(rate);
    QString t = QLatin1Char(' ') + QString::number(bytesSoFar) + QLatin1String(" out of ") + QString::number(expected)
        + QLatin1String(" bytes at ") + QString::number(wholeRate) + QLatin1String(" bps");
    if (wholeRate > 0) {
        // 1,000 of 61,000 bytes at 500 bps leaves 60,000 bytes, so 120 seconds, shown as 2
        // minutes.
        const qint64 secondsLeft = roundEven(double(expected - bytesSoFar) / double(wholeRate));
        // 119 seconds shows as 1 minute.
        const qint64 minutes = secondsLeft / 60; // the fraction dropped, toward zero
        t += QLatin1String("\r\n") + QString::number(minutes) + QLatin1String(" minutes to go");
    }
    return t;
}

static QString ownExtension(const QString& path)
{
    QString name = path;
    // Either slash ends a folder, so only the last part's extension counts: "a.b/file" has none.
    const int sep = int(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))));
    name = name.mid(sep + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // With no dot the extension is empty, which no list entry matches.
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
        // A NUL byte makes the body binary at once; other control bytes are counted unless they
        // are the few listed.
        if (c == 0)
            return false;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A && c != 0x1B)
            ++control;
    }
    // In a 100-byte head, 6 control bytes give 120, more than 100, so binary; 5 give exactly 100
    // and pass. An empty head passes.
    if (control * 20 > head.size())
        return false; // more than one byte in twenty is a control byte
    // Parameters after ';' are dropped; a missing or generic binary type decides nothing, and the
    // address then does.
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
    // Trailing slashes go, so ".../index.htm/" is still judged by "index.htm".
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
              QStringLiteral("file.bad"), QStringLiteral("tenaxo"), QStringLiteral("tenaxo.lck"),
              QStringLiteral("tenaxo.flg"), QStringLiteral("test.flg"), QStringLiteral("error.bad") };
    static const QStringList kDownload = { QStringLiteral("error.bad"), QStringLiteral("test.flg") };
    const QString l = name.toLower();
    // Hidden working files: a transfer's partial data, a file being replaced.
    if (l.startsWith(QLatin1String(".tnx")) || (l.startsWith(QLatin1Char('.')) && l.endsWith(QLatin1String(".tnxnew"))))
        return true;
    // `where` is a bit mask, so one call can test both folders; names of the form tnx….tmp count
    // in the program folder.
    if ((where & kProgramFolder)
        && (kProgram.contains(l) || (l.startsWith(QLatin1String("tnx")) && l.endsWith(QLatin1String(".tmp")))))
        return true;
    return (where & kDownloadFolder) && kDownload.contains(l);
}

QString ownFileSubstitute(const QString& name)
{
    // "settings.txt" becomes "_settings.txt", which isOwnFileName no longer matches.
    return QLatin1Char('_') + name;
}

QString diskName(const QString& byteName)
{
    // Only a name whose characters all fit in one byte, one of them at 0x80 or above, is taken as
    // raw bytes and decoded as UTF-8; "Ã©" becomes "é", and bytes that are not valid UTF-8 leave
    // the name as it was.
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

QString withoutDoubledEndSlash(const QString& url)
{
    return url.endsWith(QLatin1String("//")) ? url.chopped(1) : url;
}

QString withoutSlashAfterPage(const QString& url)
{
    // "page.html/" becomes "page.html"; the match ignores case.
    for (const char* ext : { ".htm/", ".html/", ".asp/", ".txt/", ".cgi/", ".scr/" })
        if (url.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return url.chopped(1);
    return url;
}

QString requestedUrl(const QString& url)
{
    // The doubled slash goes first, so "x.htm//" becomes "x.htm/" and then "x.htm".
    return withoutSlashAfterPage(withoutDoubledEndSlash(url));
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
    // A page too short to reach the start position has no target.
    if (start > pageText.size())
        return {};
    // The target runs to the next '>', quotes included: `<a href="x.htm">` gives `"x.htm"`; an
    // empty target counts as none.
    const qsizetype end = pageText.indexOf(QLatin1Char('>'), start);
    if (end <= start)
        return {};
    return pageText.mid(start, end - start);
}

bool looksLikeErrorPage(const QString& pageText)
{
    auto has
        = [&pageText](const char* phrase) { return pageText.contains(QLatin1String(phrase), Qt::CaseInsensitive); };
    // "404" only counts alongside the word "error".
    return has("page cannot be found") || has("we're sorry") || has("can't find your page") || has("oops!")
        || (has("error") && pageText.contains(QLatin1String("404")));
}

} // namespace tnx::transfer
