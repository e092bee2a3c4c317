#include "script/script_format.h"

#include "app/errors.h"
#include "platform/paths.h"
#include "script/url_functions.h"

#include <limits>

namespace tnx::script {

bool isKeyword(const QString& line, const char* keyword)
{
    return line.toLower() == QLatin1String(keyword);
}

qint64 readNumber(const QString& text)
{
    // Spaces are skipped wherever they stand, inside the number too ("1 000"
    // reads as 1000); one decimal point is allowed; any other character ends
    // the number. The rounding is done on the decimal digits themselves, so a
    // half is found exactly and goes to the even neighbour.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 whole = 0;
    bool anyDigit = false;
    bool point = false;
    int firstFraction = -1; // first digit after the point
    bool fractionTail = false; // a non-zero digit after that one
    for (const QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') {
            anyDigit = true;
            const int d = u - '0';
            if (!point) {
                if (whole > (kMax - d) / 10)
                    throw RunError(ErrorKind::Overflow);
                whole = whole * 10 + d;
            } else if (firstFraction < 0) {
                firstFraction = d;
            } else if (d != 0) {
                fractionTail = true;
            }
        } else if (u == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return 0;
    const bool up = firstFraction > 5 || (firstFraction == 5 && (fractionTail || (whole & 1)));
    if (up) {
        if (whole == kMax)
            throw RunError(ErrorKind::Overflow);
        ++whole;
    }
    return whole;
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
    return l.startsWith(QLatin1String("ftp")) || holdsWebAddress(l);
}

QString collapseSlashes(const QString& url)
{
    QString marked = url;
    marked.replace(QLatin1String("://"), QLatin1String(":^^"));
    return fs::collapseDoubled(marked, QLatin1Char('/')).replace(QLatin1String(":^^"), QLatin1String("://"));
}

Resolved resolveFileValue(const QString& currentSite, const QString& address)
{
    QString full = address;
    if (!isAbsoluteFileValue(address))
        full = collapseSlashes(currentSite + QLatin1Char('/') + address);
    // Only an absolute value can lack a "/"; with no folder to fetch from it
    // abandons the walk as an error, like any other unusable entry.
    const int slash = int(full.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        throw RunError(ErrorKind::InvalidCall);
    Resolved r;
    r.folderUrl = full.left(slash);
    r.fileName = full.mid(slash + 1);
    if (!r.fileName.isEmpty() && !r.fileName.contains(QLatin1Char('.')))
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
