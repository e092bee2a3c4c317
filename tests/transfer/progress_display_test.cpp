// The progress bar's text and scale: what a person reads about the file that
// is arriving.
#include "transfer/progress_display.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tnx::transfer;

TEST(ProgressDisplay, BytesInHumanUnits)
{
    const struct {
        qint64 bytes;
        const char* shown;
    } cases[] = {
        { -5, "0 B" },
        { 0, "0 B" },
        { 999, "999 B" },
        { 1000, "1.0 kB" },
        { 9940, "9.9 kB" },
        { 9960, "10 kB" }, // rounds up into the next figure, not "10.0"
        { 245000, "245 kB" },
        { 999499, "999 kB" },
        { 999960, "1.0 MB" }, // never "1000 kB"
        { 2100000, "2.1 MB" },
        { 12000000, "12 MB" },
        { 5368709120LL, "5.4 GB" },
        { std::numeric_limits<qint64>::max(), "9.2 EB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(humanBytes(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST(ProgressDisplay, DurationsAsClockFigures)
{
    const struct {
        qint64 s;
        const char* shown;
    } cases[] = { { -3, "0:00" }, { 0, "0:00" }, { 34, "0:34" }, { 60, "1:00" }, { 3599, "59:59" }, { 3725, "1:02:05" },
        { 360000, "100:00:00" } };
    for (const auto& c : cases)
        EXPECT_EQ(humanDuration(c.s), QString::fromUtf8(c.shown)) << c.s;
}

TEST(ProgressDisplay, BarTextLeavesOutWhatIsNotKnown)
{
    const struct {
        BarFacts f;
        const char* shown;
    } cases[] = {
        // 9.8 MB left at 245 kB/s: 40 s, rounded up.
        { { 2100000, 12000000, 245000, 2, 4 }, "2.1 MB of 12 MB \u00B7 245 kB/s \u00B7 0:41 left \u00B7 file 2 of 4" },
        { { 2100000, 12000000, 245000.4, 0, 0 }, "2.1 MB of 12 MB \u00B7 245 kB/s \u00B7 0:41 left" },
        // No rate yet (or one that rounds to 0): neither rate nor time.
        { { 0, 12000000, 0, 1, 1 }, "0 B of 12 MB \u00B7 file 1 of 1" },
        { { 10, 12000000, 0.4, 1, 1 }, "10 B of 12 MB \u00B7 file 1 of 1" },
        // No size: no "of", no time left.
        { { 5000, 0, 1000, 3, 3 }, "5.0 kB \u00B7 1.0 kB/s \u00B7 file 3 of 3" },
        { { 5000, -2, 1000, 0, 0 }, "5.0 kB \u00B7 1.0 kB/s" },
        // All there, or more than announced: nothing left to wait for.
        { { 20000, 20000, 1000, 1, 2 }, "20 kB of 20 kB \u00B7 1.0 kB/s \u00B7 file 1 of 2" },
        { { 30000, 20000, 1000, 1, 2 }, "30 kB of 20 kB \u00B7 1.0 kB/s \u00B7 file 1 of 2" },
        // Slow and large: hours.
        { { 0, 5000000000LL, 1000, 1, 1 }, "0 B of 5.0 GB \u00B7 1.0 kB/s \u00B7 1388:53:20 left \u00B7 file 1 of 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressBarText(c.f), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(ProgressDisplay, BarScaleKeepsBytesWhileTheyFitAnInt)
{
    const struct {
        qint64 bytes, total;
        int maximum, value;
    } cases[] = {
        { 0, 0, 1, 0 }, // unknown size: an empty bar, not the busy animation
        { 500, -2, 1, 0 }, { 3512500, 12000000, 12000000, 3512500 },
        { 13000000, 12000000, 12000000, 12000000 }, // more than announced: full
        { -1, 100, 100, 0 }, { 2147483647LL, 2147483647LL, 2147483647, 2147483647 },
        { 2147483648LL, 4294967296LL, 1073741824, 536870912 }, // halved alike
    };
    for (const auto& c : cases) {
        const BarScale s = barScale(c.bytes, c.total);
        EXPECT_EQ(s.maximum, c.maximum) << c.bytes << " of " << c.total;
        EXPECT_EQ(s.value, c.value) << c.bytes << " of " << c.total;
    }
}
