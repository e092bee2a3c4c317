// The terminal's view of an unattended run: the figures in human units and
// how often the progress line is redrawn.
#include "run/terminal_progress.h"

#include <gtest/gtest.h>

using namespace tnx;

TEST(TerminalProgress, FiguresInHumanUnits)
{
    const struct {
        qint64 bytes, expected;
        double rate;
        const char* line;
    } cases[] = {
        { 0, 0, 0, "  0 B" },
        { 999, 0, 0, "  999 B" },
        { 2100000, 12000000, 245000, "  2.1 MB of 12 MB  245 kB/s  0:41 left" },
        { 9960, 120000, 1000, "  10 kB of 120 kB  1.0 kB/s  1:51 left" }, // 9.96 rounds to 10, not "10.0"
        { 5000, 1000000000, 500, "  5.0 kB  500 B/s" }, // the "any size" mark is no size
        { 300, 0, 100, "  300 B  100 B/s" },
        { 7000, 5000, 100, "  7.0 kB of 5.0 kB  100 B/s" }, // more than announced: no time left
        { 3000000000, 4000000000, 1e6, "  3.0 GB of 4.0 GB  1.0 MB/s  16:40 left" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalProgressLine(c.bytes, c.expected, c.rate), QString::fromLatin1(c.line)) << c.line;
}

TEST(TerminalProgress, RedrawsInPlaceAFewTimesASecondAndEndsItsLineBeforeOtherText)
{
    QString screen;
    TerminalProgress t;
    t.progress(1, 2, 1); // off: nothing
    t.enable([&screen](const QString& s) { screen += s; });
    t.progress(1, 2, 1); // no file announced yet (a page being searched): nothing
    EXPECT_TRUE(screen.isEmpty());

    t.fileStarts(1, 2, QStringLiteral("a.zip"));
    const auto t0 = TerminalProgress::Clock::now();
    for (int ms = 0; ms <= 1000; ms += 10)
        t.progress(ms * 100, 200000, 1000, t0 + std::chrono::milliseconds(ms));
    EXPECT_EQ(screen.count(QLatin1Char('\r')), 5) << "one at once, then one each quarter second";
    EXPECT_FALSE(screen.endsWith(QLatin1Char('\n')));
    // The file's last figures are drawn at once, whenever they come.
    t.progress(200000, 200000, 1000, t0 + std::chrono::milliseconds(1010));
    EXPECT_EQ(screen.section(QLatin1Char('\r'), -1), QStringLiteral("  200 kB of 200 kB  1.0 kB/s  0:00 left"));
    // A shorter line covers with blanks what the longer one left.
    const QString longer = screen.section(QLatin1Char('\r'), -1);
    t.progress(5, 0, 0, t0 + std::chrono::milliseconds(1300));
    const QString shorter = screen.section(QLatin1Char('\r'), -1);
    EXPECT_EQ(shorter.size(), longer.size());
    EXPECT_EQ(shorter.trimmed(), QStringLiteral("5 B"));

    t.fileStarts(2, 2, QStringLiteral("b.zip"));
    t.progress(5, 0, 0, t0);
    EXPECT_TRUE(screen.endsWith(QStringLiteral("\n[2/2] b.zip\n\r  5 B"))) << qPrintable(screen);

    t.endLine();
    t.endLine(); // a line already ended is not ended twice
    EXPECT_TRUE(screen.endsWith(QStringLiteral("\r  5 B\n")));
}
