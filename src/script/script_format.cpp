#include "script/script_format.h"

#include <cmath>

namespace tnx::script {

bool isKeyword(const QString& line, const char* keyword)
{
    return line.toLower() == QLatin1String(keyword);
}

qint64 readNumber(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    QString digits;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') && digits.isEmpty() && !point)
            continue;
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
            digits += c;
        } else {
            break;
        }
    }
    if (digits.isEmpty() || digits == QLatin1String("."))
        return 0;
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    if (v >= 9.2e18)
        return Q_INT64_C(9200000000000000000);
    return qint64(std::nearbyint(v)); // the default rounding mode: halves to even
}

Value parseValue(const QString& value)
{
    Value v;
    QString rest = value;
    const int star = int(rest.indexOf(QLatin1Char('*')));
    if (star >= 0) {
        v.size = readNumber(rest.mid(star + 1));
        rest = rest.left(star);
    }
    const int gt = int(rest.indexOf(QLatin1Char('>')));
    if (gt >= 0) {
        v.localName = rest.mid(gt + 1);
        rest = rest.left(gt);
    }
    v.url = rest;
    return v;
}

bool isAbsoluteFileValue(const QString& value)
{
    const QString l = value.toLower();
    return l.startsWith(QLatin1String("ftp")) || l.contains(QLatin1String("http://"))
        || l.contains(QLatin1String("https://"));
}

QString collapseSlashes(const QString& url)
{
    QString marked = url;
    marked.replace(QLatin1String("://"), QLatin1String(":^^"));
    QString out;
    out.reserve(marked.size());
    for (int i = 0; i < marked.size(); ++i) {
        if (marked.at(i) == QLatin1Char('/') && i + 1 < marked.size() && marked.at(i + 1) == QLatin1Char('/')) {
            out += QLatin1Char('/');
            ++i;
        } else {
            out += marked.at(i);
        }
    }
    out.replace(QLatin1String(":^^"), QLatin1String("://"));
    return out;
}

Resolved resolveFileValue(const QString& currentSite, const QString& address)
{
    QString full = address;
    if (!isAbsoluteFileValue(address))
        full = collapseSlashes(currentSite + QLatin1Char('/') + address);
    Resolved r;
    const int slash = int(full.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0) {
        r.folderUrl = full.left(slash);
        r.fileName = full.mid(slash + 1);
    } else {
        r.fileName = full;
    }
    if (!r.fileName.isEmpty() && !r.fileName.contains(QLatin1Char('.')) && !r.fileName.endsWith(QLatin1Char('/')))
        r.fileName += QLatin1Char('/');
    return r;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    int start = 0;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (text.at(i) == QLatin1Char('\r')) {
            lines << text.mid(start, i - start);
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

static QString lastComponent(const QString& name)
{
    int cut = -1;
    for (int i = 0; i < name.size(); ++i)
        if (name.at(i) == QLatin1Char('/') || name.at(i) == QLatin1Char('\\') || name.at(i) == QLatin1Char(':'))
            cut = i;
    QString last = name.mid(cut + 1);
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    return last;
}

QString confineLocalName(const QString& name, const QString& fallback)
{
    QString n = lastComponent(name);
    if (n.isEmpty())
        n = lastComponent(fallback);
    return n;
}

} // namespace tnx::script
