// Site script discovery on the real window: pages served on loopback, real
// libcurl, the clock sped up, scripted dialogs.
#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <atomic>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::WindowFixture;

namespace {

using tnxtest::bytes;
using tnxtest::crlf;

// The line-end normaliser adds an empty line at the end of a file on every
// pass; the script's own lines are what matter here.
std::string withoutTrailingEmptyLines(std::string s)
{
    // Each pass drops two bytes, so "x\r\n\r\n\r\n" becomes "x\r\n\r\n" and then "x\r\n"; the loop
    // stops once the text no longer ends in a blank line, which keeps the script's own final CRLF.
    // A string shorter than four bytes comes back unchanged.
    while (s.size() >= 4 && s.compare(s.size() - 4, 4, "\r\n\r\n") == 0)
        s.resize(s.size() - 2);
    return s;
}

// Files of the program folder, read through the program's own path rules.
QByteArray appRead(Tenaxo& w, const char* name)
{
    QByteArray b;
    // The result of fs::readAll is not checked; callers compare whatever b holds afterwards.
    fs::readAll(w.AppPath(QString::fromLatin1(name)), &b);
    return b;
}

// A window set up as Launch leaves it before a page search: online, in
// ModeRunning, a confirmed download folder, the script menu marked open.
struct Discovery : ::testing::Test {
    LoopbackServer srv;
    WindowFixture fx;
    // Null until SetUp starts the window; it points into fx and is valid only as long as the
    // fixture lives.
    Tenaxo* w = nullptr;
    // The local folder behind the drive path C:\Down\; download checks read their files from here.
    QString down;

    void SetUp() override
    {
        // The probe page is the start address, and SetUp then asserts that the window came up
        // online.
        srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
        // Unused endpoints lead to a dead loopback port, never off the machine.
        for (const char* var : { "TENAXO_MAKER_SITE", "TENAXO_LAUNCH_SITE", "TENAXO_SHORT_URL", "TENAXO_SEARCH_URL" })
            tnxtest::setAddress(var, QStringLiteral("http://127.0.0.1:9/none"));
        w = &fx.start(QString::fromStdString(srv.url("/probe.htm")));
        // A failed ASSERT here keeps the test body from running on an offline window.
        ASSERT_TRUE(w->run.online());
        // Boxes raised while starting are dropped, so each test sees only the boxes of its own
        // search.
        fx.dialogs.clear();
        // The folder is made on disk before the save folder is set to its drive path; the target
        // folder is then copied from the save folder.
        QDir().mkpath(fx.cFile(QStringLiteral("Down")));
        down = fx.cFile(QStringLiteral("Down"));
        w->run.setSaveDir(QStringLiteral("C:\\Down\\"));
        w->run.setTargetDir(w->run.saveDir());
        w->run.setScriptMenuOpened(true);
        w->ShowRunningMode();
    }

    // Page mode, an active page and a pending link script make FindSiteScript search the served
    // page. The assertions that follow assume it returns only once the search has ended.
    void pageSearch(const std::string& path)
    {
        w->page.setPageMode(true);
        w->page.markActive();
        w->run.setLinkScriptNeeded(true);
        w->search.setSiteUrl(QString::fromStdString(srv.url(path)));
        w->FindSiteScript();
    }
    std::string url(const std::string& path) const { return srv.url(path); }
    QStringList boxTitles() const { return fx.dialogs.titles(); }
    // Only a box's first line is compared, and exactly. value(0) is empty for a box with no lines,
    // so such a box never matches a non-empty text.
    bool sawBox(const char* first) const
    {
        for (const auto& b : fx.dialogs.boxes())
            if (b.lines.value(0) == QString::fromLatin1(first))
                return true;
        return false;
    }
};

// Two different fills and sizes make a swapped or cut download show up in the byte comparison;
// 70000 matches the "*70000" size written in the embedded script.
const std::string kFileA(70000, 'a');
const std::string kFileB(50000, 'b');

} // namespace

// The same bitmap file is rewritten on each pass, so each size is judged on its own: 24679 and
// 24681 bytes fail, 24680 passes, and an empty file (size 0) fails as well.
TEST(DemoBitmap, CompleteOnlyAtExactly24680Bytes)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setAppDir(fx.appDir);
    EXPECT_FALSE(w.DemoBitmapComplete()) << "absent";
    for (int size : { 24679, 24680, 24681, 0 }) {
        WindowFixture::write(fx.appFile(QStringLiteral("TENAXO.BMP")), QByteArray(size, 'x'));
        EXPECT_EQ(w.DemoBitmapComplete(), size == 24680) << size;
    }
}

TEST(ExtractPageScript, CopiesEveryCompleteBlockWholeLines)
{
    // The expected script holds every line from a start keyword through its end keyword. Text
    // beside a keyword stays ("<p>tenaxoscript:", "endscript! -->"), a line between blocks
    // ("between") is dropped, and the keywords match in any case.
    struct Case {
        const char* name;
        std::string page;
        std::string script;
        bool extracted;
        const char* message; // first line of the box, or none
    } cases[] = {
        { "one script",
            crlf({ "<html>", "<!--", "TenaxoScript:", "site:", "http://h.invalid/", "endscript!", "-->", "x" }),
            crlf({ "TenaxoScript:", "site:", "http://h.invalid/", "endscript!" }), true, nullptr },
        { "two scripts",
            crlf({ "tenaxoscript:", "file:", "a.zip", "EndScript!", "between", "<p>tenaxoscript:", "file:", "b.zip",
                "endscript! -->" }),
            crlf({ "tenaxoscript:", "file:", "a.zip", "EndScript!", "<p>tenaxoscript:", "file:", "b.zip",
                "endscript! -->" }),
            true, nullptr },
        { "no end line", crlf({ "<p>", "tenaxoscript:", "site:", "http://h.invalid/" }),
            crlf({ "tenaxoscript:", "site:", "http://h.invalid/" }), false, "Script was not fully retrieved; " },
        { "end line only", crlf({ "<p>", "endscript!" }), "", false, "Script was not retrieved; " },
    };
    for (const Case& c : cases) {
        WindowFixture fx;
        Tenaxo& w = fx.make();
        w.run.setAppDir(fx.appDir);
        // The old script is planted so each case shows the file rewritten from the page: even the
        // failing cases leave the partial block or nothing, never "old script".
        WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), "old script\r\n");
        // ExtractPageScript takes its page from redirect.htm in the program folder.
        WindowFixture::write(fx.appFile(QStringLiteral("redirect.htm")), bytes(c.page));
        w.ExtractPageScript();
        EXPECT_EQ(withoutTrailingEmptyLines(appRead(w, "Tenaxo.scr").toStdString()), c.script) << c.name;
        // True only in the cases where a start line is followed by an end line.
        EXPECT_EQ(w.search.scriptExtracted(), c.extracted) << c.name;
        if (c.message) {
            ASSERT_EQ(fx.dialogs.boxes().size(), 1) << c.name;
            EXPECT_EQ(fx.dialogs.boxes()[0].lines.value(0), QString::fromLatin1(c.message));
            // The second line follows from the message. A "fully" message means the start was
            // seen, so the box asks for the end keyword; otherwise it asks for the start. For "end
            // line only": "Script must start with:  tenaxoscript:".
            EXPECT_EQ(fx.dialogs.boxes()[0].lines.value(1),
                QString::fromLatin1(c.extracted || std::string(c.message).find("fully") != std::string::npos
                        ? "Script must end with:  endscript!"
                        : "Script must start with:  tenaxoscript:"));
        } else {
            // Cases with a complete block raise no box at all.
            EXPECT_TRUE(fx.dialogs.boxes().isEmpty()) << c.name;
        }
    }
}

TEST_F(Discovery, EmbeddedScriptIsExtractedAndRun)
{
    srv.serve("/files/a.zip", kFileA);
    srv.serve("/files/b.zip", kFileB);
    // a.zip is named relative to the site: folder, with its expected size after "*"; b.zip is
    // given as a full address, and ">renamed.zip" saves it under another name.
    const std::string script = crlf({ "tenaxoscript:", "site:", url("/files/"), "file:", "a.zip*70000",
        "file:", url("/files/b.zip") + ">renamed.zip", "endscript!" });
    srv.serve("/dl.htm",
        "<html>\r\n<body>\r\n<tenaxoscript>\r\n<!--\r\n" + script + "-->\r\n</tenaxoscript>\r\n</body>\r\n</html>\r\n",
        "text/html");
    pageSearch("/dl.htm");
    // The page wraps the script in a custom tag and an HTML comment; only the lines from
    // tenaxoscript: through endscript! may reach Tenaxo.scr.
    EXPECT_EQ(withoutTrailingEmptyLines(appRead(*w, "Tenaxo.scr").toStdString()), script);
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/a.zip")), bytes(kFileA));
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/renamed.zip")), bytes(kFileB));
    // pageSearch set linkScriptNeeded to true, so false here means the runner took it.
    EXPECT_FALSE(w->run.linkScriptNeeded()) << "the runner ran";
    EXPECT_FALSE(w->search.scriptFound());
}

TEST_F(Discovery, PagesWhoseScriptDoesNotRun)
{
    srv.serve("/files/a.zip", kFileA);
    srv.serve("/files/b.zip", kFileB);
    // hitsA and hitsB are the expected request counts for the two files.
    struct Case {
        const char* name;
        std::string page;
        int hitsA, hitsB;
        const char* message;
    } cases[] = {
        // Both blocks are copied; the runner stops at the first end line.
        { "two scripts",
            crlf({ "<html>", "tenaxoscript:", "site:", url("/files/"), "file:", "a.zip", "endscript!", "<p>more</p>",
                "tenaxoscript:", "site:", url("/files/"), "file:", "b.zip", "endscript!", "</html>" }),
            1, 0, nullptr },
        { "no end line", crlf({ "<html>", "tenaxoscript:", "site:", url("/files/"), "file:", "a.zip", "</html>" }), 0,
            0, "Script was not fully retrieved; " },
        // Found and copied, but the runner needs the keyword alone on its line.
        { "keyword inside text",
            crlf({ "<html>", "<!-- tenaxoscript:", "site:", url("/files/"), "file:", "a.zip", "endscript! -->" }), 0, 0,
            nullptr },
    };
    // Each case resets the request log, the dialogs and the download folder, so counts and files
    // belong to that case alone.
    for (const Case& c : cases) {
        srv.clearLog();
        fx.dialogs.clear();
        QDir(down).removeRecursively();
        QDir().mkpath(down);
        srv.serve("/p.htm", c.page, "text/html");
        pageSearch("/p.htm");
        EXPECT_EQ(srv.hits("/files/a.zip"), c.hitsA) << c.name;
        EXPECT_EQ(srv.hits("/files/b.zip"), c.hitsB) << c.name;
        // With no message expected, neither extraction box may appear; "keyword inside text" is
        // copied without error and still fetches nothing.
        if (c.message)
            EXPECT_TRUE(sawBox(c.message)) << c.name;
        else
            EXPECT_FALSE(sawBox("Script was not fully retrieved; ") || sawBox("Script was not retrieved; ")) << c.name;
    }
    // The last page's whole block, comment marker and all.
    EXPECT_TRUE(appRead(*w, "Tenaxo.scr").startsWith("<!-- tenaxoscript:\r\n"));
}

// Twenty pages are chained, each naming the next. Pointer targets 1.htm through 12.htm are each
// fetched once, the pointer to 13.htm is left alone, and siteUrl stays at the last page read.
TEST_F(Discovery, MovedPagePointersStopAfterTwelveCandidates)
{
    // Every page of the chain says it has moved to the next one.
    for (int i = 0; i < 20; ++i)
        srv.serve("/chain/" + std::to_string(i) + ".htm",
            crlf({ "<html>", "<!-- TENAXOSITE=\"" + url("/chain/" + std::to_string(i + 1) + ".htm") + "\" -->",
                "</html>" }),
            "text/html");
    pageSearch("/chain/0.htm");
    EXPECT_EQ(srv.hits("/chain/12.htm"), 1);
    EXPECT_EQ(srv.hits("/chain/13.htm"), 0) << "the thirteenth candidate ends the stage";
    EXPECT_EQ(w->search.siteUrl(), QString::fromStdString(url("/chain/12.htm")));
}

// The page names itself: it is read once only, and the script below the pointer still runs and
// downloads a.zip.
TEST_F(Discovery, PointerToThePageItselfIsNotFollowed)
{
    srv.serve("/files/a.zip", kFileA);
    srv.serve("/self.htm",
        crlf({ "<html>", "<!-- tenaxosite=\"" + url("/self.htm") + "\" -->", "<!--",
            "tenaxoscript:", "site:", url("/files/"), "file:", "a.zip", "endscript!", "-->" }),
        "text/html");
    pageSearch("/self.htm");
    EXPECT_EQ(srv.hits("/self.htm"), 1);
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/a.zip")), bytes(kFileA));
}

TEST_F(Discovery, RedirectingPageLinksAreFollowedUnlessThePageHasAScript)
{
    srv.serve("/files/a.zip", kFileA);
    srv.serve("/files/b.zip", kFileB);
    // Builds a script that downloads one named file from /files/.
    auto scriptFor = [&](const char* file) {
        return crlf({ "tenaxoscript:", "site:", url("/files/"), "file:", file, "endscript!" });
    };
    // The new page, as the link spells it: the followed address keeps its case.
    srv.serve("/New/Page.htm", "<html>\r\n" + scriptFor("a.zip") + "</html>\r\n", "text/html");
    // The link is not written "<a href=", so only the page search acts on it.
    const std::string moved = "<p>CLICK HERE: <a target=\"_top\" href=\"" + url("/New/Page.htm") + "\">go</a></p>";
    // A description meta tag saying "Redirect" together with the CLICK HERE link marks the page as
    // moved.
    const std::string redirecting
        = crlf({ "<html>", "<meta name=\"description\" content=\"Redirect\">", moved, "</html>" });
    srv.serve("/old.htm", redirecting, "text/html");
    pageSearch("/old.htm");
    EXPECT_EQ(srv.hits("/New/Page.htm"), 1);
    // No request for the lower-case path shows that the link is followed with its case kept.
    EXPECT_EQ(srv.hits("/new/page.htm"), 0);
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/a.zip")), bytes(kFileA));

    // Script and redirect on one page: the script wins, the link is not followed.
    srv.clearLog();
    // The script comes after the link lines, so the script is preferred even though the link
    // appears first in the page.
    srv.serve("/both.htm",
        crlf({ "<html>", "<meta name=\"description\" content=\"redirect\">", moved }) + scriptFor("b.zip"),
        "text/html");
    pageSearch("/both.htm");
    EXPECT_EQ(srv.hits("/New/Page.htm"), 0);
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/b.zip")), bytes(kFileB));
}

TEST_F(Discovery, FailingStepsAreReportedAndTheSearchGoesOn)
{
    // The pointer's quote is never closed. The search reports an Err#5 box and never asks for
    // /nowhere.htm.
    srv.serve(
        "/plain.htm", crlf({ "<html>", "<!-- TENAXOSITE=\"" + url("/nowhere.htm") + " -->", "</html>" }), "text/html");
    pageSearch("/plain.htm");
    EXPECT_TRUE(w->BoxText().startsWith(QStringLiteral("Err#5 "))) << w->BoxText().toStdString();
    EXPECT_EQ(srv.hits("/nowhere.htm"), 0);

    // An old bitmap that cannot be deleted.
    QDir().mkpath(fx.appFile(QStringLiteral("tenaxo.bmp/x")));
    srv.clearLog();
    srv.serve("/p.htm", "<html></html>\r\n", "text/html");
    // A folder named tenaxo.bmp that holds a file cannot be deleted like a file; the search
    // reports Err#75 and still fetches the page.
    pageSearch("/p.htm");
    EXPECT_EQ(srv.hits("/p.htm"), 1) << "the search went on";
    EXPECT_TRUE(w->BoxText().startsWith(QStringLiteral("Err#75 "))) << w->BoxText().toStdString();
}

namespace {

enum class Where { MainSite, LaunchSite, ShortUrl, SearchHit, Nowhere };

struct DemoSearch : Discovery {
    void SetUp() override
    {
        Discovery::SetUp();
        tnxtest::setAddress("TENAXO_MAKER_SITE", QString::fromStdString(url("/main")));
        tnxtest::setAddress("TENAXO_LAUNCH_SITE", QString::fromStdString(url("/launch")));
        tnxtest::setAddress("TENAXO_SHORT_URL", QString::fromStdString(url("/short/lumaflux")));
        tnxtest::setAddress("TENAXO_SEARCH_URL", QString::fromStdString(url("/cgi-bin/query?q=lumaflux")));
        srv.serve("/main/index.html", "<html>main</html>", "text/html");
        srv.serve("/launch/flux.htm", "<html>launch</html>", "text/html");
        srv.serve("/short/lumaflux/", "<html>short</html>", "text/html");
        // Hits: one from the search engine's own pages (skipped), one without
        // the marker phrase, then the real one.
        srv.serve("/cgi-bin/query",
            crlf({ "<html>",
                "<a href=\"" + url("/altavista/index.htm") + " \"><I>Lumaflux and other good stuff</I></a>",
                "<a href=\"" + url("/other/index.htm") + " \">Lumaflux</a>",
                "<a href=\"" + url("/Found/index.htm") + " \"><I>Lumaflux and other good stuff</I></a>", "</html>" }),
            "text/html");
        srv.serve("/Found/index.htm", "<html>found</html>", "text/html");
        srv.serve("/altavista/index.htm", "<html>engine</html>", "text/html");
        // The engine's own page has a complete bitmap, so a stage that wrongly followed it would
        // succeed; the tests check that it is never fetched.
        srv.serve("/altavista/tenaxo.bmp", bitmap);
        w->page.setPageMode(false);
        // A known target folder, so the tests can show that the search leaves it as it was.
        w->run.setTargetDir(QStringLiteral("C:\\Earlier\\"));
    }
    // The default size is the one DemoBitmapComplete accepts; any other size serves an incomplete
    // bitmap.
    void bitmapAt(const std::string& path, qsizetype size = 24680) { srv.serve(path, std::string(size_t(size), 'B')); }
    // A default member initializer, so it is built before SetUp serves it.
    const std::string bitmap = std::string(24680, 'B');
};

} // namespace

// In each case only one stage has a full bitmap and the earlier ones have 24679 bytes. The search
// must pass those and stop at the first full one without asking for the next stage's page. For
// example, in the second case main is short, launch is full, and the short address is never
// requested.
TEST_F(DemoSearch, SucceedsAtEachStage)
{
    struct Case {
        const char* bitmapPath;
        const char* laterPage; // never asked for
    } cases[] = {
        { "/main/tenaxo.bmp", "/launch/flux.htm" },
        { "/launch/tenaxo.bmp", "/short/lumaflux/" },
        { "/short/lumaflux/tenaxo.bmp", "/cgi-bin/query" },
        { "/Found/tenaxo.bmp", nullptr },
    };
    for (const Case& c : cases) {
        srv.clearLog();
        fx.dialogs.clear();
        // A short bitmap at the earlier stages is not complete.
        for (const char* p :
            { "/main/tenaxo.bmp", "/launch/tenaxo.bmp", "/short/lumaflux/tenaxo.bmp", "/Found/tenaxo.bmp" })
            bitmapAt(p, 24679);
        // This second serve of the same path is expected to replace the short bitmap served just
        // above.
        bitmapAt(c.bitmapPath);
        w->FindSiteScript();
        EXPECT_TRUE(w->search.scriptFound()) << c.bitmapPath;
        EXPECT_FALSE(w->search.searchActive()) << c.bitmapPath;
        EXPECT_EQ(w->run.targetDir(), QStringLiteral("C:\\Earlier\\")) << c.bitmapPath;
        // DemoBitmapComplete checks the copy in the program folder, so true means the fetched
        // bitmap was kept at full size.
        EXPECT_TRUE(w->DemoBitmapComplete());
        EXPECT_EQ(srv.hits(c.bitmapPath), 1) << c.bitmapPath;
        if (c.laterPage) {
            EXPECT_EQ(srv.hits(c.laterPage), 0) << c.bitmapPath;
        }
        EXPECT_EQ(srv.hits("/altavista/index.htm"), 0) << "engine pages are no hits";
        EXPECT_TRUE(fx.dialogs.boxes().isEmpty()) << c.bitmapPath;
    }
    // The last stage followed the hit as the result page wrote it, and shows
    // its stage text.
    EXPECT_EQ(w->search.siteUrl(), QString::fromStdString(url("/Found")));
    // No request for the lower-case path: the hit is followed as the result page wrote it.
    EXPECT_EQ(srv.hits("/found/index.htm"), 0);
    EXPECT_EQ(w->BoxText(),
        QStringLiteral("Searching For a valid Lumaflux Site...\r\n\r\n   ...looking up site on Altavista..."));
}

// Only the main stage serves a bitmap, and at 24681 bytes it is one byte too long, so no stage is
// complete. succeed() is called first, so the flags checked below come from this search and not
// from the fixture's starting state.
TEST_F(DemoSearch, FailsWithAMessageWhenNoStageHasTheBitmap)
{
    bitmapAt("/main/tenaxo.bmp", 24681);
    w->search.succeed();
    w->FindSiteScript();
    EXPECT_FALSE(w->search.scriptFound());
    EXPECT_TRUE(w->search.searchActive());
    EXPECT_EQ(w->BoxText(), QStringLiteral("Search failed For a valid Lumaflux Site."));
    ASSERT_TRUE(sawBox("I can't find the Lumaflux Site."));
    EXPECT_GT(srv.hits("/Found/index.htm"), 0) << "the hit was tried";
    EXPECT_GT(srv.hits("/Found/tenaxo.bmp"), 0);
    // The failure also stops the run, so the window is back in Main mode.
    EXPECT_EQ(w->mode.current(), WindowMode::Main) << "the run was stopped";
}

TEST_F(DemoSearch, QuietSearchShowsNoStageTexts)
{
    bitmapAt("/launch/tenaxo.bmp");
    // The box text is set beforehand so the check can show that a quiet search adds none of its
    // stage texts.
    w->search.setQuiet(true);
    w->SetBoxText(QStringLiteral("kept"));
    w->FindSiteScript();
    EXPECT_TRUE(w->search.scriptFound());
    EXPECT_FALSE(w->BoxText().contains(QStringLiteral("Searching For a valid Lumaflux Site...")));
}

TEST_F(DemoSearch, AStopEndsTheSearchWithoutResultOrMessage)
{
    // The route handler and the timer may run on different threads, so the flag is atomic.
    std::atomic<bool> launchAsked { false };
    srv.route("/launch/flux.htm", [&](const tnxtest::Request&, int) {
        launchAsked = true;
        tnxtest::Response r;
        r.body = "<html>launch</html>";
        return r;
    });
    bitmapAt("/short/lumaflux/tenaxo.bmp");
    // The test relies on FindSiteScript running the event loop while it waits, so the 5 ms timer
    // can click Stop once the launch page is asked for; the stopRequested check keeps it to a
    // single click.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (launchAsked && !w->run.stopRequested())
            w->cmdStopTheRun->click();
    });
    poll.start();
    w->search.succeed();
    w->FindSiteScript();
    EXPECT_FALSE(w->search.scriptFound());
    // The short-address stage comes after launch and is never asked for, even though its bitmap is
    // complete.
    EXPECT_EQ(srv.hits("/short/lumaflux/"), 0);
    EXPECT_FALSE(sawBox("I can't find the Lumaflux Site."));
}

TEST(ExtractPageScript, AScriptFileThatCannotBeWrittenIsAnErrorAndNothingRuns)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setAppDir(fx.appDir);
    WindowFixture::write(
        fx.appFile(QStringLiteral("redirect.htm")), "tenaxoscript:\r\nfile:\r\na.zip\r\nendscript!\r\n");
    // A folder takes the script file's name, so writing the script fails with error 75.
    QDir(fx.appDir).mkdir(QStringLiteral("Tenaxo.scr"));
    try {
        w.ExtractPageScript();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number, 75);
    }
    EXPECT_FALSE(w.search.scriptExtracted());

    // The new script cannot be made beside the old one: the old one stays
    // as it was, and the page is not taken for a script.
    QDir(fx.appDir).rmdir(QStringLiteral("Tenaxo.scr"));
    WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), "old script\r\n");
    // A folder occupies the name of the new file written beside the old one; the error names
    // Tenaxo.scr and the old content is left as it was.
    QDir(fx.appDir).mkdir(QStringLiteral(".Tenaxo.scr.tnxnew"));
    try {
        w.ExtractPageScript();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.text, QStringLiteral("Path/File access error: Tenaxo.scr"));
    }
    EXPECT_FALSE(w.search.scriptExtracted());
    EXPECT_EQ(WindowFixture::read(fx.appFile(QStringLiteral("Tenaxo.scr"))), QByteArray("old script\r\n"));
}

TEST_F(Discovery, SecurePointersAreCutFromHttps)
{
    // Nothing answers on the discard port: only where the search went counts.
    srv.serve("/moved.htm", crlf({ "<html>", "<!-- TENAXOSITE=\"https://127.0.0.1:9/new.htm\" -->", "</html>" }),
        "text/html");
    pageSearch("/moved.htm");
    // The site address keeps the https pointer exactly as the page wrote it.
    EXPECT_EQ(w->search.siteUrl(), QStringLiteral("https://127.0.0.1:9/new.htm"));
}

// A page's moved-page pointer, CLICK HERE link or search hit names the next
// address; the name that address ends in never lands on a file of the
// program's own.
TEST_F(DemoSearch, PointersNeverPlantOrDeleteTheProgramsOwnFiles)
{
    // A settings file with known content; it must read the same after the search.
    const QString settings = fx.appFile(QStringLiteral("Settings.txt"));
    WindowFixture::write(settings, "UserAgent=mine\r\n");
    // The launch stage's page starts a chain whose addresses end in "custom", "Settings.txt" and
    // "Tenaxo.scr"; the last one is not served, so it answers 404.
    srv.serve("/launch/flux.htm", crlf({ "<html>", "<!-- TENAXOSITE=\"" + url("/x.htm/custom") + "\" -->", "</html>" }),
        "text/html");
    srv.serve("/x.htm/custom", crlf({ "#!/bin/sh", "<!-- TENAXOSITE=\"" + url("/y.htm/Settings.txt") + "\" -->" }),
        "text/html");
    srv.serve("/y.htm/Settings.txt", crlf({ "Proxy=evil", "<!-- TENAXOSITE=\"" + url("/z.htm/Tenaxo.scr") + "\" -->" }),
        "text/html");
    // A missing one is not deleted either: a 404 for Tenaxo.scr's address.
    WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    // The found stage has the full bitmap, so the search still ends in success after the chain.
    bitmapAt("/Found/tenaxo.bmp");
    w->FindSiteScript();
    EXPECT_GE(srv.hits("/x.htm/custom"), 1);
    EXPECT_GE(srv.hits("/y.htm/Settings.txt"), 1);
    EXPECT_GE(srv.hits("/z.htm/Tenaxo.scr"), 1);
    EXPECT_FALSE(QFileInfo::exists(fx.appFile(QStringLiteral("custom")))) << "nothing for Work On Script to run";
    EXPECT_EQ(WindowFixture::read(settings), QByteArray("UserAgent=mine\r\n"));
    EXPECT_EQ(
        WindowFixture::read(fx.appFile(QStringLiteral("Tenaxo.scr"))), QByteArray("tenaxoscript:\r\nendscript!\r\n"));
    EXPECT_TRUE(w->search.scriptFound()) << "the search itself goes on to the end";
}

// A page read for the search is refused beyond the page limit: nothing of it
// streams into the program folder.
TEST_F(Discovery, APageBeyondTheLimitIsRefused)
{
    // One page announces a terabyte but sends about 1000 bytes; the other sends 17 MiB with no
    // size given.
    srv.route("/endless.htm", [](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = "<html>" + std::string(1000, ' ');
        r.contentLengthValue = 1000000000000LL; // a terabyte announced
        return r;
    });
    srv.route("/big.htm", [](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = std::string(17 * 1024 * 1024, 'x'); // no size announced
        r.contentLength = false;
        return r;
    });
    for (const char* page : { "/endless.htm", "/big.htm" }) {
        pageSearch(page);
        // redirect.htm is where ExtractPageScript looks for the page; it must not exist after
        // either page.
        EXPECT_FALSE(QFileInfo::exists(fx.appFile(QStringLiteral("redirect.htm")))) << page;
        // Sums every file in the program folder, hidden ones included; staying under 1 MiB shows
        // that neither page was written there.
        qint64 total = 0;
        for (const QFileInfo& fi : QDir(fx.appDir).entryInfoList(QDir::Files | QDir::Hidden))
            total += fi.size();
        EXPECT_LT(total, 1024 * 1024) << page;
    }
}
