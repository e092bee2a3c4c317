// The pure rules of the transfer engine, as tables.
#include "transfer/transfer_rules.h"

#include <gtest/gtest.h>

using namespace tnx::transfer;

TEST(TransferRules, StallSecondsFollowTheBytesReceived)
{
    const struct {
        qint64 bytes;
        int seconds;
    } cases[] = {
        {0, 24}, {1000, 24}, {23499, 24}, {24500, 24}, {25500, 26}, {100000, 100},
        {179499, 179}, {179500, 180}, {200000, 180}, {5000000000LL, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stallSecondsFor(c.bytes), c.seconds) << c.bytes << " bytes";
}

TEST(TransferRules, RateFromTickCounts)
{
    EXPECT_DOUBLE_EQ(rateFor(1000, 2000, 1000), 1000.0);
    EXPECT_DOUBLE_EQ(rateFor(5000, 1000, 1000), 0.0) << "no time passed yet";
    EXPECT_DOUBLE_EQ(rateFor(5000, 900, 1000), 0.0) << "a tick count that went back";
}

TEST(TransferRules, ProgressText)
{
    const struct {
        qint64 soFar, expected;
        double rate;
        const char* text;
    } cases[] = {
        // Four lines in the box in an ordinary run: the last two come from here.
        {5000, 20000, 1000.0, " 5000 out of 20000 bytes at 1000 bps\r\n0 minutes to go"},
        {0, 600000, 1000.0, " 0 out of 600000 bytes at 1000 bps\r\n10 minutes to go"},
        {0, 119500, 1000.0, " 0 out of 119500 bytes at 1000 bps\r\n2 minutes to go"}, // 119.5 s -> 120 s (even)
        {0, 118500, 1000.0, " 0 out of 118500 bytes at 1000 bps\r\n1 minutes to go"}, // 118.5 s -> 118 s (even)
        // No size known: expected 0 and negative minutes.
        {200000, 0, 1000.0, " 200000 out of 0 bytes at 1000 bps\r\n-3 minutes to go"},
        {200000, -2, 1000.0, " 200000 out of 0 bytes at 1000 bps\r\n-3 minutes to go"},
        // A rate that rounds to 0 has no second line; halves go to even.
        {10, 20000, 0.4, " 10 out of 20000 bytes at 0 bps"},
        {10, 20000, 0.5, " 10 out of 20000 bytes at 0 bps"},
        {10, 20000, 2.5, " 10 out of 20000 bytes at 2 bps\r\n166 minutes to go"},
        // Sizes beyond 32 bits.
        {3221225472LL, 6442450944LL, 1073741824.0, " 3221225472 out of 6442450944 bytes at 1073741824 bps\r\n0 minutes to go"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressText(c.soFar, c.expected, c.rate), QString::fromLatin1(c.text))
            << c.soFar << "/" << c.expected << " at " << c.rate;
}

TEST(TransferRules, TextFilesByTheirOwnExtension)
{
    const struct {
        const char* path;
        bool text, txtOrBat;
    } cases[] = {
        {"C:\\Down\\index.htm", true, false},
        {"C:\\Down\\INDEX.HTML", true, false},
        {"C:\\Down\\page.asp", true, false},
        {"C:\\Down\\page.aspx", true, false},
        {"C:\\Down\\readme.txt", true, true},
        {"C:\\Down\\go.bat", true, true},
        {"C:\\Down\\Tenaxo.scr", true, false},
        {"/home/batman/describe.zip", false, false},
        {"C:\\batman\\bathroom.jpg", false, false},
        {"C:\\html\\txt.scrap\\photo.png", false, false},
        {"C:\\Down\\htm", false, false},
        {"C:\\Down.txt\\archive", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTextTypeName(QString::fromLatin1(c.path)), c.text) << c.path;
        EXPECT_EQ(isTxtOrBatName(QString::fromLatin1(c.path)), c.txtOrBat) << c.path;
    }
}

TEST(TransferRules, RedirectTargetCutExactlyAsWritten)
{
    const struct {
        const char* page;
        const char* target;
    } cases[] = {
        {"\r\n<p>Redirecting</p>\r\n<A HREF=http://Host/Dir/File.zip>here</a>", "http://Host/Dir/File.zip"},
        {"\r\nredirect <a href=\"http://h/x.zip\">x</a>", "\"http://h/x.zip\""},
        {"\r\n<a href=http://h/x.zip>no such word</a>", ""},
        {"\r\nredirect, but no link at all", ""},
        // Without a tag the cut starts at the eighth character.
        {"redirect to>", "t to"},
        {"0123456redirect>", "redirect"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirectTarget(QString::fromLatin1(c.page)), QString::fromLatin1(c.target)) << c.page;
}

TEST(TransferRules, ErrorPages)
{
    const struct {
        const char* page;
        bool error;
    } cases[] = {
        {"<html>The Page Cannot Be Found</html>", true},
        {"<h1>We're sorry</h1>", true},
        {"I can't find your page", true},
        {"OOPS! nothing here", true},
        {"Error 404", true},
        {"ERROR: file 404.zip", true},
        {"an error occurred", false},
        {"file 404 of 500", false},
        {"<html>Welcome</html>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeErrorPage(QString::fromLatin1(c.page)), c.error) << c.page;
}
