/*
 * Formats byte counts and progress figures, and draws them through the writer. fileStarts ends any
 * open progress line, prints the file's header and opens the file for figures; progress redraws
 * one line in place, no more than once per interval; endLine closes it with a newline. drawn_ is
 * shared by progress and endLine.
 */
#include "run/terminal_progress.h"

#include <cmath>

namespace tnx {

QString humanBytes(qint64 bytes)
{
    static const char* const units[] = { "B", "kB", "MB", "GB", "TB" };
    double v = double(bytes < 0 ? 0 : bytes);
    int u = 0;
    // Divides by 1000 at most four times, so TB is the largest unit; 2,100,000 bytes becomes 2.1
    // after two steps and shows "2.1 MB".
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    const QString unit = QString::fromLatin1(units[u]);
    if (u == 0)
        return QString::number(qint64(v)) + QLatin1Char(' ') + unit;
    // One decimal below ten, as long as rounding keeps it there.
    if (std::round(v * 10) < 100)
        return QString::number(v, 'f', 1) + QLatin1Char(' ') + unit;
    // A value like 9.96 rounds to 100 tenths, so it shows "10 MB", not "10.0 MB".
    return QString::number(qint64(std::round(v))) + QLatin1Char(' ') + unit;
}

QString terminalProgressLine(qint64 bytes, qint64 expected, double bytesPerSecond)
{
    QString line = QStringLiteral("  ") + humanBytes(bytes);
    // A size of zero or less, or exactly 1000000000, counts as unknown, and the " of" part is left
    // out.
    const bool sizeKnown = expected > 0 && expected != 1000000000;
    if (sizeKnown)
        line += QStringLiteral(" of ") + humanBytes(expected);
    if (bytesPerSecond >= 1) {
        line += QStringLiteral("  ") + humanBytes(qint64(bytesPerSecond)) + QStringLiteral("/s");
        // Skipped once more bytes than expected have arrived, so the time left is never negative.
        if (sizeKnown && expected >= bytes) {
            // Rounded up: 1,000,000 bytes left at 245,000 B/s gives 4.08, so "0:05 left".
            const qint64 left = qint64(std::ceil(double(expected - bytes) / bytesPerSecond));
            line += QStringLiteral("  ") + QString::number(left / 60) + QLatin1Char(':')
                + QStringLiteral("%1").arg(left % 60, 2, 10, QLatin1Char('0')) + QStringLiteral(" left");
        }
    }
    return line;
}

void TerminalProgress::fileStarts(int index, int total, const QString& name)
{
    if (!writer_)
        return;
    endLine();
    writer_(QLatin1Char('[') + QString::number(index) + QLatin1Char('/') + QString::number(total) + QStringLiteral("] ")
        + name + QLatin1Char('\n'));
    fileOpen_ = true;
    lastDraw_ = {};
}

void TerminalProgress::progress(qint64 bytes, qint64 expected, double bytesPerSecond, Clock::time_point now)
{
    if (!writer_ || !fileOpen_)
        return;
    // The last figures of a whole file are always drawn: they stay on the
    // screen as the file's record.
    const bool whole = expected > 0 && bytes >= expected;
    if (drawn_ > 0 && now - lastDraw_ < kRedrawEvery && !whole)
        return;
    lastDraw_ = now;
    const QString line = terminalProgressLine(bytes, expected, bytesPerSecond);
    // Blanks cover what a longer line before left on the screen.
    const qsizetype pad = drawn_ > line.size() ? drawn_ - line.size() : 0;
    writer_(QLatin1Char('\r') + line + QString(pad, QLatin1Char(' ')));
    drawn_ = line.size();
}

void TerminalProgress::endLine()
{
    // With nothing drawn no newline is written, so a file without progress figures leaves no blank
    // line.
    if (!writer_ || drawn_ == 0)
        return;
    writer_(QStringLiteral("\n"));
    drawn_ = 0;
}

} // namespace tnx
