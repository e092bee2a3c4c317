// The script runner on the real window: the start of a run, the security
// questions, the walk's errors and the end of the walk.
#include "loopback_server.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <atomic>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

struct Online {
    tnxtest::LoopbackServer server;
    Online() { server.serve("/", "<html>probe</html>", "text/html"); }
    QString probe() const { return QString::fromStdString(server.url("/")); }
};

const QString kAdvice = QStringLiteral("Security Advice");
const QString kCheck = QStringLiteral("Security Check");

// A window that has passed a Launch's folder step, ready for RunScript.
Tenaxo& ready(WindowFixture& f, const Online& net, const QByteArray& script, const QString& commandLine = QString())
{
    Tenaxo& w = f.start(net.probe(), commandLine);
    w.page.thisSitePending = false;
    w.run.scriptMenuOpened = true;
    w.run.saveDir = QStringLiteral("C:\\DownTnxo\\");
    w.run.targetDir = w.run.saveDir;
    QDir().mkpath(f.cFile(QStringLiteral("DownTnxo")));
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), script);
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
        bool microsoft, aol;
    };
    const QString ms = QStringLiteral("I notice that Microsoft is on your site list.");
    const QString aol = QStringLiteral("I notice that AOL is on your site list.");
    const QList<Case> cases = {
        {"no such words", "tenaxoscript:\r\nsite:\r\nhttp://example.org/\r\nendscript!\r\n", {}, {}, false, false},
        {"msn, Yes", "tenaxoscript:\r\nsite:\r\nhttp://www.msn.com/\r\n", {Answer::Yes}, {ms}, true, false},
        {"microsoft, No", "tenaxoscript:\r\nsite:\r\nhttp://download.microsoft.com/\r\n", {Answer::No}, {ms}, false, false},
        {"aol, Yes", "tenaxoscript:\r\nsite:\r\nhttp://aol.com/\r\n", {Answer::Yes}, {aol}, false, true},
        {"netscape, No", "tenaxoscript:\r\nfile:\r\nhttp://netscape.net/x.zip\r\n", {Answer::No}, {aol}, false, false},
        {"both, Yes and Yes", "tenaxoscript:\r\nsite:\r\nhttp://msn.com/\r\nsite:\r\nhttp://aol.com/\r\n",
         {Answer::Yes, Answer::Yes}, {ms, aol}, true, true},
        // The test is on the lines joined with nothing between them, and on
        // the words as written.
        {"word across a line end", "tenaxoscript:\r\nfile: ms\r\nn\r\n", {Answer::Yes}, {ms}, true, false},
        {"capitals do not count", "tenaxoscript:\r\nsite:\r\nhttp://MSN.COM/Microsoft/AOL\r\n", {}, {}, false, false},
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        w.run.online = false; // the walk itself is not the point here
        f.dialogs.answer(Answer::OK); // the advice comes first
        for (Answer a : c.answers)
            f.dialogs.answer(a);
        w.RunScript();
        const auto& boxes = f.dialogs.boxes();
        ASSERT_GE(boxes.size(), 1) << c.name;
        EXPECT_EQ(boxes[0].title, kAdvice) << c.name;
        EXPECT_EQ(boxes[0].lines,
                  QStringList({QStringLiteral("Your browser will display the site you're downloading from."), QString(),
                               QStringLiteral("If you will be leaving it unattended, then please turn off"),
                               QStringLiteral("java and javascript if you are concerned about privacy.")}))
            << c.name;
        QStringList firsts;
        for (int i = 1; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, kCheck) << c.name;
            EXPECT_EQ(boxes[i].buttons, Buttons::YesNo) << c.name;
            EXPECT_EQ(boxes[i].lines.size(), 10) << c.name;
            EXPECT_EQ(boxes[i].lines.last(), QStringLiteral("(You can still download even if you say no.)")) << c.name;
            firsts << boxes[i].lines.value(0);
        }
        EXPECT_EQ(firsts, c.firstLines) << c.name;
        EXPECT_EQ(w.run.microsoftSitesAllowed, c.microsoft) << c.name;
        EXPECT_EQ(w.run.aolSitesAllowed, c.aol) << c.name;
    }
}

TEST(RunScript, AnswersOnlyEverTurnTheirFlagsOnAndUnattendedRunsAskNothing)
{
    Online net;
    {
        WindowFixture f;
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://msn.com/\r\n");
        w.run.online = false;
        f.dialogs.answer(Answer::OK);
        f.dialogs.answer(Answer::Yes);
        w.RunScript();
        ASSERT_TRUE(w.run.microsoftSitesAllowed);
        // Asked again on the next run; No leaves the earlier Yes.
        f.dialogs.clear();
        f.dialogs.answer(Answer::OK);
        f.dialogs.answer(Answer::No);
        w.RunScript();
        EXPECT_EQ(f.dialogs.titles(), QStringList({kAdvice, kCheck}));
        EXPECT_TRUE(w.run.microsoftSitesAllowed);
    }
    {
        WindowFixture f;
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://msn.com/aol\r\n", net.probe() + QStringLiteral("p.htm"));
        w.RunScript();
        EXPECT_TRUE(f.dialogs.boxes().isEmpty());
        EXPECT_FALSE(w.run.microsoftSitesAllowed || w.run.aolSitesAllowed);
        // The end of a command-line run ends the program.
        EXPECT_EQ(f.endCalls, 1);
        EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
    }
}

TEST(RunScript, StartOfARun)
{
    Online net;
    WindowFixture f;
    Tenaxo& w = ready(f, net, "tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:1/\r\nendscript!\r\n");
    const QString log = f.cFile(QStringLiteral("DownTnxo/Error.bad"));
    WindowFixture::write(log, "Failed to Correctly Download http://old\r\n");
    w.run.linkScriptNeeded = true;
    w.search.searchActive = true;
    w.run.connectCheck = true;

    // A stop before the run begins: only the log goes and loginPending is set.
    w.run.stopRequested = true;
    w.run.loginPending = false;
    w.RunScript();
    EXPECT_FALSE(WindowFixture::exists(log));
    EXPECT_TRUE(w.run.loginPending);
    EXPECT_FALSE(w.run.scriptRunning);
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
    EXPECT_TRUE(w.run.linkScriptNeeded);
    EXPECT_TRUE(w.run.currentSite.isEmpty());

    w.run.stopRequested = false;
    w.RunScript();
    EXPECT_EQ(f.dialogs.titles(), QStringList{kAdvice});
    EXPECT_FALSE(w.run.linkScriptNeeded);
    EXPECT_FALSE(w.search.searchActive);
    EXPECT_FALSE(w.run.connectCheck);
    EXPECT_FALSE(w.run.scriptRunning);
    EXPECT_EQ(w.Caption(), QStringLiteral("Running Script..."));
    EXPECT_EQ(w.run.currentSite, QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_TRUE(w.run.siteVisitPending);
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
    const QList<Case> cases = {
        {"no start keyword", "site:\r\nhttp://a/\r\n", QString(), 0},
        {"end keyword before the start", "endscript!\r\ntenaxoscript:\r\nsite:\r\nhttp://a/\r\n", QString(), 0},
        {"keywords with spaces are no keywords", "tenaxoscript:\r\n site:\r\nhttp://a/\r\nsite: \r\nhttp://b/\r\n", QString(), 0},
        {"keyword and value on one line", "tenaxoscript:\r\nsite: http://a/\r\n", QString(), 0},
        {"keywords in any case", "TenaxoScript:\r\nSITE:\r\nhttp://a/ *12.5\r\n", QStringLiteral("http://a/ "), 12},
        {"value line read whatever it holds", "tenaxoscript:\r\nsite:\r\nendscript!\r\nsite:\r\nhttp://b/\r\n",
         QStringLiteral("http://b/"), 0},
        {"last entry wins", "tenaxoscript:\r\nsite:\r\nhttp://a/>x*7\r\nsite:\r\nhttp://b/\r\nendscript!\r\nsite:\r\nhttp://c/\r\n",
         QStringLiteral("http://b/"), 0},
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        w.RunScript();
        EXPECT_EQ(w.run.currentSite, c.currentSite) << c.name;
        EXPECT_EQ(w.run.scriptFileSize, c.size) << c.name;
        EXPECT_EQ(f.dialogs.titles(), QStringList{kAdvice}) << c.name << ": nothing else is said";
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
    const QList<Case> cases = {
        {"absolute address without a slash", "tenaxoscript:\r\nfile:\r\nftpfile.zip\r\n", 5},
        {"size too large", "tenaxoscript:\r\nfile:\r\nhttp://a/b.zip*3000000000\r\n", 6},
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = ready(f, net, c.script);
        try {
            w.RunScript();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number, c.number) << c.name;
        }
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
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nendscript!\r\n");
        w.run.fileFetched = true;
        w.RunScript();
        EXPECT_EQ(f.dialogs.titles(), QStringList{kAdvice});
        EXPECT_EQ(f.endCalls, 0);
        EXPECT_FALSE(w.run.scriptRunning);
    }
    {
        // Not started from the script menu: the run ends with Exit (silent
        // here, as this run attempted no transfer).
        WindowFixture f;
        Tenaxo& w = ready(f, net, "tenaxoscript:\r\nendscript!\r\n");
        w.run.fileFetched = true;
        w.run.launchedOnline = true;
        w.run.scriptMenuOpened = false;
        w.RunScript();
        EXPECT_EQ(f.endCalls, 1);
        EXPECT_EQ(f.dialogs.titles(), QStringList{kAdvice});
        EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
    }
}
