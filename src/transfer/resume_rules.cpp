/*
 * Builds the hidden names a resumable transfer keeps its data and note under, writes and reads
 * that note, and parses the headers that decide whether data can be continued or how long to wait
 * before the next attempt. The names come from a hash of the final file name, so every attempt
 * finds the same pair. Apart from curl_getdate for Retry-After dates, everything here is plain
 * computation on its arguments.
 */
#include "transfer/resume_rules.h"

#include <QCryptographicHash>
#include <QList>

#include <curl/curl.h>

namespace tnx::resume {

namespace {
    const QLatin1String kPrefix(".tnx-r");

    QString stem(const QString& finalFileName)
    {
        // SHA-256 of the UTF-8 name, cut to its first 20 lowercase hex characters, so any name
        // gives a fixed-length stem and the same name always gives the same one.
        const QByteArray h = QCryptographicHash::hash(finalFileName.toUtf8(), QCryptographicHash::Sha256).toHex();
        return kPrefix + QString::fromLatin1(h.left(20));
    }

    bool allDigits(const QByteArray& s)
    {
        // An empty value is no number, so an empty Content-Range part or Retry-After never counts
        // as one.
        if (s.isEmpty())
            return false;
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    }
} // namespace

QString partialNameFor(const QString& finalFileName)
{
    return stem(finalFileName) + QStringLiteral(".part");
}

QString infoNameFor(const QString& finalFileName)
{
    return stem(finalFileName) + QStringLiteral(".info");
}

QString infoNameBeside(const QString& partialName)
{
    if (!isResumableName(partialName))
        return {};
    // Both suffixes are 5 characters, so an info name handed in comes back unchanged.
    return partialName.chopped(5) + QStringLiteral(".info");
}

bool isResumableName(const QString& fileName)
{
    if (!fileName.startsWith(kPrefix))
        return false;
    const QString rest = fileName.mid(kPrefix.size());
    if (!(rest.endsWith(QLatin1String(".part")) || rest.endsWith(QLatin1String(".info"))))
        return false;
    // The rest must be exactly 20 hex characters plus the 5-character suffix.
    const QString hex = rest.left(rest.size() - 5);
    if (hex.size() != 20)
        return false;
    // Only lowercase hex is accepted, matching what toHex produces in stem.
    for (QChar c : hex)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QByteArray writeInfo(const Info& info)
{
    // Each field ends in a newline, so readInfo's split yields four pieces, the last one empty.
    return QByteArrayLiteral("tenaxo-resume 1\n") + info.url + '\n' + info.validator + '\n';
}

Info readInfo(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) != "tenaxo-resume 1")
        return {};
    return { lines.at(1), lines.at(2) };
}

QByteArray validatorFor(const QByteArray& etag, const QByteArray& lastModified)
{
    const QByteArray e = etag.trimmed();
    // Only a quoted ETag counts as strong: a weak one begins with W/ and fails the quote test, so
    // the date, possibly empty, is used instead.
    if (e.size() >= 2 && e.startsWith('"') && e.endsWith('"'))
        return e;
    return lastModified.trimmed();
}

std::optional<ContentRange> parseContentRange(const QByteArray& value)
{
    QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes "))
        return std::nullopt;
    v = v.mid(6).trimmed();
    const qsizetype dash = v.indexOf('-');
    const qsizetype slash = v.indexOf('/');
    // For "bytes 100-199/1000" the rest is "100-199/1000": dash 3, slash 7, giving "100", "199"
    // and "1000".
    if (dash <= 0 || slash <= dash + 1)
        return std::nullopt;
    const QByteArray first = v.left(dash), last = v.mid(dash + 1, slash - dash - 1), total = v.mid(slash + 1);
    if (!allDigits(first) || !allDigits(last) || !(total == "*" || allDigits(total)))
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = true;
    ContentRange r;
    r.first = first.toLongLong(&ok1);
    r.last = last.toLongLong(&ok2);
    if (total != "*")
        r.total = total.toLongLong(&ok3);
    // toLongLong fails on digit strings too large for qint64; a range ending before it starts, or
    // at or past a known total such as "100-199/150", is refused.
    if (!ok1 || !ok2 || !ok3 || r.last < r.first || (r.total >= 0 && r.last >= r.total))
        return std::nullopt;
    return r;
}

std::optional<qint64> retryAfterSeconds(const QByteArray& value, std::time_t now)
{
    const QByteArray v = value.trimmed();
    if (allDigits(v)) {
        bool ok = false;
        const qint64 s = v.toLongLong(&ok);
        // A number too long to read still asks for a wait, taken as the longest single one.
        return ok ? std::optional<qint64>(s) : std::optional<qint64>(kLongestServerWait);
    }
    if (v.isEmpty())
        return std::nullopt;
    const std::time_t at = curl_getdate(v.constData(), nullptr);
    if (at == -1)
        return std::nullopt;
    return at > now ? qint64(at - now) : 0;
}

qint64 serverWaitGranted(qint64 asked, qint64 waitedSoFar)
{
    // Asked 900 after 1500 already waited: 300 seconds are left of the total, so 300 are granted;
    // a negative ask gives 0.
    const qint64 left = qMax<qint64>(0, kLongestServerWaits - qMax<qint64>(0, waitedSoFar));
    return qBound<qint64>(0, asked, qMin(kLongestServerWait, left));
}

} // namespace tnx::resume
