/*
 * Turns a transfer's byte counts, seconds and facts into what the progress bar shows.
 * progressBarText builds its text from humanBytes and humanDuration and joins the parts with a
 * middle dot; barScale separately fits a 64-bit size into the bar's int range.
 */
#include "transfer/progress_display.h"

#include "transfer/transfer_rules.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace tnx::transfer {

QString humanBytes(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" B");
    static const char* const units[] = { "kB", "MB", "GB", "TB", "PB", "EB" };
    double v = double(bytes);
    int unit = -1;
    // Move up a unit until the figure as shown stays below 1000: 999,960
    // bytes shows as "1.0 MB", not "1000 kB".
    while (unit < 5) {
        v /= 1000.0;
        ++unit;
        // The test uses the figure as it will be printed, so rounding picks the unit: 9.96 MB
        // rounds to 10 and is printed without a decimal, and at EB the loop stops whatever the
        // figure.
        const double shown = v < 9.95 ? std::round(v * 10) / 10 : std::round(v);
        if (shown < 999.5)
            break;
    }
    const QString figure = v < 9.95 ? QString::number(v, 'f', 1) : QString::number(std::llround(v));
    return figure + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString humanDuration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h > 0)
        return QStringLiteral("%1:%2:").arg(h).arg(m, 2, 10, QLatin1Char('0')) + ss;
    return QString::number(m) + QLatin1Char(':') + ss;
}

QString progressBarText(const BarFacts& f)
{
    QStringList parts;
    const bool totalKnown = f.total > 0;
    parts << (totalKnown ? humanBytes(f.bytes) + QStringLiteral(" of ") + humanBytes(f.total) : humanBytes(f.bytes));
    // A rate that rounds to zero counts as unknown: no rate and no time left.
    const qint64 rate = roundEven(f.rate);
    if (rate > 0) {
        parts << humanBytes(rate) + QStringLiteral("/s");
        if (totalKnown && f.bytes < f.total) {
            const double left = double(f.total - f.bytes) / double(rate);
            // Rounding up keeps a fraction of a second from showing "0:00": 1,000,000 bytes left
            // at 300,000 B/s is 3.33 s, shown as "0:04".
            parts << humanDuration(qint64(std::ceil(left))) + QStringLiteral(" left");
        }
    }
    if (f.fileCount > 0 && f.fileNumber > 0)
        parts << QStringLiteral("file %1 of %2").arg(f.fileNumber).arg(f.fileCount);
    return parts.join(QStringLiteral(" \u00B7 "));
}

BarScale barScale(qint64 bytes, qint64 total)
{
    if (total <= 0)
        return { 1, 0 }; // an empty bar, never the busy animation
    bytes = std::clamp<qint64>(bytes, 0, total);
    int shift = 0;
    // Both values shift alike, so the proportion holds: a total of 5,000,000,000 needs a shift of
    // 2, giving a maximum of 1,250,000,000; the clamp above keeps the value between 0 and that
    // maximum.
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    return { int(total >> shift), int(bytes >> shift) };
}

} // namespace tnx::transfer
