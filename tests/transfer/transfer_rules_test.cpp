// The pure rules of the transfer engine, as tables.
#include "transfer/transfer_rules.h"

#include <gtest/gtest.h>

using namespace tnx::transfer;

TEST(TransferRules, StallSecondsFollowTheBytesReceived)
{
    // Rows fit bytes/1000 rounded to the nearest whole with halves to even, then held within 24 to
    // 180: 24500 gives 24.5 and so 24, 25500 gives 25.5 and so 26, 23499 rises to 24, and
    // 5000000000 shows 64-bit counts still stop at 180.
    const struct {
        qint64 bytes;
        int seconds;
    } cases[] = {
        { 0, 24 },
        { 1000, 24 },
        { 23499, 24 },
        { 24500, 24 },
        { 25500, 26 },
        { 100000, 100 },
        { 179499, 179 },
        { 179500, 180 },
        { 200000, 180 },
        { 5000000000LL, 180 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stallSecondsFor(c.bytes), c.seconds) << c.bytes << " bytes";
}

TEST(TransferRules, RateFromTickCounts)
{
    // Rows fit bytes * 1000 / (second - third argument): 1000 * 1000 / 1000 = 1000; a difference
    // of zero or less gives 0 instead of a division.
    EXPECT_DOUBLE_EQ(rateFor(1000, 2000, 1000), 1000.0);
    EXPECT_DOUBLE_EQ(rateFor(5000, 1000, 1000), 0.0) << "no time passed yet";
    EXPECT_DOUBLE_EQ(rateFor(5000, 900, 1000), 0.0) << "a tick count that went back";
}

TEST(TransferRules, ProgressText)
{
    // Rows fit: the rate is rounded half to even first; minutes are (expected - soFar) / rounded
    // rate in seconds, rounded half to even, then divided by 60 and cut toward zero. With rate 2.5
    // the rounded 2 gives 19990 / 2 = 9995 s, so 166 minutes; with expected 0 it is -200000 / 1000
    // = -200 s, so -3 minutes; a negative expected is shown and used as 0.
    const struct {
        qint64 soFar, expected;
        double rate;
        const char* text;
    } cases[] = {
        // Four lines in the box in an ordinary run: the last two come from here.
        { 5000, 20000, 1000.0, " 5000 out of 20000 bytes at 1000 bps\r\n0 minutes to go" },
        { 0, 600000, 1000.0, " 0 out of 600000 bytes at 1000 bps\r\n10 minutes to go" },
        { 0, 119500, 1000.0, " 0 out of 119500 bytes at 1000 bps\r\n2 minutes to go" }, // 119.5 s -> 120 s (even)
        { 0, 118500, 1000.0, " 0 out of 118500 bytes at 1000 bps\r\n1 minutes to go" }, // 118.5 s -> 118 s (even)
        // No size known: expected 0 and negative minutes.
        { 200000, 0, 1000.0, " 200000 out of 0 bytes at 1000 bps\r\n-3 minutes to go" },
        { 200000, -2, 1000.0, " 200000 out of 0 bytes at 1000 bps\r\n-3 minutes to go" },
        // A rate that rounds to 0 has no second line; halves go to even.
        { 10, 20000, 0.4, " 10 out of 20000 bytes at 0 bps" },
        { 10, 20000, 0.5, " 10 out of 20000 bytes at 0 bps" },
        { 10, 20000, 2.5, " 10 out of 20000 bytes at 2 bps\r\n166 minutes to go" },
        // Sizes beyond 32 bits.
        { 3221225472LL, 6442450944LL, 1073741824.0,
            " 3221225472 out of 6442450944 bytes at 1073741824 bps\r\n0 minutes to go" },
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
        { "C:\\Down\\index.htm", true, false },
        { "C:\\Down\\INDEX.HTML", true, false },
        { "C:\\Down\\page.asp", true, false },
        { "C:\\Down\\page.aspx", true, false },
        { "C:\\Down\\readme.txt", true, true },
        { "C:\\Down\\go.bat", true, true },
        { "C:\\Down\\Tenaxo.scr", true, false },
        { "/home/batman/describe.zip", false, false },
        { "C:\\batman\\bathroom.jpg", false, false },
        { "C:\\html\\txt.scrap\\photo.png", false, false },
        { "C:\\Down\\htm", false, false },
        { "C:\\Down.txt\\archive", false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTextTypeName(QString::fromLatin1(c.path)), c.text) << c.path;
        EXPECT_EQ(isTxtOrBatName(QString::fromLatin1(c.path)), c.txtOrBat) << c.path;
    }
}

TEST(TransferRules, RedirectTargetCutExactlyAsWritten)
{
    // Rows fit: nothing is cut unless the page contains redirect in any case; the cut runs from
    // just after href=, also in any case, up to the next >, quotes kept as written, and is empty
    // when no > follows.
    const struct {
        const char* page;
        const char* target;
    } cases[] = {
        { "\r\n<p>Redirecting</p>\r\n<A HREF=http://Host/Dir/File.zip>here</a>", "http://Host/Dir/File.zip" },
        { "\r\nredirect <a href=\"http://h/x.zip\">x</a>", "\"http://h/x.zip\"" },
        { "\r\n<a href=http://h/x.zip>no such word</a>", "" },
        { "\r\nredirect, but no link at all", "" },
        // Without a tag the cut starts at the eighth character.
        { "redirect to>", "t to" },
        { "0123456redirect>", "redirect" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirectTarget(QString::fromLatin1(c.page)), QString::fromLatin1(c.target)) << c.page;
}

TEST(TransferRules, ErrorPages)
{
    // Rows fit: a page counts as an error page when it holds one of a few fixed phrases in any
    // case, or both error and 404; error alone or 404 alone is not enough.
    const struct {
        const char* page;
        bool error;
    } cases[] = {
        { "<html>The Page Cannot Be Found</html>", true },
        { "<h1>We're sorry</h1>", true },
        { "I can't find your page", true },
        { "OOPS! nothing here", true },
        { "Error 404", true },
        { "ERROR: file 404.zip", true },
        { "an error occurred", false },
        { "file 404 of 500", false },
        { "<html>Welcome</html>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeErrorPage(QString::fromLatin1(c.page)), c.error) << c.page;
}

TEST(TransferRules, TheProgramsOwnFilesWhereverANameWouldLand)
{
    // The folder kinds are bits, so a download folder that is the program folder passes both ORed
    // together.
    const int prog = kProgramFolder, down = kDownloadFolder, both = kProgramFolder | kDownloadFolder;
    const struct {
        const char* name;
        int where;
        // Rows fit: whole names are compared in any case, so a name with anything added before or
        // after is not the program's; Tenaxo.lck belongs only to the program folder.
        bool own;
    } cases[] = {
        { "custom", prog, true },
        { "CUSTOM", prog, true },
        { "Settings.txt", prog, true },
        { "settings.TXT", prog, true },
        { "Tenaxo.scr", prog, true },
        { "GrabFile.scr", prog, true },
        { "Running.flg", prog, true },
        { "Main.txt", prog, true },
        { "Running.txt", prog, true },
        { "About.txt", prog, true },
        { "Script.txt", prog, true },
        { "redirect.htm", prog, true },
        { "result.htm", prog, true },
        { "tenaxo.bmp", prog, true },
        { "File.bad", prog, true },
        { "Tnx1A2B.tmp", prog, true },
        { ".tnx12-3.part", prog, true },
        { ".x.zip.tnxnew", prog, true },
        { "tenaxo", prog, true },
        { "Tenaxo.lck", prog, true },
        { "TENAXO.LCK", prog, true },
        { "Tenaxo.lck", down, false },
        { "index.html", prog, false },
        { "custom.zip", prog, false },
        { "_custom", prog, false },
        { "Settings.txt.bak", prog, false },
        // In the download folder only the run log, the folder test flag and
        // the hidden working files are the program's.
        { "Error.bad", down, true },
        { "error.BAD", down, true },
        { "Test.flg", down, true },
        { ".tnx9-1.part", down, true },
        { "custom", down, false },
        { "Settings.txt", down, false },
        { "Error.bad.zip", down, false },
        // A download folder that is the program folder has both kinds.
        { "custom", both, true },
        { "Error.bad", both, true },
        { "a.zip", both, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOwnFileName(QString::fromLatin1(c.name), c.where), c.own) << c.name << " in " << c.where;
    // For these two names, ownFileSubstitute gives a name that is not taken for the program's own
    // even where both folders coincide.
    EXPECT_FALSE(isOwnFileName(ownFileSubstitute(QStringLiteral("Error.bad")), both));
    EXPECT_FALSE(isOwnFileName(ownFileSubstitute(QStringLiteral("custom")), both));
}

TEST(TransferRules, TextIsDecidedByWhatWasFetched)
{
    const QByteArray page("<html>\n<body>redirect</body>\n</html>\n");
    // Built with an explicit length because the bytes hold zeros, where a plain C string would
    // stop.
    QByteArray zip("PK\x03\x04\x14\x00\x00\x00", 8);
    zip += QByteArray("\r\n\n\r data");
    // Explicit length too, so all 14 bytes count, the leading control bytes included.
    const QByteArray lowBinary("\x01\x02\x03\x04\x05\x06\x07\x08 text\n", 14);
    const struct {
        const char* url;
        const char* type;
        QByteArray head;
        // Rows fit this order: bytes that are not text give false first; then a type decides, text
        // types and application/xml giving true and others false, except application/octet-stream,
        // which like no type at all leaves it to the last path part of the URL, ignoring query,
        // fragment and a trailing slash.
        bool text;
    } cases[] = {
        { "http://h/a/page.htm", "text/html", page, true },
        { "http://h/a/page.php", "text/html; charset=utf-8", page, true },
        { "http://h/a/notes.txt", "", page, true },
        { "http://h/a/notes.txt", "application/octet-stream", page, true },
        { "http://h/a/page.htm?x=1#top", "", page, true },
        { "http://h/a/page.htm/", "", page, true },
        { "http://h/a/data.xml", "application/xml", page, true },
        // Bytes that are not text stay bytes, whatever the name or type says.
        { "http://h/a/page.htm", "text/html", zip, false },
        { "http://h/a/saver.scr", "application/octet-stream", zip, false },
        { "http://h/a/page.htm", "", lowBinary, false },
        // A type that is not text decides, even for text-like bytes.
        { "http://h/a/archive.zip", "application/zip", page, false },
        { "http://h/a/page.htm", "image/png", page, false },
        // With no type, the address fetched decides (not the name saved under).
        { "http://h/a/archive.zip", "", page, false },
        { "http://h/txt.htm/archive", "", page, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTextBody(QString::fromLatin1(c.url), QString::fromLatin1(c.type), c.head), c.text)
            << c.url << " " << c.type;
}

TEST(TransferRules, NamesKeepTheirLetters)
{
    // Names arrive as the bytes of a script or address, one character a byte.
    EXPECT_EQ(diskName(QString::fromLatin1("caf\xC3\xA9.zip")), QString::fromUtf8("café.zip"));
    // Bytes that form valid UTF-8 are read as UTF-8, here three bytes to each letter.
    EXPECT_EQ(diskName(QString::fromLatin1("\xE6\x97\xA5\xE6\x9C\xAC.txt")), QString::fromUtf8("日本.txt"));
    // Not UTF-8: each byte stays the letter it stands for.
    EXPECT_EQ(diskName(QString::fromLatin1("caf\xE9.zip")), QString::fromLatin1("caf\xE9.zip"));
    EXPECT_EQ(diskName(QStringLiteral("plain.zip")), QStringLiteral("plain.zip"));
    // Text typed as UTF-8 comes out unchanged: its letters taken as single bytes do not form valid
    // UTF-8.
    EXPECT_EQ(diskName(QString::fromUtf8("typed é ü")), QString::fromUtf8("typed é ü"));
}
