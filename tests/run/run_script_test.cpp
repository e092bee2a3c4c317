// The script runner on the real window: the start of a run, the security
// questions, the walk's errors and the end of the walk.
#include "loopback_server.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <atomic>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

using tnxtest::Online;

// These are the titles of the box shown at the start of every attended run and of each Yes/No
// question about Microsoft or AOL sites.
const QString kAdvice = QStringLiteral("Security Advice");
const QString kCheck = QStringLiteral("Security Check");

// A window that has passed a Launch's folder step, ready for RunScript.
Tenaxo& ready(WindowFixture& f, const Online& net, const QByteArray& script, const QString& commandLine = QString())
{
    // A non-empty command line makes the run unattended, as the tests that pass one show.
    Tenaxo& w = f.start(net.probe(), commandLine);
    w.page.dropPendingPass();
    // With the script menu marked as opened, the end of the walk returns instead of ending the
    // program.
    w.run.setScriptMenuOpened(true);
    // The save and target folders use C:\DownTnxo\, which the fixture resolves inside its own
    // folder; mkpath creates that folder so the run finds it.
    w.run.setSaveDir(QStringLiteral("C:\\DownTnxo\\"));
    w.run.setTargetDir(w.run.saveDir());
    QDir().mkpath(f.cFile(QStringLiteral("DownTnxo")));
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), script);
    // Boxes from start-up are dropped so that each test sees only those of its own run.
    f.dialogs.clear();
    return w;
}

} // namespace

TEST(RunScript, SecurityQuestionsFollowTheWordsOfTheScript)
{
    struct Case {
        const char* name;
        QByteArray script;
        QList<Answer> answers; // for the questions, in order
        QStringList firstLines; // first line of each Security Check box
        // These are the expected values of the two flags after the run.
        bool microsoft, aol;
    };
    const QString ms = QStringLiteral("I notice that Microsoft is on your site list.");
    const QString aol = QStringLiteral("I notice that AOL is on your site list.");
    // "msn" or "microsoft" raise the Microsoft question, and "aol" or "netscape" raise the AOL
    // one. Only Yes turns a flag on, and a script with both asks about Microsoft first.
    const QList<Case> cases = {
        { "no such words", "tenaxoscript:\r\nsite:\r\nhttp://example.org/\r\nendscript!\r\n", {}, {}, false, false },
        { "msn, Yes", "tenaxoscript:\r\nsite:\r\nhttp://www.msn.com/\r\n", { Answer::Yes }, { ms }, true, false },
        { "microsoft, No", "tenaxoscript:\r\nsite:\r\nhttp://download.microsoft.com/\r\n", { Answer::No }, { ms },
            false, false },
        { "aol, Yes", "tenaxoscript:\r\nsite:\r\nhttp://aol.com/\r\n", { Answer::Yes }, { aol }, false, true },
        { "netscape, No", "tenaxoscript:\r\nfile:\r\nhttp://netscape.net/x.zip\r\n", { Answer::No }, { aol }, false,
            false },
        { "both, Yes and Yes", "tenaxoscript:\r\nsite:\r\nhttp://msn.com/\r\nsite:\r\nhttp://aol.com/\r\n",
            { Answer::Yes, Answer::Yes }, { ms, aol }, true, true },
        // The test is on the lines joined with nothing between them, and on
        // the words as written.
        { "word across a line end", "tenaxoscript:\r\nfile: ms\r\nn\r\n", { Answer::Yes }, { ms }, true, false },
        { "capitals do not count", "tenaxoscript:\r\nsite:\r\nhttp://MSN.COM/Microsoft/AOL\r\n", {}, {}, false, false },
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        w.run.setOnline(false); // the walk itself is not the point here
        f.dialogs.answer(Answer::OK); // the advice comes first
        // Queued answers are used in order, one per box.
        for (Answer a : c.answers)
            f.dialogs.answer(a);
        w.RunScript();
        const auto& boxes = f.dialogs.boxes();
        ASSERT_GE(boxes.size(), 1) << c.name;
        EXPECT_EQ(boxes[0].title, kAdvice) << c.name;
        // The advice text is the same for every script, whether it holds the words or not.
        EXPECT_EQ(boxes[0].lines,
            QStringList({ QStringLiteral("Your browser will display the site you're downloading from."), QString(),
                QStringLiteral("If you will be leaving it unattended, then please turn off"),
                QStringLiteral("java and javascript if you are concerned about privacy.") }))
            << c.name;
        QStringList firsts;
        // Every box after the advice is a ten-line Yes/No question, and only its first line tells
        // which sites it is about.
        for (int i = 1; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, kCheck) << c.name;
            EXPECT_EQ(boxes[i].buttons, Buttons::YesNo) << c.name;
            EXPECT_EQ(boxes[i].lines.size(), 10) << c.name;
            EXPECT_EQ(boxes[i].lines.last(), QStringLiteral("(You can still download even if you say no.)")) << c.name;
            firsts << boxes[i].lines.value(0);
        }
        EXPECT_EQ(firsts, c.firstLines) << c.name;
        EXPECT_EQ(w.run.microsoftSitesAllowed(), c.microsoft) << c.name;
        EXPECT_EQ(w.run.aolSitesAllowed(), c.aol) << c.name;
    }
}

TEST(RunScript, AnswersOnlyEverTurnTheirFlagsOnAndUnattendedRunsAskNothing)
{
    Online net;
    {
        WindowFixture f;
        // Yes on the first run sets the Microsoft flag.
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://msn.com/\r\n");
        w.run.setOnline(false);
        f.dialogs.answer(Answer::OK);
        f.dialogs.answer(Answer::Yes);
        w.RunScript();
        ASSERT_TRUE(w.run.microsoftSitesAllowed());
        // Asked again on the next run; No leaves the earlier Yes.
        f.dialogs.clear();
        f.dialogs.answer(Answer::OK);
        f.dialogs.answer(Answer::No);
        w.RunScript();
        EXPECT_EQ(f.dialogs.titles(), QStringList({ kAdvice, kCheck }));
        EXPECT_TRUE(w.run.microsoftSitesAllowed());
    }
    {
        WindowFixture f;
        // A command line makes the run unattended. The script names both msn and aol, yet no box
        // appears and neither flag is set.
        Tenaxo& w
            = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://msn.com/aol\r\n", net.probe() + QStringLiteral("p.htm"));
        w.RunScript();
        EXPECT_TRUE(f.dialogs.boxes().isEmpty());
        EXPECT_FALSE(w.run.microsoftSitesAllowed() || w.run.aolSitesAllowed());
        // The end of a command-line run ends the program.
        EXPECT_EQ(f.endCalls, 1);
        // Running.flg is gone once the run has ended the program.
        EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
    }
}

TEST(RunScript, StartOfARun)
{
    Online net;
    WindowFixture f;
    // The script's one site is on port 1 of the loopback address. Only the reading of that site is
    // checked here, not a visit to it.
    Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:1/\r\nendscript!\r\n");
    const QString log = f.cFile(QStringLiteral("DownTnxo/Error.bad"));
    WindowFixture::write(log, "Failed to Correctly Download http://old\r\n");
    // These three are set so that the started run below can be seen to clear them.
    w.run.setLinkScriptNeeded(true);
    w.search.begin();
    w.run.setConnectCheck(true);

    // A stop before the run begins: loginPending is set, and the log stays,
    // since it holds the cancel line of the stop.
    w.run.setStopRequested(true);
    w.run.setLoginPending(false);
    w.RunScript();
    EXPECT_EQ(WindowFixture::read(log), QByteArray("Failed to Correctly Download http://old\r\n"));
    EXPECT_TRUE(w.run.loginPending());
    EXPECT_FALSE(w.run.scriptRunning());
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
    EXPECT_TRUE(w.run.linkScriptNeeded());
    EXPECT_TRUE(w.run.currentSite().isEmpty());

    w.run.setStopRequested(false);
    // With no stop, the run shows only the advice box and reads the site. It returns with
    // scriptRunning false and the site visit still pending.
    w.RunScript();
    EXPECT_EQ(f.dialogs.titles(), QStringList { kAdvice });
    EXPECT_FALSE(w.run.linkScriptNeeded());
    EXPECT_FALSE(w.search.searchActive());
    EXPECT_FALSE(w.run.connectCheck());
    EXPECT_FALSE(w.run.scriptRunning());
    EXPECT_EQ(w.Caption(), QStringLiteral("Running Script..."));
    EXPECT_EQ(w.run.currentSite(), QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_TRUE(w.run.siteVisitPending());
    EXPECT_TRUE(w.isVisible());
}

TEST(RunScript, WhatTheWalkReads)
{
    struct Case {
        const char* name;
        QByteArray script;
        QString currentSite; // after the walk
        qint64 size;
    };
    // Keywords must be alone on their line but match in any case, and the value is the whole next
    // line, even when that line is a keyword. "*12.5" gives size 12 and leaves the space before
    // the star in the site. Without a start keyword, or with the end keyword first, nothing is
    // read. Nothing after "endscript!" counts, and the later site entry wins; that entry has no
    // size, so the size is 0.
    const QList<Case> cases = {
        { "no start keyword", "site:\r\nhttp://a/\r\n", QString(), 0 },
        { "end keyword before the start", "endscript!\r\ntenaxoscript:\r\nsite:\r\nhttp://a/\r\n", QString(), 0 },
        { "keywords with spaces are no keywords", "tenaxoscript:\r\n site:\r\nhttp://a/\r\nsite: \r\nhttp://b/\r\n",
            QString(), 0 },
        { "keyword and value on one line", "tenaxoscript:\r\nsite: http://a/\r\n", QString(), 0 },
        { "keywords in any case", "TenaxoScript:\r\nSITE:\r\nhttp://a/ *12.5\r\n", QStringLiteral("http://a/ "), 12 },
        { "value line read whatever it holds", "tenaxoscript:\r\nsite:\r\nendscript!\r\nsite:\r\nhttp://b/\r\n",
            QStringLiteral("http://b/"), 0 },
        { "last entry wins",
            "tenaxoscript:\r\nsite:\r\nhttp://a/>x*7\r\nsite:\r\nhttp://b/\r\nendscript!\r\nsite:\r\nhttp://c/\r\n",
            QStringLiteral("http://b/"), 0 },
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        w.RunScript();
        EXPECT_EQ(w.run.currentSite(), c.currentSite) << c.name;
        EXPECT_EQ(w.run.scriptFileSize(), c.size) << c.name;
        EXPECT_EQ(f.dialogs.titles(), QStringList { kAdvice }) << c.name << ": nothing else is said";
    }
}

TEST(RunScript, ErrorsInTheWalkGoToTheCaller)
{
    // (A keyword written as the last line is followed by the empty line the
    // normaliser adds, so it reads an empty value rather than failing.)
    struct Case {
        const char* name;
        QByteArray script;
        int number;
    };
    // Each case gives the number the thrown RunError must carry: 5 for "ftpfile.zip" as a file
    // value, and 6 for a size of twenty digits.
    const QList<Case> cases = {
        { "absolute address without a slash", "tenaxoscript:\r\nfile:\r\nftpfile.zip\r\n", 5 },
        // Sizes are 64-bit; beyond that the number overflows.
        { "size too large", "tenaxoscript:\r\nfile:\r\nhttp://a/b.zip*99999999999999999999\r\n", 6 },
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        // RunScript lets the RunError out to its caller, so a normal return fails the case.
        try {
            w.RunScript();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number, c.number) << c.name;
        }
        // Even after the throw, the run is no longer marked as running.
        EXPECT_FALSE(w.run.scriptRunning()) << c.name;
        // The script can be opened and replaced at once.
        QFile again(f.appFile(QStringLiteral("Tenaxo.scr")));
        EXPECT_TRUE(again.open(QIODevice::ReadWrite)) << c.name;
    }
}

TEST(RunScript, EndOfTheWalk)
{
    Online net;
    {
        // Something was fetched since start-up, from the script menu: just returns.
        WindowFixture f;
        // A script with only its start and end keywords gives an empty walk. With the menu opened
        // in ready, the end of the walk returns with no exit and no box after the advice.
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nendscript!\r\n");
        w.run.setFileFetched(true);
        w.RunScript();
        EXPECT_EQ(f.dialogs.titles(), QStringList { kAdvice });
        EXPECT_EQ(f.endCalls, 0);
        EXPECT_FALSE(w.run.scriptRunning());
    }
    {
        // Not started from the script menu: the run ends with Exit (silent
        // here, as this run attempted no transfer).
        WindowFixture f;
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nendscript!\r\n");
        w.run.setFileFetched(true);
        // launchedOnline, with the menu not opened, takes the exit path: the program is ended once
        // and Running.flg is removed.
        w.run.setLaunchedOnline(true);
        w.run.setScriptMenuOpened(false);
        w.RunScript();
        EXPECT_EQ(f.endCalls, 1);
        EXPECT_EQ(f.dialogs.titles(), QStringList { kAdvice });
        EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
    }
}
// ---- whole runs through Launch, against a loopback web site ----------------

namespace {

// Two sites on one loopback server, the probe at "/".
struct Web {
    // This is a loopback HTTP server; paths it does not serve are answered by the fallback below.
    tnxtest::LoopbackServer server;
    std::atomic<bool> lost { false }; // the connection is gone: every request is reset
    std::string base;

    Web()
    {
        // base drops the trailing slash of the server's root address, so url("/s1/") gives base +
        // "/s1/" with no double slash.
        base = server.url("");
        if (!base.empty() && base.back() == '/')
            base.pop_back();
        server.fallback([this](const tnxtest::Request& r, int) {
            tnxtest::Response resp;
            // Once lost is set, every request, site pages included, is reset before any answer.
            if (lost) {
                resp.resetBeforeResponse = true;
                return resp;
            }
            // Only these three paths are site pages, and "/s2" has no trailing slash. Any other
            // path that is not served gets a 404 with an HTML body.
            if (r.path == "/" || r.path == "/s1/" || r.path == "/s2") {
                resp.body = "<html>site</html>";
                resp.headers.push_back({ "Content-Type", "text/html" });
                return resp;
            }
            resp.status = 404;
            resp.reason = "Not Found";
            resp.body = "<html>not here</html>";
            return resp;
        });
    }
    QString probe() const { return QString::fromStdString(base + "/"); }
    QByteArray url(const std::string& path) const { return QByteArray::fromStdString(base + path); }
    // This returns the paths of all logged requests other than the site pages, in the order the
    // server logged them.
    std::vector<std::string> fileRequests() const
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.path != "/" && r.path != "/s1/" && r.path != "/s2")
                out.push_back(r.path);
        return out;
    }
    // This returns the Referer header of the first logged request for path, or a marker when the
    // path was never requested.
    std::string refererOf(const std::string& path) const
    {
        for (const auto& r : server.requests())
            if (r.path == path)
                return r.header("referer");
        return "<not requested>";
    }
};

// Launches the script with the folder C:\DownTnxo confirmed.
void launch(WindowFixture& f, Tenaxo& w)
{
    // The folder box gets C:\DownTnxo and the confirmation gets Yes. These answers are queued
    // before the click, which returns only once the run is over; events are processed meanwhile,
    // as the poll timer of RunInterrupted relies on.
    w.run.setScriptMenuOpened(true);
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
}

QStringList folderEntries(const WindowFixture& f)
{
    // Files only, hidden ones too, are sorted by name, so any temporary or partial file left by a
    // run would show.
    return QDir(f.cFile(QStringLiteral("DownTnxo"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(RunEndToEnd, TwoSitesWithRelativeAndAbsoluteEntries)
{
    Web web;
    // The b.bin body is 2048 bytes, matching the size the script gives it.
    const std::string a(3000, 'a'), b(2048, 'b'), c(5000, 'c');
    web.server.serve("/s1/a.zip", a);
    web.server.serve("/s1/sub/b.bin", b);
    web.server.serve("/other/c.zip", c);
    web.server.serve("/s2/d.dat", "dddd");
    WindowFixture f;
    Tenaxo& w = f.start(web.probe());
    // A relative value is appended to the current site with a slash, so "d.dat" under site base/s2
    // is requested as /s2/d.dat. An absolute value is used as it stands, and ">mine.zip" names the
    // local file. The line before the start keyword and the entry after "endscript!" are never
    // read.
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "Lines before the start keyword are skipped\r\ntenaxoscript:\r\n"
        "site:\r\n"
            + web.url("/s1/")
            + "\r\n"
              "file:\r\na.zip\r\n"
              "file:\r\nsub/b.bin*2048\r\n"
              "site:\r\n"
            + web.url("/s2")
            + "\r\n"
              "file:\r\n"
            + web.url("/other/c.zip")
            + ">mine.zip\r\n"
              "file:\r\nd.dat>renamed.dat*4\r\n"
              "endscript!\r\nfile:\r\n"
            + web.url("/never.zip") + "\r\n");
    launch(f, w);

    EXPECT_EQ(folderEntries(f),
        QStringList({ QStringLiteral("a.zip"), QStringLiteral("b.bin"), QStringLiteral("mine.zip"),
            QStringLiteral("renamed.dat") }));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/a.zip"))), QByteArray::fromStdString(a));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/b.bin"))), QByteArray::fromStdString(b));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/mine.zip"))), QByteArray::fromStdString(c));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/renamed.dat"))), QByteArray("dddd"));
    // Requests come in script order, one per file.
    EXPECT_EQ(
        web.fileRequests(), std::vector<std::string>({ "/s1/a.zip", "/s1/sub/b.bin", "/other/c.zip", "/s2/d.dat" }));
    // Each file is requested with the current site as its Referer, the absolute c.zip included.
    EXPECT_EQ(web.refererOf("/s1/a.zip"), web.base + "/s1/");
    EXPECT_EQ(web.refererOf("/s1/sub/b.bin"), web.base + "/s1/");
    EXPECT_EQ(web.refererOf("/other/c.zip"), web.base + "/s2");
    EXPECT_EQ(web.refererOf("/s2/d.dat"), web.base + "/s2");
    EXPECT_GE(web.server.hits("/s1/"), 1) << "the first site was visited";
    EXPECT_GE(web.server.hits("/s2"), 1) << "the second site was visited";

    // The boxes are the folder box, its confirmation, the advice and a final box titled Tenaxo. No
    // security question appears, as the loopback addresses hold none of the words.
    EXPECT_EQ(f.dialogs.titles(),
        QStringList({ QStringLiteral("Please enter a new or existing folder"), QStringLiteral("Confirm Save directory"),
            kAdvice, QStringLiteral("Tenaxo") }));
    EXPECT_EQ(f.dialogs.boxes().last().lines, QStringList { QStringLiteral("Your script is done") });
    // After the run the window is back in its main mode with an empty text box.
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
    EXPECT_TRUE(w.BoxText().isEmpty());
    EXPECT_TRUE(w.run.fileFetched());
    EXPECT_FALSE(w.run.scriptRunning());

    // A second run finds every file present and fetches nothing.
    web.server.clearLog();
    // Every file already lies in the folder, so the second run requests none.
    launch(f, w);
    EXPECT_TRUE(web.fileRequests().empty());
    EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("Your script is done")));

    // Exit after a good run.
    f.dialogs.clear();
    w.cmdQuit->click();
    EXPECT_TRUE(f.dialogs.titles().isEmpty()) << "every file was present: loginPending keeps Exit silent";
    EXPECT_EQ(f.endCalls, 1);
}

TEST(RunEndToEnd, ExitAfterAGoodRunInvitesToPickUpTheRest)
{
    Web web;
    web.server.serve("/s1/a.zip", std::string(1000, 'a'));
    WindowFixture f;
    Tenaxo& w = f.start(web.probe());
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + web.url("/s1/") + "\r\nfile:\r\na.zip\r\n");
    // Unlike the second run of the test above, this Launch transferred a file, so Exit has
    // something to say.
    launch(f, w);
    ASSERT_TRUE(w.run.fileFetched());
    f.dialogs.clear();
    w.cmdQuit->click();
    // Exactly one box, the invitation to run again, appears before the program ends.
    EXPECT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_TRUE(
        f.dialogs.sawText(QStringLiteral("You can run Tenaxo again to pick up whatever files you may have missed.")));
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
}

// A window run that leaves files behind says so after "Your script is done":
// how many, where the log is, and a way into the download folder.
TEST(RunEndToEnd, FilesThatFailAreLoggedCountedAndTheFolderOffered)
{
    Web web;
    web.server.serve("/s1/a.zip", std::string(1000, 'a'));
    WindowFixture f(200.0);
    Tenaxo& w = f.start(web.probe());
    // gone.zip and lost/b.bin are not served, so both get the fallback's 404; a.zip between them
    // is still fetched.
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + web.url("/s1/") + "\r\nfile:\r\ngone.zip\r\nfile:\r\na.zip\r\n"
            + "file:\r\nlost/b.bin\r\n");
    w.run.setScriptMenuOpened(true);
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    for (Answer a : { Answer::Yes, Answer::OK, Answer::OK, Answer::Yes }) // confirm, advice, done, open folder
        f.dialogs.answer(a);
    w.cmdLaunch->click();

    const QString down = f.cFile(QStringLiteral("DownTnxo"));
    EXPECT_EQ(folderEntries(f), QStringList({ QStringLiteral("Error.bad"), QStringLiteral("a.zip") }));
    // Each failure is logged on its own CR LF line, in script order, with the full address and
    // relative entries resolved against the site.
    EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/Error.bad")),
        "Failed to Correctly Download " + web.url("/s1/gone.zip") + "\r\nFailed to Correctly Download "
            + web.url("/s1/lost/b.bin") + "\r\n");
    const auto& boxes = f.dialogs.boxes();
    ASSERT_GE(boxes.size(), 2);
    EXPECT_EQ(boxes[boxes.size() - 2].lines, QStringList { QStringLiteral("Your script is done") });
    const auto& report = boxes.last();
    // The report offers to open the folder, and its first line counts the failures, using the
    // plural for two.
    EXPECT_EQ(report.buttons, Buttons::OpenFolderClose);
    EXPECT_EQ(report.lines.value(0), QStringLiteral("2 files could not be fetched."));
    EXPECT_TRUE(report.lines.contains(down + QStringLiteral("/Error.bad"))) << qPrintable(report.text());
    // The site was shown once for the two hard files; then Yes opened the folder.
    ASSERT_EQ(f.shell.opened.size(), 2) << qPrintable(f.shell.opened.join(QLatin1Char(' ')));
    EXPECT_EQ(f.shell.opened[0], QString::fromUtf8(web.url("/s1/")));
    // The second opened path is the download folder itself, compared after resolving links on both
    // sides.
    EXPECT_TRUE(QFileInfo(f.shell.opened[1]).isDir()) << qPrintable(f.shell.opened[1]);
    EXPECT_EQ(QFileInfo(f.shell.opened[1]).canonicalFilePath(), QFileInfo(down).canonicalFilePath());
    EXPECT_EQ(w.mode.current(), WindowMode::Main);

    // The next run that fetches the rest is a plain success again.
    web.server.serve("/s1/gone.zip", std::string(10, 'g'));
    web.server.serve("/s1/lost/b.bin", std::string(10, 'b'));
    launch(f, w);
    EXPECT_EQ(f.dialogs.boxes().last().lines, QStringList { QStringLiteral("Your script is done") });
    // Once nothing fails, no Error.bad is left over from the earlier run.
    EXPECT_FALSE(WindowFixture::exists(down + QStringLiteral("/Error.bad")));
}

// A window page run (Launch while the page mode holds) has no "done" box of
// its own; files it left behind still get theirs.
TEST(RunEndToEnd, APageRunInTheWindowReportsItsFailedFilesToo)
{
    Web web;
    WindowFixture f(200.0);
    Tenaxo& w = f.start(web.probe());
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + web.url("/s1/") + "\r\nfile:\r\ngone.zip\r\n");
    // This Launch runs in page mode, which has no done box of its own but still reports failures.
    w.page.setPageMode(true);
    launch(f, w); // No at the report: the folder stays closed
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/Error.bad"))),
        "Failed to Correctly Download " + web.url("/s1/gone.zip") + "\r\n");
    // With one failure the count is singular.
    EXPECT_EQ(f.dialogs.boxes().last().lines.value(0), QStringLiteral("1 file could not be fetched."));
    EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("Your script is done")));
    // The site is shown, but the folder is not opened.
    EXPECT_EQ(f.shell.opened, QStringList { QString::fromUtf8(web.url("/s1/")) }) << "the site, not the folder";
}

// Stop The Run or Exit while the second file trickles in.
class RunInterrupted : public ::testing::TestWithParam<bool> { };

TEST_P(RunInterrupted, LeavesNoPartialFileAndEndsAsTheCommandSays)
{
    // false runs Stop The Run, and true runs Exit.
    const bool viaExit = GetParam();
    Web web;
    web.server.serve("/s1/a.zip", std::string(1000, 'a'));
    tnxtest::Response slow;
    // A 300000-byte body trickled with trickleMs 40 keeps big.zip in transfer long enough for the
    // poll to act.
    slow.body = std::string(300000, 'x');
    slow.trickleMs = 40;
    // The route hands out a copy of slow for each request.
    web.server.route("/s1/big.zip", [&](const tnxtest::Request&, int) { return slow; });
    WindowFixture f;
    Tenaxo& w = f.start(web.probe());
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + web.url("/s1/")
            + "\r\nfile:\r\na.zip\r\nfile:\r\nbig.zip\r\n"
              "file:\r\nafter.zip\r\n");
    bool clicked = false;
    QTimer poll;
    // The poll acts once, as soon as bytes of big.zip have arrived, so the command lands in the
    // middle of that file after a.zip is complete.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clicked || w.transfer.bytesSoFar() <= 0 || !w.transfer.localFilePath().contains(QLatin1String("big.zip")))
            return;
        clicked = true;
        if (viaExit)
            w.cmdQuit->click();
        else
            w.cmdStopTheRun->click();
    });
    // The timer is started before launch so it can fire while the run is under way.
    poll.start(5);
    launch(f, w);
    poll.stop();
    // Without the click, none of the checks below would test an interruption.
    ASSERT_TRUE(clicked);

    EXPECT_EQ(folderEntries(f), QStringList { QStringLiteral("a.zip") }) << "no partial file, under any name";
    EXPECT_EQ(web.server.hits("/s1/after.zip"), 0) << "the walk did not go on";
    // An interruption is not reported as a failure to reach the site.
    EXPECT_FALSE(f.dialogs.titles().contains(QStringLiteral("Can't log onto site.")));
    // Both commands show the invitation to pick up missing files.
    EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("pick up whatever files")));
    if (viaExit) {
        // Nothing runs after Exit.
        EXPECT_EQ(f.endCalls, 1);
        EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("Your script is done")));
    } else {
        // The stopped run returns to Launch, which ends it as every plain
        // run ends: the stop's message, then "Your script is done" and an
        // empty text box.
        EXPECT_EQ(f.endCalls, 0);
        EXPECT_FALSE(w.run.scriptRunning());
        EXPECT_EQ(w.mode.current(), WindowMode::Main);
        ASSERT_GE(f.dialogs.boxes().size(), 2);
        EXPECT_EQ(f.dialogs.boxes().last().lines, QStringList { QStringLiteral("Your script is done") });
        EXPECT_TRUE(f.dialogs.boxes()
                        .at(f.dialogs.boxes().size() - 2)
                        .text()
                        .contains(QLatin1String("pick up whatever files")));
        EXPECT_TRUE(w.BoxText().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(StopOrExit, RunInterrupted, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Exit" : "StopTheRun"; });

TEST(RunEndToEnd, LostConnectionEndsTheWalk)
{
    Web web;
    web.server.route("/s1/a.zip", [&](const tnxtest::Request&, int) {
        web.lost = true; // the line drops: this and every later request fails
        tnxtest::Response r;
        r.resetBeforeResponse = true;
        // The first file request is reset, and so is every later one, site pages included.
        return r;
    });
    web.server.serve("/s1/b.zip", "never");
    WindowFixture f;
    Tenaxo& w = f.start(web.probe());
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + web.url("/s1/") + "\r\nfile:\r\na.zip\r\nfile:\r\nb.zip\r\n");
    launch(f, w);
    // The lost connection leaves the run marked offline.
    EXPECT_FALSE(w.run.online());
    EXPECT_EQ(web.server.hits("/s1/b.zip"), 0) << "the walk ended at the lost connection";
    EXPECT_TRUE(folderEntries(f).isEmpty());
    // The failure is reported in a box titled "Can't log onto site.", no file is left behind, and
    // the window stays shown in its main mode.
    EXPECT_TRUE(f.dialogs.titles().contains(QStringLiteral("Can't log onto site.")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.mode.current(), WindowMode::Main);

    // Exit after a Launch that fetched nothing.
    f.dialogs.clear();
    w.cmdQuit->click();
    // Exit after a Launch that fetched nothing shows a single box of its own.
    EXPECT_EQ(f.dialogs.titles(), QStringList { QStringLiteral("(didn't get anything)") });
    EXPECT_EQ(f.endCalls, 1);
}

TEST(RunEndToEnd, ScriptWithoutItsStartKeywordFetchesNothing)
{
    Web web;
    web.server.serve("/s1/a.zip", "aaaa");
    WindowFixture f;
    Tenaxo& w = f.start(web.probe());
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "site:\r\n" + web.url("/s1/") + "\r\nfile:\r\na.zip\r\nfile:\r\n" + web.url("/s1/a.zip") + "\r\n");
    launch(f, w);
    EXPECT_TRUE(web.fileRequests().empty());
    EXPECT_EQ(web.server.hits("/s1/"), 0) << "no site visit either";
    EXPECT_TRUE(folderEntries(f).isEmpty());
    // A script without its start keyword is not treated as a failed login.
    EXPECT_FALSE(f.dialogs.titles().contains(QStringLiteral("Can't log onto site.")));
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
}

TEST(RunScript, AHugeValueOfAnUnattendedRunIsLoggedAndTheWalkGoesOn)
{
    // A page's script may hold anything; a value no address could be is
    // refused before it is copied about, and the next entry still counts.
    Online net;
    WindowFixture f;
    // This address is over 200 KiB long, and the run is unattended because a command line is
    // given.
    const QByteArray huge = "http://x.invalid/" + QByteArray(200 * 1024, 'a');
    Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\n" + huge + "\r\nsite:\r\nhttp://b.invalid/\r\nendscript!\r\n",
        net.probe() + QStringLiteral("p.htm"));
    w.RunScript();
    // The huge site entry is skipped, and the next one becomes the current site.
    EXPECT_EQ(w.run.currentSite(), QStringLiteral("http://b.invalid/"));
    const QByteArray log = WindowFixture::read(f.cFile(QStringLiteral("DownTnxo/Error.bad")));
    // The log line names the refusal and quotes only the start of the value; the whole log stays
    // under 400 bytes, so the value is never written in full.
    EXPECT_TRUE(log.startsWith("Script entry not run (Invalid procedure call or argument: the value is too long): "
                               "http://x.invalid/aaa"))
        << log.left(200).toStdString();
    EXPECT_LT(log.size(), 400);
    // The unattended run still ends the program when it is done.
    EXPECT_EQ(f.endCalls, 1);
}

TEST(RunScript, SecurityWordsAcrossManyShortLinesAreFound)
{
    // The words are looked for in the lines joined with nothing between
    // them, also when they run across several lines.
    Online net;
    WindowFixture f;
    // Joined with nothing between them, the lines "file: ne", "t", "s" and "cape" spell netscape.
    Tenaxo& w = ready(f, net, "tenaxoscript:\r\nfile: ne\r\nt\r\ns\r\ncape\r\n");
    w.run.setOnline(false);
    f.dialogs.answer(Answer::OK);
    f.dialogs.answer(Answer::Yes);
    w.RunScript();
    // Only the advice and one AOL question appear, and Yes turns the AOL flag on.
    EXPECT_EQ(f.dialogs.titles(), QStringList({ kAdvice, kCheck }));
    EXPECT_TRUE(w.run.aolSitesAllowed());
}
