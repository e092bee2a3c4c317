/*
 * Turns a finished attempt's facts and the run's counts into the plain lines written to standard
 * error. failureReason checks, in order, the transfer error, the HTTP status, an error page, a
 * short body and a missing status. sizeInWords formats byte counts in decimal units for the resume
 * note.
 */
#include "app/run_report.h"

#include "app/errors.h"

#include <curl/curl.h>

namespace tnx {

namespace {
    bool statusIsSuccess(const QString& status)
    {
        // Any 2xx status and a 302 redirect count as success; a 301 or 304 does not.
        return status.startsWith(QLatin1Char('2')) || status.startsWith(QLatin1String("302"));
    }
} // namespace

QString failureReason(const AttemptFacts& f)
{
    if (f.errorCode != 0) {
        const ErrorKind kind = transferErrorKind(f.errorCode);
        // A proxy failure returns the component's text as it stands, ahead of any fixed wording.
        if (kind == ErrorKind::ProxyFailed)
            return f.errorText;
        const QString fixed = errorText(kind);
        if (!fixed.isEmpty())
            return fixed;
        // libcurl refuses a header line over its limit as "out of memory";
        // before any data came, that is what it means.
        const int curlCode = curlCodeOf(f.errorCode);
        if (curlCode == CURLE_OUT_OF_MEMORY && f.received == 0)
            return QStringLiteral("header too large");
        const QString r = kind == ErrorKind::Curl ? curlErrorReason(curlCode) : QString();
        // The component's own words name the host ("certificate not trusted for ...").
        if (!r.isEmpty() && f.errorText.startsWith(r))
            return f.errorText;
        if (!r.isEmpty())
            return r;
        if (!f.errorText.isEmpty())
            return f.errorText;
        // With nothing else known, code 7 and no text gives "error 7".
        return QStringLiteral("error ") + QString::number(f.errorCode);
    }
    const QString status = f.statusText.trimmed();
    // "404 Not Found" gives "HTTP 404": only the status's first word is kept.
    if (!status.isEmpty() && !statusIsSuccess(status))
        return QStringLiteral("HTTP ") + status.section(QLatin1Char(' '), 0, 0);
    // A page that says it is an error, whatever its status line claims.
    if (f.errorPage)
        return QStringLiteral("error page");
    // 5000 of 300000 bytes reads "5000 of 300000 bytes"; an expected size of 0 (unknown) skips
    // this test.
    if (f.expected > 0 && f.received < f.expected)
        return QString::number(f.received) + QStringLiteral(" of ") + QString::number(f.expected)
            + QStringLiteral(" bytes");
    if (status.isEmpty())
        return QStringLiteral("no answer");
    return QStringLiteral("not received whole");
}

QString failedFileLine(const QString& address, const QString& reason)
{
    return QStringLiteral("tenaxo: failed: ") + address + QStringLiteral(": ") + reason;
}

QString summaryLine(const RunTally& t)
{
    return QStringLiteral("tenaxo: ") + QString::number(t.fetched) + QStringLiteral(" fetched, ")
        + QString::number(t.present) + QStringLiteral(" already present, ") + QString::number(t.failed)
        + QStringLiteral(" failed");
}

QString sizeInWords(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = { "kB", "MB", "GB", "TB" };
    // For 1600000 bytes, v starts at 1600, which is at least 999.95, so one division gives 1.6 and
    // "MB".
    double v = double(bytes) / 1000.0;
    int u = 0;
    // 999.96 kB shows as 1.0 MB, never as 1000.0 kB.
    while (v >= 999.95 && u < 3) {
        // u stops at 3, so beyond TB the number grows rather than the unit.
        v /= 1000.0;
        ++u;
    }
    return QString::number(v, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString keptResumeLine(qint64 bytes, const QString& fileName)
{
    return QStringLiteral("kept ") + sizeInWords(bytes) + QStringLiteral(" to resume ") + fileName
        + QStringLiteral("; run again to continue");
}

} // namespace tnx
