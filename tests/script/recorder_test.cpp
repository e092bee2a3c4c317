// The download recorder on the window: what it writes, where, and what it
// never records twice.
#include "platform/addresses.h"
#include "script/script_format.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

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
