// The download recorder and its two URL functions, and the index behind its
// "recorded already" test.
#include "platform/addresses.h"
#include "script/script_format.h"
#include "script/substring_index.h"
#include "script/url_functions.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <vector>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {
QString S(const char* s)
{
    return QString::fromLatin1(s);
}

// A window just after Launch restarted the recording.
struct Recorder {
    WindowFixture fx;
    Tenaxo& w;
    Recorder()
        : w(fx.make())
    {
        w.run.setAppDir(fx.appDir);
        restart();
    }
    void restart()
    {
        WindowFixture::write(fx.appFile(S("GrabFile.scr")), "tenaxoscript:\r\nsite:\r\n");
        w.recorder.startRecording();
    }
    QStringList lines() const
    {
        const QByteArray all = WindowFixture::read(fx.appFile(S("GrabFile.scr")));
        EXPECT_TRUE(all.endsWith("\r\n")) << "every line ends in CR LF";
        QStringList l = QString::fromLatin1(all).split(S("\r\n"));
        l.removeLast();
        return l;
    }
};

QStringList L(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << S(l);
    return out;
}
} // namespace

TEST(UrlFunctions, UrlFolder)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "http://example.invalid/docs/index.html", "http://example.invalid/docs" },
        { "http://example.invalid/docs/", "http://example.invalid/docs" },
        { "http://example.invalid/docs", "http://example.invalid/docs" },
        // the ending found in any case; the path keeps its case, the host need not
        { "http://Example.invalid/Docs/README.TXT", "http://example.invalid/Docs" },
        { "HTTPS://user:PW@Example.invalid/A/b.Htm", "https://user:PW@example.invalid/A" },
        { "http://example.invalid/docs/index.htm/", "http://example.invalid/docs" },
        { "http://example.invalid/a.zip", "http://example.invalid/a.zip" },
        { "http://example.invalid/run.cgi", "http://example.invalid" },
        { "http://example.invalid/docs/index.htm?x=1", "http://example.invalid/docs/index.htm?x=1" },
        { "notes", "notes" },
        { "index.htm", "index.htm" }, // no "/": nothing to cut back to
        { "/index.htm", "" },
        { "", "" },
        { "/", "" },
    };
    for (const Case& c : cases) {
        QString arg = S(c.in);
        EXPECT_EQ(UrlFolder(arg), S(c.out)) << c.in;
        EXPECT_EQ(arg, S(c.out)) << "stored into the argument: " << c.in;
    }
}

TEST(UrlFunctions, NormalizeUrl)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "http://example.invalid/docs", "http://example.invalid/docs/" },
        { "http://example.invalid/docs/", "http://example.invalid/docs/" },
        { "http://example.invalid/docs//", "http://example.invalid/docs//" }, // one pass keeps two
        { "http://example.invalid/docs/index.htm/", "http://example.invalid/docs/index.htm" },
        { "http://example.invalid/docs/index.htm", "http://example.invalid/docs/index.htm" },
        { "HTTP://Example.invalid/Docs/Index.HTML", "http://example.invalid/Docs/Index.HTML" },
        { "http://example.invalid/list.ASP", "http://example.invalid/list.ASP" },
        { "http://example.invalid/Notes.Log", "http://example.invalid/Notes.Log" },
        { "http://example.invalid/Get.Zip?ID=A", "http://example.invalid/Get.Zip?ID=A/" },
        { "see HTTP://X/", "see HTTP://X/" }, // not an address from its start: kept
        { "http://example.invalid/a.zip", "http://example.invalid/a.zip/" },
        { "http://example.invalid//a//b", "http://example.invalid/a/b/" },
        { "https://secure.invalid/x", "https://secure.invalid/x/" },
        { "ftp://ftp.invalid/pub", "ftp://ftp.invalid/pub/" },
        { "", "/" },
    };
    for (const Case& c : cases) {
        QString arg = S(c.in);
        EXPECT_EQ(NormalizeUrl(arg), S(c.out)) << c.in;
        EXPECT_EQ(arg, S(c.out)) << "stored into the argument: " << c.in;
    }
}

// Only the case-blind parts of an address are lower-cased: scheme and host.
TEST(UrlFunctions, SchemeAndHostAloneAreLowerCased)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "HTTP://Example.Invalid/Downloads/Files.htm", "http://example.invalid/Downloads/Files.htm" },
        { "https://Me:PassWord@Host.Invalid:8080/A?Q=B#F", "https://Me:PassWord@host.invalid:8080/A?Q=B#F" },
        { "http://Host.Invalid?Q=A@B", "http://host.invalid?Q=A@B" }, // an "@" past the host is no user name
        { "Ftp://Files.Invalid", "ftp://files.invalid" },
        { "<a href=HTTP://X/Y>", "<a href=HTTP://X/Y>" }, // not an address from its start
        { "Setup.ZIP", "Setup.ZIP" },
        { "://Host/X", "://Host/X" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerSchemeAndHost(S(c.in)), S(c.out)) << c.in;
    // Every address in a text, found in any case.
    EXPECT_EQ(lowerAddressHosts(S("<!-- HTTP://A.Invalid/B.htm and \"https://C.Invalid?D\" -->")),
        S("<!-- http://a.invalid/B.htm and \"https://c.invalid?D\" -->"));

    // Positions found in the lower-case copy fit the original, whatever its
    // letters (a dotted capital I lower-cases to two characters in full).
    const QString text = QStringLiteral("\u0130stanbul: HTTP://X/Y");
    EXPECT_EQ(lowerSameLength(text).size(), text.size());
    EXPECT_EQ(findWebAddress(lowerSameLength(text)), text.indexOf(QLatin1String("HTTP")));
}

// The parts of an address the wire tests do not reach: host names beyond
// ASCII, credentials, ports, a lone "%".
TEST(UrlFunctions, PercentEncodeUrl)
{
    const struct {
        QString url;
        const char* sent;
    } cases[] = {
        { QStringLiteral("http://b\u00fccher.example/b\u00fcch.zip"), "http://xn--bcher-kva.example/b%C3%BCch.zip" },
        { QStringLiteral("http://b\u00fccher.example:8080/a b"), "http://xn--bcher-kva.example:8080/a%20b" },
        { QStringLiteral("http://me:pass word@host/x"), "http://me:pass%20word@host/x" },
        { QStringLiteral("http://host/100% sure.zip"), "http://host/100%%20sure.zip" },
        { QStringLiteral("http://host/a+b/c.zip?x=1+2&y"), "http://host/a+b/c.zip?x=1+2&y" },
        { QStringLiteral("https://host/{a}|b`c"), "https://host/%7Ba%7D|b%60c" },
        { QStringLiteral("http://host"), "http://host" },
        { QStringLiteral("no scheme here"), "no%20scheme%20here" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncodeUrl(c.url), QByteArray(c.sent)) << qPrintable(c.url);
}

// The one rule for web addresses in a text: "https://" counts like
// "http://", the earlier of the two wins, and the schemes match as written.
TEST(UrlFunctions, WebAddressesAreFoundWhicheverSchemeComesFirst)
{
    const struct {
        const char* text;
        qsizetype from;
        qsizetype at;
        bool starts;
    } cases[] = {
        { "http://a/", 0, 0, true }, { "https://a/", 0, 0, true }, { "see https://a/ or http://b/", 0, 4, false },
        { "see http://a/ or https://b/", 0, 4, false },
        { "see http://a/ or https://b/", 5, 17, false }, // from a later start
        { "httpx://a/ http:/b https:/c", 0, -1, false }, // near misses only
        { "http https://a/", 0, 5, false }, // a bare "http" before a real one
        { "HTTP://A/", 0, -1, false }, // as written: callers lower-case first
        { "ftp://a/", 0, -1, false }, { "http:/", 0, -1, false }, // cut short at the end of the text
        { "", 0, -1, false }, { "abc", 4, -1, false }, // a start beyond the text
    };
    for (const auto& c : cases) {
        const QString text = S(c.text);
        EXPECT_EQ(findWebAddress(text, c.from), c.at) << c.text << " from " << c.from;
        if (c.from == 0) {
            EXPECT_EQ(holdsWebAddress(text), c.at >= 0) << c.text;
        }
        EXPECT_EQ(startsWithWebAddress(text), c.starts) << c.text;
    }
}

TEST(Recorder, RecordsTheLinksOfAPageLineByLine)
{
    Recorder r;
    const char* page[] = {
        "http://Example.invalid/Docs/index.htm", // the first URL: a page
        "<a href=\"Data.zip\">data</a> <a href=\"other.zip\">x</a>", // only the first link
        "<A HREF='Tools/Setup.EXE'>setup</A>", // single quotes, the pattern in capitals
        "<a href=\"a.zip\">a</a>", // inside "data.zip": skipped
        "<a href=\"mailto:me@example.invalid\">me</a> <a href=\"m.zip\">", // any "@": nothing
        "<a href = \"Spaced.zip\">", // not the exact pattern: whole
        "<a href=unquoted.zip>", // no quote: whole
        "<a href=\"\">empty</a> see the.readme", // empty address: whole
        "<a href=\"subfolder\">folder</a>", // no ".": skipped
        "<a href=\"/abs.zip\">", // joined to the base folder
        "<a href=\"ftptools.zip\">", // "ftp": taken as absolute
        "<a href=\"HTTPS://Secure.invalid/S.zip\">", // secure: absolute
        "<a href=\"http://other.invalid/x.zip\">",
        "<a href=\"data.zip\">again</a>", // recorded already
        "<a href=\"DATA.ZIP\">again</a>", // recorded already, in other letters
        "<a href='page2.htm'>next</a>",
    };
    for (const char* line : page)
        r.w.RecordGrab(S(line));

    // Every address as the page wrote it; only scheme and host are lower-cased.
    EXPECT_EQ(r.lines(),
        L({
            "tenaxoscript:",
            "site:",
            "http://example.invalid/Docs/index.htm",
            "file:",
            "http://example.invalid/Docs/Data.zip",
            "file:",
            "http://example.invalid/Docs/Tools/Setup.EXE",
            "file:",
            "http://example.invalid/Docs/<a href = \"Spaced.zip\">",
            "file:",
            "http://example.invalid/Docs/<a href=unquoted.zip>",
            "file:",
            "http://example.invalid/Docs/<a href=\"\">empty</a> see the.readme",
            "file:",
            "http://example.invalid/Docs//abs.zip",
            "file:",
            "ftptools.zip",
            "file:",
            "https://secure.invalid/S.zip",
            "file:",
            "http://other.invalid/x.zip",
            "file:",
            "http://example.invalid/Docs/page2.htm",
        }));
    // The list keeps the texts as found, before joining and normalizing, in
    // lower case: its test ignores case. The base has been replaced by its
    // folder form.
    EXPECT_TRUE(r.w.recorder.grabbedUrls().startsWith(
        S("\r\nhttp://example.invalid/docs/index.htm\r\ndata.zip\r\ntools/setup.exe\r\n<a href = \"spaced.zip\">")));
    EXPECT_EQ(r.w.recorder.baseUrl(), S("http://example.invalid/Docs"));
    EXPECT_FALSE(r.w.recorder.firstUrl());
    EXPECT_FALSE(r.w.recorder.specialHost());
}

TEST(Recorder, FirstUrlSetsTheSiteAndTheBase)
{
    struct Case {
        const char* first;
        const char* site;
        const char* base;
        const char* link;
        const char* file;
    };
    const Case cases[] = {
        { "http://example.invalid/docs", "http://example.invalid/docs/", "http://example.invalid/docs/",
            "<a href=\"a.zip\">", "http://example.invalid/docs/a.zip" },
        { "http://example.invalid/docs/index.htm", "http://example.invalid/docs/index.htm",
            "http://example.invalid/docs/index.htm/", "<a href=\"a.zip\">", "http://example.invalid/docs/a.zip" },
        { "http://example.invalid/docs/", "http://example.invalid/docs/", "http://example.invalid/docs/",
            "<a href=\"/x.zip\">", "http://example.invalid/docs//x.zip" },
        { "https://Secure.invalid/Pub/", "https://secure.invalid/Pub/", "https://secure.invalid/Pub/",
            "<a href=\"a.zip\">", "https://secure.invalid/Pub/a.zip" },
        // no address: no base, so a relative link is joined to "/" alone
        { "local.txt", "local.txt", "", "<a href=\"a.zip\">", "/a.zip" },
    };
    for (const Case& c : cases) {
        Recorder r;
        r.w.RecordGrab(S(c.first));
        EXPECT_EQ(r.w.recorder.baseUrl(), S(c.base)) << c.first;
        r.w.RecordGrab(S(c.link));
        EXPECT_EQ(r.lines(), L({ "tenaxoscript:", "site:", c.site, "file:", c.file })) << c.first;
    }
}

TEST(Recorder, SpecialHostWritesASiteAndAFilePerUrl)
{
    tnxtest::setAddress("TENAXO_MEMBER_HOST", S("members.example.invalid"));
    Recorder r;
    r.w.RecordGrab(S("http://members.example.invalid/user/"));
    r.w.RecordGrab(S("<a href=\"a.zip\">"));
    r.w.RecordGrab(S("<a href=\"page2.htm\">"));
    r.w.RecordGrab(S("http://other.invalid/b.zip"));
    EXPECT_EQ(r.lines(),
        L({
            "tenaxoscript:",
            "site:",
            "http://members.example.invalid/user/",
            "file:",
            "http://members.example.invalid/user/>http_--members.example.invalid-user-.htm",
            "site:",
            "http://members.example.invalid/user/a.zip/",
            "file:",
            "http://members.example.invalid/user/a.zip?1",
            "site:",
            "http://members.example.invalid/user/page2.htm",
            "file:",
            "http://members.example.invalid/user/page2.htm?1",
            "site:",
            "http://other.invalid/b.zip/",
            "file:",
            "http://other.invalid/b.zip?1",
        }));
    EXPECT_TRUE(r.w.recorder.specialHost());
    // The "?1" value splits into a real file name, which the fetch cuts at "?".
    EXPECT_EQ(
        script::resolveFileValue(QString(), S("http://members.example.invalid/user/a.zip?1")).fileName, S("a.zip?1"));

    // The next Launch's first URL decides again.
    r.restart();
    r.w.RecordGrab(S("http://plain.invalid/"));
    EXPECT_FALSE(r.w.recorder.specialHost());
    qunsetenv("TENAXO_MEMBER_HOST");
    reloadAddresses();
}

TEST(Recorder, RecordedTextsAreNeverRecordedAgainAfterALaunch)
{
    Recorder r;
    r.w.RecordGrab(S("http://example.invalid/one/"));
    r.w.RecordGrab(S("<a href=\"x.zip\">"));
    r.restart();
    r.w.RecordGrab(S("http://example.invalid/one/")); // recorded since start-up: nothing
    r.w.RecordGrab(S("<a href=\"x.zip\">"));
    r.w.RecordGrab(S("http://example.invalid/two/")); // the first new text is the site value
    r.w.RecordGrab(S("<a href=\"y.zip\">"));
    EXPECT_EQ(r.lines(),
        L({ "tenaxoscript:", "site:", "http://example.invalid/two/", "file:", "http://example.invalid/two/y.zip" }));
}

TEST(Recorder, AnUnwritableRecordingGoesToTheCallerAndRecordsNothing)
{
    Recorder r;
    r.w.run.setAppDir(S("Q:\\nowhere")); // a drive that does not exist
    try {
        r.w.RecordGrab(S("http://example.invalid/docs/"));
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number, 75);
    }
    EXPECT_TRUE(r.w.recorder.grabbedUrls().isEmpty());
    EXPECT_TRUE(r.w.recorder.firstUrl());
    // The same text is recorded once the file can be written again.
    r.w.run.setAppDir(r.fx.appDir);
    r.w.RecordGrab(S("http://example.invalid/docs/"));
    EXPECT_EQ(r.lines(), L({ "tenaxoscript:", "site:", "http://example.invalid/docs/" }));
}

TEST(Recorder, TheRecordingIsFoundWithoutRegardToCase)
{
    Recorder r;
    QFile::remove(r.fx.appFile(S("GrabFile.scr")));
    WindowFixture::write(r.fx.appFile(S("grabfile.scr")), "tenaxoscript:\r\nsite:\r\n");
    r.w.RecordGrab(S("http://example.invalid/"));
    EXPECT_EQ(QDir(r.fx.appDir).entryList({ S("*.scr") }, QDir::Files), QStringList { S("grabfile.scr") });
    EXPECT_EQ(WindowFixture::read(r.fx.appFile(S("grabfile.scr"))),
        QByteArray("tenaxoscript:\r\nsite:\r\nhttp://example.invalid/\r\n"));

    // A drive root as the program folder: the doubled backslash is reduced.
    r.w.run.setAppDir(S("C:\\"));
    EXPECT_EQ(r.w.AppPath(S("GrabFile.scr")), S("C:\\GrabFile.scr"));
}

TEST(Recorder, TheFileIsCreatedWhenMissing)
{
    Recorder r;
    r.w.RecordGrab(S("http://example.invalid/"));
    QFile::remove(r.fx.appFile(S("GrabFile.scr")));
    r.w.RecordGrab(S("<a href=\"z.zip\">"));
    EXPECT_EQ(r.lines(), L({ "file:", "http://example.invalid/z.zip" }));
}

// The index must answer exactly as a plain substring search over the whole
// text would, matches across the CR LF between entries included. Texts of
// one or two letters are where its states split most; a lone surrogate shows
// it compares UTF-16 units as the plain search does; long rounds make its
// transition pool sweep out stale entries.
TEST(SubstringIndex, AgreesWithAPlainSearch)
{
    QRandomGenerator rng(12345);
    const std::vector<std::vector<QChar>> alphabets = {
        { QLatin1Char('a') },
        { QLatin1Char('a'), QLatin1Char('b') },
        { QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('\r'), QLatin1Char('\n'), QChar(0x00E9), QChar(0x263A),
            QChar(0xD83D) },
    };
    for (const auto& alphabet : alphabets) {
        auto word = [&](int maxLen) {
            QString s;
            const int len = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < len; ++i)
                s += alphabet[rng.bounded(int(alphabet.size()))];
            return s;
        };
        for (int round = 0; round < 12; ++round) {
            script::SubstringIndex index;
            QString text;
            const int steps = round < 10 ? 200 : 3000;
            const int maxWord = round % 2 ? 30 : 8;
            for (int step = 0; step < steps; ++step) {
                QString needle = word(maxWord + 2);
                if (!text.isEmpty() && rng.bounded(2)) { // a piece of the text itself
                    const int from = int(rng.bounded(int(text.size())));
                    needle = text.mid(from, int(rng.bounded(maxWord + 4)));
                    if (rng.bounded(2) && !needle.isEmpty()) // or one unit off it
                        needle[rng.bounded(int(needle.size()))] = alphabet[rng.bounded(int(alphabet.size()))];
                }
                ASSERT_EQ(index.contains(text, needle), text.contains(needle))
                    << "alphabet " << alphabet.size() << " round " << round << " step " << step;
                text += QLatin1String("\r\n") + word(maxWord);
            }
        }
    }
    // A text that starts over is indexed afresh.
    script::SubstringIndex index;
    EXPECT_TRUE(index.contains(S("\r\nlong-text.zip"), S("text.zip")));
    EXPECT_FALSE(index.contains(S("\r\nx"), S("text.zip")));
    EXPECT_TRUE(index.contains(S("\r\nx"), S("\nx")));
    EXPECT_TRUE(index.contains(QString(), QString()));
}
