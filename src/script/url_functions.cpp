#include "script/url_functions.h"

#include "platform/text_codec.h"
#include "script/script_format.h"

#include <QUrl>

namespace tnx {

namespace {
    const char* const kPageEndings[] = { ".html", ".htm", ".js", ".cgi", ".asp", ".txt", ".scr", ".bsc", ".log" };
} // namespace

qsizetype findWebAddress(const QString& text, qsizetype from)
{
    // One pass for both schemes: every "http" is tested for the rest of
    // either, so the earlier of the two is found first.
    const QLatin1String http("http");
    for (qsizetype at = text.indexOf(http, from); at >= 0; at = text.indexOf(http, at + 1)) {
        const QStringView rest = QStringView(text).mid(at + http.size());
        if (rest.startsWith(QLatin1String("://")) || rest.startsWith(QLatin1String("s://")))
            return at;
    }
    return -1;
}

bool holdsWebAddress(const QString& text)
{
    return findWebAddress(text) >= 0;
}

bool startsWithWebAddress(const QString& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

bool hasPageEnding(const QString& lowerUrl)
{
    for (const char* e : kPageEndings)
        if (lowerUrl.endsWith(QLatin1String(e)))
            return true;
    return false;
}

QString lowerSameLength(const QString& text)
{
    // Character by character: a letter whose lower case is longer (the
    // dotted capital I) must not shift the positions after it.
    QString out = text;
    for (QChar& c : out)
        c = c.toLower();
    return out;
}

QString lowerSchemeAndHost(const QString& url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return url;
    // Only an address that starts with its scheme: any other text before a
    // "://" stays as written.
    for (qsizetype i = 0; i < scheme; ++i) {
        const QChar c = url.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('+') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return url;
    }
    qsizetype hostEnd = scheme + 3;
    while (hostEnd < url.size() && url.at(hostEnd) != QLatin1Char('/') && url.at(hostEnd) != QLatin1Char('?')
        && url.at(hostEnd) != QLatin1Char('#'))
        ++hostEnd;
    // User names and passwords keep their case: only what follows the "@".
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    const qsizetype hostStart = at > scheme ? at + 1 : scheme + 3;
    QString out = url;
    for (qsizetype i = 0; i < out.size() && i < hostEnd; ++i)
        if (i < scheme || i >= hostStart)
            out[i] = out.at(i).toLower();
    return out;
}

QString lowerAddressHosts(const QString& text)
{
    const QString lower = lowerSameLength(text);
    QString out = text;
    for (qsizetype at = findWebAddress(lower); at >= 0; at = findWebAddress(lower, at + 1)) {
        qsizetype end = lower.indexOf(QLatin1String("://"), at) + 3;
        while (end < lower.size() && !QStringLiteral("/?#\"'<> \t\r\n").contains(lower.at(end)))
            ++end;
        out.replace(at, end - at, lowerSchemeAndHost(out.mid(at, end - at)));
    }
    return out;
}

QString UrlFolder(QString& url)
{
    QString u = lowerSchemeAndHost(url);
    if (u.endsWith(QLatin1Char('/')))
        u.chop(1);
    // Without any "/" there is no folder to cut back to; the text stays.
    const int slash = int(u.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0 && hasPageEnding(u.toLower()))
        u.truncate(slash);
    url = u;
    return u;
}

QString NormalizeUrl(QString& url)
{
    QString u = lowerSchemeAndHost(script::collapseSlashes(url + QLatin1Char('/')));
    // Only the page name loses the "/" again; ".html/" is caught by ".html".
    if (u.endsWith(QLatin1Char('/')) && hasPageEnding(u.left(u.size() - 1).toLower()))
        u.chop(1);
    url = u;
    return u;
}

namespace {
    bool needsEncoding(uchar c)
    {
        return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
    }

    QByteArray encodeBytes(const QByteArray& in)
    {
        static const char hex[] = "0123456789ABCDEF";
        QByteArray out;
        out.reserve(in.size());
        for (const char ch : in) {
            const auto c = uchar(ch);
            if (needsEncoding(c)) {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
        return out;
    }
} // namespace

QByteArray percentEncodeUrl(const QString& url)
{
    QByteArray bytes = toBytes(url);
    // Bytes from a page are carried one character each; letters typed by the
    // user are characters. Valid UTF-8 is the first, anything else the second.
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        bytes = url.toUtf8();
    const qsizetype fragment = bytes.indexOf('#');
    if (fragment >= 0)
        bytes.truncate(fragment);

    const qsizetype scheme = bytes.indexOf("://");
    if (scheme < 0)
        return encodeBytes(bytes);
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < bytes.size() && bytes.at(hostEnd) != '/' && bytes.at(hostEnd) != '?')
        ++hostEnd;
    QByteArray authority = bytes.mid(hostStart, hostEnd - hostStart);
    const qsizetype at = authority.lastIndexOf('@');
    QByteArray userInfo = at >= 0 ? authority.left(at + 1) : QByteArray();
    QByteArray hostPort = authority.mid(at + 1);
    bool ascii = true;
    for (const char ch : hostPort)
        ascii = ascii && uchar(ch) < 0x80;
    if (!ascii) {
        // The port, if any, follows the last ':' (no IPv6 literal holds letters beyond ASCII).
        const qsizetype colon = hostPort.lastIndexOf(':');
        const QByteArray port = colon >= 0 ? hostPort.mid(colon) : QByteArray();
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(colon >= 0 ? hostPort.left(colon) : hostPort));
        if (!ace.isEmpty())
            hostPort = ace + port;
    }
    return bytes.left(hostStart) + encodeBytes(userInfo) + encodeBytes(hostPort) + encodeBytes(bytes.mid(hostEnd));
}

bool isShowableWebAddress(const QString& address)
{
    const QString lower = address.toLower();
    if (!startsWithWebAddress(lower))
        return false;
    for (const QChar c : address)
        if (c.unicode() < 0x20 || c == QChar(0x7F) || c.isSpace())
            return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace tnx
