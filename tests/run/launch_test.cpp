// Launch on the real window: the shortcut, offline, the demo offers, the
// download-folder loop, the page runs after the site search, plain runs and
// the error handler.
#include "platform/addresses.h"

#include "loopback_server.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <atomic>

using namespace tnx;
using tnxtest::ScriptedDialogs;
using tnxtest::WindowFixture;

namespace {

using tnxtest::Online;

// Scripted dialogs that also let a test act when a box with a given title
// comes up: the page search is not part of Launch, so the tests put its
// outcome (the recorded links) in place while Launch asks its questions.
class HookDialogs : public ScriptedDialogs {
public:
    std::function<void(const QString& title)> onMessage;
    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override
    {
        if (onMessage)
            onMessage(title);
        return ScriptedDialogs::message(lines, buttons, title);
    }
};

// Starts a window that uses `d` for its boxes.
Tenaxo& startWith(WindowFixture& f, ScriptedDialogs& d, const QString& probe, const QString& commandLine = QString())
{
    tnxtest::setProbes(probe);
    Platform p;
    p.dialogs = &d;
    p.shell = &f.shell;
    p.clipboard = &f.clipboard;
    p.commandLine = commandLine;
    p.endProgram = [&f] { ++f.endCalls; };
    f.window = std::make_unique<Tenaxo>(p);
    if (commandLine.isEmpty())
        d.answer(Answer::Yes);
    f.window->FormLoad();
    d.clear();
    return *f.window;
}

QStringList titles(const ScriptedDialogs& d)
{
    QStringList t;
    for (const auto& b : d.boxes())
        t << b.title;
    return t;
}

const ScriptedDialogs::Box* boxTitled(const ScriptedDialogs& d, const QString& title)
{
    for (const auto& b : d.boxes())
        if (b.title == title)
            return &b;
    return nullptr;
}

const QString kPrompt = QStringLiteral("Please enter a new or existing folder");
const QString kDefault = QStringLiteral("Default path is C:\\DownTnxo");
const QString kRoot = QStringLiteral("Default path is C:\\");
const QString kConfirm = QStringLiteral("Confirm Save directory");
const QString kAdvice = QStringLiteral("Security Advice");

} // namespace

TEST(Launch, ShortcutTakesAPastedInPageKeywordOnlyOnItsFirstLine)
{
    Online net;
    const QString pasted = QStringLiteral("<!-- tenaxoscript=http://127.0.0.1:1/page.htm -->\r\nmore\r\n");
    const QString offer = QStringLiteral("The script menu hasn't been opened.");
    {
        // Handed to Add a Site (through the clipboard), which starts its own
        // page run: no demo offer, as a plain Launch without the script menu
        // would make.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        f.dialogs.clear();
        w.SetBoxText(pasted);
        w.run.setStopRequested(true);
        w.cmdLaunch->click();
        EXPECT_FALSE(w.run.stopRequested());
        EXPECT_FALSE(f.dialogs.titles().contains(offer));
        EXPECT_TRUE(w.recorder.firstUrl());
    }
    {
        // On one line without a line break it is no shortcut.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        f.dialogs.clear();
        w.SetBoxText(QStringLiteral("tenaxoscript=http://127.0.0.1:1/page.htm"));
        w.cmdLaunch->click();
        EXPECT_TRUE(f.clipboard.text().isEmpty());
        EXPECT_EQ(f.dialogs.titles().value(0), offer);
    }
    {
        // The nested Launch of Add a Site (a page's Launch) goes on to
        // its page run instead of taking the shortcut again.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        f.dialogs.clear();
        w.SetBoxText(pasted);
        w.page.setPageMode(true);
        w.Launch(Tenaxo::LaunchFrom::Page); // cancelled at the folder prompt
        EXPECT_NE(f.clipboard.text(), pasted);
        EXPECT_EQ(f.dialogs.titles(), QStringList({ kPrompt, kDefault }));
    }
}

TEST(Launch, OfflineSessionTellsAndDoesNothing)
{
    WindowFixture f;
    Tenaxo& w = f.start(QString()); // the probes fail
    ASSERT_FALSE(w.run.online());
    f.dialogs.clear();
    w.cmdLaunch->click();
    ASSERT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_EQ(f.dialogs.boxes()[0].title, QStringLiteral("Tenaxo"));
    EXPECT_EQ(f.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("This is strictly an off-line session. To use the launch command,"),
            QStringLiteral("you'll need to exit Tenaxo long enough to log onto the internet.") }));
    EXPECT_FALSE(w.run.launchedOnline());
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
}

TEST(Launch, DemoOffers)
{
    Online net;
    tnxtest::setAddress("TENAXO_MAKER_SITE", QStringLiteral("http://127.0.0.1:1/maker/"));
    const QString question = QStringLiteral("Do you want to demo Tenaxo by downloading Quorvane's Lumaflux now?");
    {
        // Script menu never opened: No.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        f.dialogs.clear();
        w.cmdLaunch->click();
        ASSERT_EQ(titles(f.dialogs),
            QStringList({ QStringLiteral("The script menu hasn't been opened."), QStringLiteral("Tenaxo") }));
        EXPECT_EQ(f.dialogs.boxes()[0].lines, QStringList { question });
        EXPECT_EQ(f.dialogs.boxes()[0].buttons, Buttons::YesNo);
        EXPECT_EQ(f.dialogs.boxes()[1].lines,
            QStringList {
                QStringLiteral("To use other scripts than Lumaflux, please work on a script and then launch it.") });
        EXPECT_TRUE(w.run.launchedOnline());
        EXPECT_FALSE(w.page.thisSitePending());
        EXPECT_EQ(w.mode.current(), WindowMode::Main);
    }
    {
        // Script menu never opened: Yes hands the maker's site to the next tick.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        f.dialogs.clear();
        f.dialogs.answer(Answer::Yes);
        w.cmdLaunch->click();
        EXPECT_EQ(f.dialogs.boxes().size(), 1);
        EXPECT_EQ(f.clipboard.text(), QStringLiteral("http://127.0.0.1:1/maker/"));
        EXPECT_EQ(w.BoxText(), QStringLiteral("http://127.0.0.1:1/maker/"));
        EXPECT_TRUE(w.page.thisSitePending());
        EXPECT_EQ(w.mode.current(), WindowMode::Main);
    }
    {
        // Script menu opened, no script: No, then Yes (which goes on and
        // finds no script to run).
        WindowFixture f;
        Tenaxo& w = f.start(net.probe());
        w.run.setScriptMenuOpened(true);
        f.dialogs.clear();
        w.cmdLaunch->click();
        ASSERT_EQ(titles(f.dialogs), QStringList({ QStringLiteral("There is no script."), QStringLiteral("Tenaxo") }));
        EXPECT_EQ(f.dialogs.boxes()[0].lines, QStringList { question });
        EXPECT_EQ(f.dialogs.boxes()[1].lines,
            QStringList {
                QStringLiteral("To use other scripts than Lumaflux, please create or import your own script.") });
        EXPECT_EQ(w.mode.current(), WindowMode::Main);

        f.dialogs.clear();
        f.dialogs.answer(Answer::Yes); // the demo
        f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
        f.dialogs.answer(Answer::Yes); // the folder
        w.cmdLaunch->click();
        EXPECT_EQ(titles(f.dialogs),
            QStringList({ QStringLiteral("There is no script."), kPrompt, kConfirm, QStringLiteral("Tenaxo") }));
        EXPECT_EQ(f.dialogs.boxes().last().lines,
            QStringList { QStringLiteral("Please create or import your script and try again.") });
        EXPECT_EQ(w.mode.current(), WindowMode::Main);
    }
    qunsetenv("TENAXO_MAKER_SITE");
    reloadAddresses();
}

TEST(Launch, DownloadFolderLoop)
{
    qunsetenv("TENAXO_DRIVE_Q");
    struct Case {
        const char* name;
        QStringList typed; // answers of the folder prompts in order ("" cancels)
        QList<Answer> answers; // answers of the message boxes in order
        QStringList expectedTitles; // every box up to the run
        QString saveDir; // empty: no folder accepted (cancel)
        QString nativeDir; // relative to drive C, or absolute when it starts with "/"
        QString confirmText; // the last confirmation's text when checked
        QStringList promptDefaults; // defaults of the prompts when checked
    };
    const QList<Case> cases = {
        { "empty answer, default taken", { QString() }, { Answer::Yes, Answer::Yes }, { kPrompt, kDefault, kConfirm },
            QStringLiteral("C:\\DownTnxo\\"), QStringLiteral("DownTnxo"),
            QStringLiteral("I will save your downloads in %C/DownTnxo. Is this ok?"),
            { QStringLiteral("C:\\DownTnxo") } },
        { "empty answer, No, then a name", { QString(), QStringLiteral("Mine") }, { Answer::No, Answer::Yes },
            { kPrompt, kDefault, kPrompt, kConfirm }, QStringLiteral("C:\\Mine\\"), QStringLiteral("Mine"), QString(),
            { QStringLiteral("C:\\DownTnxo"), QStringLiteral("C:\\DownTnxo") } },
        { "bare folder name", { QStringLiteral("MyDown") }, { Answer::Yes }, { kPrompt, kConfirm },
            QStringLiteral("C:\\MyDown\\"), QStringLiteral("MyDown"),
            QStringLiteral("I will save your downloads in %C/MyDown. Is this ok?"), {} },
        { "doubled backslashes and a trailing one", { QStringLiteral("C:\\\\Dl\\\\") }, { Answer::Yes },
            { kPrompt, kConfirm }, QStringLiteral("C:\\Dl\\"), QStringLiteral("Dl"), QString(), {} },
        { "trailing backslash", { QStringLiteral("C:\\Tr\\") }, { Answer::Yes }, { kPrompt, kConfirm },
            QStringLiteral("C:\\Tr\\"), QStringLiteral("Tr"), QString(), {} },
        { "native absolute folder", { QString() }, { Answer::Yes }, { kPrompt, kConfirm }, QString(), QString(),
            QString(), {} },
        { "drive that does not exist, No, then a good folder", { QStringLiteral("Q:\\x"), QStringLiteral("Good") },
            { Answer::No, Answer::Yes }, { kPrompt, kRoot, kPrompt, kConfirm }, QStringLiteral("C:\\Good\\"),
            QStringLiteral("Good"), QString(), { QStringLiteral("C:\\DownTnxo"), QStringLiteral("Q:\\x\\") } },
        { "drive that does not exist, root of C taken", { QStringLiteral("Q:\\x") }, { Answer::Yes, Answer::Yes },
            { kPrompt, kRoot, kConfirm }, QStringLiteral("C:\\"), QString(),
            QStringLiteral("I will save your downloads in %C. Is this ok?"), {} },
        { "confirmation No asks again", { QStringLiteral("A"), QStringLiteral("B") }, { Answer::No, Answer::Yes },
            { kPrompt, kConfirm, kPrompt, kConfirm }, QStringLiteral("C:\\B\\"), QStringLiteral("B"), QString(),
            { QStringLiteral("C:\\DownTnxo"), QStringLiteral("C:\\A\\") } },
        { "Cancel at the default question", { QString() }, { Answer::Cancel }, { kPrompt, kDefault }, QString(),
            QString(), QString(), {} },
        { "Cancel at the root question", { QStringLiteral("Q:\\x") }, { Answer::Cancel }, { kPrompt, kRoot }, QString(),
            QString(), QString(), {} },
        { "Cancel at the confirmation", { QStringLiteral("Fine") }, { Answer::Cancel }, { kPrompt, kConfirm },
            QString(), QString(), QString(), {} },
    };
    Online net;
    for (Case c : cases) {
        const bool native = QByteArray(c.name).startsWith("native");
        WindowFixture f;
        if (native) {
            c.typed = { f.driveC + QStringLiteral("/native/") };
            c.saveDir = f.driveC + QStringLiteral("/native\\");
            c.nativeDir = f.driveC + QStringLiteral("/native");
        }
        Tenaxo& w = f.start(net.probe());
        w.run.setScriptMenuOpened(true);
        WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
        f.dialogs.clear();
        for (const QString& t : c.typed)
            f.dialogs.type(t);
        for (Answer a : c.answers)
            f.dialogs.answer(a);
        if (!c.saveDir.isEmpty())
            f.dialogs.answer(Answer::OK); // Security Advice
        w.cmdLaunch->click();

        QStringList got = titles(f.dialogs);
        const bool ran = !c.saveDir.isEmpty();
        if (ran) {
            EXPECT_EQ(got.mid(c.expectedTitles.size()), QStringList({ kAdvice, QStringLiteral("Tenaxo") })) << c.name;
            EXPECT_EQ(f.dialogs.boxes().last().lines, QStringList { QStringLiteral("Your script is done") }) << c.name;
            got = got.mid(0, c.expectedTitles.size());
        }
        EXPECT_EQ(got, c.expectedTitles) << c.name;
        EXPECT_EQ(w.mode.current(), WindowMode::Main) << c.name;
        if (ran) {
            EXPECT_EQ(w.run.saveDir(), c.saveDir) << c.name;
            EXPECT_EQ(w.run.targetDir(), c.saveDir) << c.name;
            const QString dir = c.nativeDir.startsWith(QLatin1Char('/')) ? c.nativeDir : f.cFile(c.nativeDir);
            EXPECT_TRUE(QFileInfo(dir).isDir()) << c.name;
            EXPECT_FALSE(WindowFixture::exists(dir + QStringLiteral("/Test.flg"))) << c.name;
            EXPECT_TRUE(w.BoxText().isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(w.run.saveDir().isEmpty()) << c.name;
            EXPECT_FALSE(w.run.scriptRunning()) << c.name;
        }
        if (!c.confirmText.isEmpty()) {
            const auto* b = boxTitled(f.dialogs, kConfirm);
            ASSERT_NE(b, nullptr) << c.name;
            // The folder is shown in its native form: drive C is the fixture's folder.
            EXPECT_EQ(b->lines, QStringList { QString(c.confirmText).replace(QStringLiteral("%C"), f.driveC) })
                << c.name;
            EXPECT_EQ(b->buttons, Buttons::YesNoCancel) << c.name;
        }
        if (!c.promptDefaults.isEmpty()) {
            QStringList defaults;
            for (const auto& b : f.dialogs.boxes())
                if (b.isInput)
                    defaults << b.defaultText;
            EXPECT_EQ(defaults, c.promptDefaults) << c.name;
        }
        if (const auto* b = boxTitled(f.dialogs, kRoot)) {
            EXPECT_EQ(b->lines,
                QStringList { QStringLiteral("Q:\\x\\ is not a functioning directory. Is the root of C:\\ ok?") })
                << c.name;
        }
        if (const auto* b = boxTitled(f.dialogs, kDefault)) {
            EXPECT_EQ(
                b->lines, QStringList { QStringLiteral("Since you didn't choose a directory, is C:\\DownTnxo ok?") })
                << c.name;
        }
        // Nothing is left beside the folders but what the user asked for.
        EXPECT_FALSE(WindowFixture::exists(f.cFile(QStringLiteral("Test.flg")))) << c.name;
    }
}

TEST(Launch, AnErrorInTheWalkGoesToTheHandlerAndTheScriptCanRunAgain)
{
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    w.run.setScriptMenuOpened(true);
    const QString script = f.appFile(QStringLiteral("Tenaxo.scr"));
    struct Case {
        QByteArray text;
        QString title;
    };
    const Case cases[] = {
        { "tenaxoscript:\r\nfile:\r\nftpfile.zip\r\n", QStringLiteral("Invalid procedure call or argument") },
        // Sizes are 64-bit; only one beyond that overflows.
        { "tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:1/\r\nfile:\r\nbig.zip*99999999999999999999\r\n",
            QStringLiteral("Overflow") },
    };
    for (const Case& c : cases) {
        WindowFixture::write(script, c.text);
        for (int round = 0; round < 2; ++round) {
            f.dialogs.clear();
            f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
            f.dialogs.answer(Answer::Yes);
            w.cmdLaunch->click();
            ASSERT_EQ(titles(f.dialogs), QStringList({ kPrompt, kConfirm, kAdvice, c.title })) << "round " << round;
            EXPECT_EQ(f.dialogs.boxes().last().lines,
                QStringList { QStringLiteral("You can run Tenaxo again to pick up the files you may have missed.") });
            EXPECT_EQ(w.mode.current(), WindowMode::Main);
            EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("Your script is done")));
            EXPECT_FALSE(w.run.scriptRunning()) << "an error left the run marked as going on";
        }
    }
    // The file is free: it can be replaced and run.
    QFile out(script);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("tenaxoscript:\r\nendscript!\r\n");
    out.close();
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
    EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("Your script is done")));
}

TEST(Launch, PlainClickWhileInPageModeRunsTheScriptAndStaysRunning)
{
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    w.page.setPageMode(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
    EXPECT_EQ(titles(f.dialogs), QStringList({ kPrompt, kConfirm, kAdvice }));
    EXPECT_EQ(w.mode.current(), WindowMode::Running);
    EXPECT_TRUE(w.run.scriptMenuOpened());
    // The recording starts afresh on every Launch.
    EXPECT_EQ(WindowFixture::read(f.appFile(QStringLiteral("GrabFile.scr"))), QByteArray("tenaxoscript:\r\nsite:\r\n"));
    EXPECT_TRUE(w.recorder.firstUrl());
}

namespace {

// A page run on a loopback page, driven through the real site search. The
// search lives elsewhere; until it is built these tests have nothing to see.
struct PageSite {
    tnxtest::LoopbackServer server;
    std::string base;
    PageSite()
    {
        base = server.url("");
        if (!base.empty() && base.back() == '/')
            base.pop_back();
        server.serve("/", "<html>probe</html>", "text/html");
    }
    QString probe() const { return QString::fromStdString(base + "/"); }
    QString url(const std::string& path) const { return QString::fromStdString(base + path); }
    void page(const std::string& path, const std::string& links)
    {
        server.serve(path, "<html><body>" + links + "</body></html>", "text/html");
    }
};

// The page run really went through the site search: it fetched the page.
#define ASSERT_PAGE_SEARCHED(site, path) ASSERT_GT((site).server.hits(path), 0) << "the site search fetched no page"

// Clicks Stop The Run as soon as the site has been asked for `path`, looking
// every 20 ms while the run goes on.
struct StopOnceAsked {
    QTimer timer;
    StopOnceAsked(const PageSite& site, Tenaxo& w, const char* path)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, &site, &w, path] {
            if (site.server.hits(path) > 0) {
                timer.stop();
                w.cmdStopTheRun->click();
            }
        });
        timer.start();
    }
    void stop() { timer.stop(); }
};

// One page-mode Launch of an interactive program on `pageUrl`.
void pageLaunch(WindowFixture& f, Tenaxo& w, const QString& pageUrl)
{
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
    f.dialogs.answer(Answer::Yes);
    w.page.setPageMode(true);
    w.search.setSiteUrl(pageUrl + QStringLiteral("\r\nrest"));
    w.Launch(Tenaxo::LaunchFrom::Page);
}

int countFileLines(const QByteArray& script)
{
    return int(QString::fromLatin1(script).toLower().count(QLatin1String("file:")));
}

} // namespace

TEST(LaunchPageRun, NoScriptOnThePageOffersTheLinksScript)
{
    PageSite site;
    site.page("/two.htm", "<a href=\"a.zip\">a</a>\r\n<a href=\"b.zip\">b</a>");
    site.page("/one.htm", "<a href=\"only.ZIP\">only</a>");
    for (const char* path : { "/two.htm", "/one.htm" }) {
        WindowFixture f;
        Tenaxo& w = f.start(site.probe());
        pageLaunch(f, w, site.url(path));
        ASSERT_PAGE_SEARCHED(site, path);
        EXPECT_EQ(w.search.siteUrl().contains(QLatin1Char('\r')), false) << path;
        const QByteArray script = WindowFixture::read(f.appFile(QStringLiteral("Tenaxo.scr")));
        EXPECT_TRUE(script.endsWith("endscript!\r\n")) << path;
        EXPECT_EQ(countFileLines(script), QByteArray(path) == "/two.htm" ? 2 : 1) << path;
        // A single link that names a file is no way to another page: it gets
        // the same offer.
        EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("There was not a script ready. I have made one from the")))
            << path;
        EXPECT_EQ(w.mode.current(), WindowMode::Script) << path;
        EXPECT_TRUE(w.Caption().isEmpty()) << path;
        EXPECT_FALSE(w.run.scriptMenuOpened()) << path;
        EXPECT_FALSE(w.search.searchActive()) << path;
        EXPECT_FALSE(w.page.thisSitePending()) << path;
        EXPECT_TRUE(w.run.lastFollowedLink().isEmpty()) << path;
    }
}

TEST(LaunchPageRun, ASinglePageLinkIsFollowedOncePerPass)
{
    PageSite site;
    site.page("/one.htm", "<a href=\"next.htm\">next</a>");
    site.page("/next.htm", "<a href=\"third.htm\">third</a>");
    WindowFixture f;
    Tenaxo& w = f.start(site.probe());
    w.SetTimerEnabled(false); // the tick that would take the next pass is driven by hand
    pageLaunch(f, w, site.url("/one.htm"));
    ASSERT_PAGE_SEARCHED(site, "/one.htm");
    const QString link = w.run.lastFollowedLink();
    EXPECT_TRUE(link.contains(QLatin1String("next.htm"))) << link.toStdString();
    EXPECT_EQ(f.clipboard.text(), link);
    EXPECT_EQ(w.BoxText(), link);
    EXPECT_TRUE(w.page.thisSitePending());
    EXPECT_TRUE(w.page.thisSiteDone());
    EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("There was not a script ready.")));

    // Once a link was followed in this pass, another single link gets the
    // links script.
    w.page.dropPendingPass();
    pageLaunch(f, w, site.url("/next.htm"));
    EXPECT_FALSE(w.page.thisSitePending());
    EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("There was not a script ready.")));
}

TEST(LaunchPageRun, TheLinkFollowedLastIsNotFollowedAgain)
{
    PageSite site;
    site.page("/one.htm", "<a href=\"next.htm\">next</a>");
    WindowFixture f;
    Tenaxo& w = f.start(site.probe());
    w.SetTimerEnabled(false);
    const QString link = site.url("/next.htm");
    w.run.followLink(link);
    pageLaunch(f, w, site.url("/one.htm"));
    ASSERT_PAGE_SEARCHED(site, "/one.htm");
    EXPECT_FALSE(w.page.thisSitePending());
    EXPECT_TRUE(w.page.thisSiteDone());
    EXPECT_EQ(w.run.lastFollowedLink(), link);
    EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("There was not a script ready.")));
}

TEST(LaunchPageRun, CommandLinePassRunsTheLinksScriptAndEndsTheProgram)
{
    PageSite site;
    site.page("/one.htm", "<a href=\"only.zip\">only</a>");
    site.server.serve("/only.zip", std::string(2000, 'z'));
    qunsetenv("TENAXO_DRIVE_Q");
    WindowFixture f;
    HookDialogs d;
    Tenaxo& w = startWith(f, d, site.probe(), site.url("/one.htm"));
    ASSERT_EQ(w.run.downloadFolder(), QStringLiteral("C:\\TnxoDown"));
    w.page.dropPendingPass(); // the tick's pass is driven by hand here
    w.page.setPageMode(true);
    w.page.markActive(); // as the TenaxoThisSite pass sets it
    w.search.setSiteUrl(site.url("/one.htm"));
    w.Launch(Tenaxo::LaunchFrom::Page);
    EXPECT_EQ(titles(d), QStringList()) << "no prompt, no confirmation, no advice";
    EXPECT_EQ(w.run.saveDir(), QStringLiteral("C:\\TnxoDown\\"));
    ASSERT_PAGE_SEARCHED(site, "/one.htm");
    EXPECT_EQ(countFileLines(WindowFixture::read(f.appFile(QStringLiteral("Tenaxo.scr")))), 1);
    EXPECT_TRUE(w.run.linkRunStarted());
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("TnxoDown/only.zip"))), QByteArray(2000, 'z'));
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_EQ(w.run.exitStatus(), ExitStatus::Ok);
    EXPECT_EQ(w.run.tally().fetched, 1);
    EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
}

TEST(LaunchPageRun, CommandLinePassEndsWhenTheFolderFailsItsTest)
{
    // Nobody can answer the folder question of a command-line pass: the
    // pass ends without a box, without fetching, with the folder's status.
    PageSite site;
    site.page("/one.htm", "<a href=\"only.zip\">only</a>");
    qunsetenv("TENAXO_DRIVE_Q");
    WindowFixture f;
    Tenaxo& w = f.start(site.probe(), site.url("/one.htm"));
    w.page.dropPendingPass();
    w.run.setDownloadFolder(QStringLiteral("Q:\\nowhere"));
    w.TenaxoThisSite->click();
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
    EXPECT_TRUE(f.dialogs.unattendedBoxes().isEmpty());
    EXPECT_EQ(site.server.hits("/one.htm"), 0);
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_EQ(w.run.exitStatus(), ExitStatus::FolderUnwritable);
    EXPECT_EQ(f.errorLines.value(0), QStringLiteral("tenaxo: Q:\\nowhere\\ is not a functioning directory."));
    EXPECT_FALSE(WindowFixture::exists(f.cFile(QStringLiteral("Error.bad"))));
    EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Running.flg"))));
}

TEST(LaunchPageRun, CommandLinePassWithTheFolderReadyAsksNothing)
{
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe(), net.probe() + QStringLiteral("page.htm"));
    w.page.dropPendingPass();
    f.dialogs.clear();
    w.page.setPageMode(true);
    w.Launch(Tenaxo::LaunchFrom::Page);
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
    EXPECT_EQ(w.run.saveDir(), QStringLiteral("C:\\TnxoDown\\"));
    EXPECT_TRUE(QFileInfo(f.cFile(QStringLiteral("TnxoDown"))).isDir());
    EXPECT_FALSE(WindowFixture::exists(f.cFile(QStringLiteral("TnxoDown/Test.flg"))));
    EXPECT_EQ(f.endCalls, 1);
}

TEST(Launch, AStoppedRunIsReportedDoneAndAnEndedOneIsNot)
{
    // Stop The Run or Exit clicked while the run is under way (here: while
    // the advice is on screen). A stopped plain run ends as every plain run
    // does; nothing runs after Exit.
    for (const bool viaExit : { false, true }) {
        Online net;
        WindowFixture f;
        HookDialogs d;
        Tenaxo& w = startWith(f, d, net.probe());
        w.run.setScriptMenuOpened(true);
        WindowFixture::write(
            f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:1/\r\nendscript!\r\n");
        d.onMessage = [&](const QString& title) {
            if (title != kAdvice)
                return;
            if (viaExit)
                w.cmdQuit_Click();
            else
                w.run.setStopRequested(true);
        };
        d.type(QStringLiteral("C:\\DownTnxo"));
        d.answer(Answer::Yes);
        w.cmdLaunch->click();
        d.onMessage = nullptr;
        EXPECT_EQ(d.sawText(QStringLiteral("Your script is done")), !viaExit) << viaExit;
        if (!viaExit) {
            EXPECT_TRUE(w.BoxText().isEmpty());
            EXPECT_EQ(w.mode.current(), WindowMode::Main);
        }
        EXPECT_TRUE(w.run.currentSite().isEmpty()) << viaExit << ": the walk did not go on";
        EXPECT_FALSE(w.run.scriptRunning()) << viaExit;
        EXPECT_EQ(f.endCalls, viaExit ? 1 : 0);
    }
}

TEST(Launch, AUsersOwnTestFlgIsLeftAlone)
{
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    w.run.setScriptMenuOpened(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    WindowFixture::write(f.cFile(QStringLiteral("Mine/Test.flg")), "my notes");
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("C:\\Mine"));
    f.dialogs.answer(Answer::Yes);
    w.cmdLaunch->click();
    EXPECT_EQ(f.dialogs.titles(), QStringList({ kPrompt, kConfirm, kAdvice, QStringLiteral("Tenaxo") }));
    EXPECT_EQ(w.run.saveDir(), QStringLiteral("C:\\Mine\\"));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("Mine/Test.flg"))), QByteArray("my notes"));
    EXPECT_EQ(QDir(f.cFile(QStringLiteral("Mine"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Test.flg") });
}

TEST(Launch, AUsersOwnTestFlgAtTheRootOfCIsLeftAlone)
{
    // The folder question's Yes takes the root of drive C untested; the
    // user's own Test.flg there stays, and the root gets nothing of ours.
    qunsetenv("TENAXO_DRIVE_Q");
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    w.run.setScriptMenuOpened(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    WindowFixture::write(f.cFile(QStringLiteral("Test.flg")), "my notes");
    const QStringList before = QDir(f.driveC).entryList(QDir::Files | QDir::Hidden);
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("Q:\\x"));
    f.dialogs.answer(Answer::Yes); // the root of C
    f.dialogs.answer(Answer::Yes); // confirmed
    w.cmdLaunch->click();
    EXPECT_EQ(f.dialogs.titles(), QStringList({ kPrompt, kRoot, kConfirm, kAdvice, QStringLiteral("Tenaxo") }));
    EXPECT_EQ(w.run.saveDir(), QStringLiteral("C:\\"));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("Test.flg"))), QByteArray("my notes"));
    EXPECT_EQ(QDir(f.driveC).entryList(QDir::Files | QDir::Hidden), before);
}

namespace {

// A page that carries a script of the given lines in its body.
std::string pageWithScript(const std::string& lines)
{
    return "<html><body>\r\ntenaxoscript:\r\n" + lines + "endscript!\r\n</body></html>\r\n";
}

} // namespace

TEST(LaunchPageRun, WalkErrorsOfAPageRunReachTheLogAndLaterEntriesAreFetched)
{
    // A size beyond 32 bits is a size like any other; a relative name that
    // begins with "ftp" is taken for an absolute address without a folder,
    // which cannot be fetched: it is logged and the walk goes on.
    PageSite site;
    site.server.serve("/files/after.zip", std::string(1500, 'a'));
    for (const bool unattended : { true, false }) {
        const std::string path = unattended ? "/cl.htm" : "/ia.htm";
        site.server.serve(path,
            pageWithScript(tnxtest::crlf({ "site:", site.base + "/files/", "file:", "huge.zip*3000000000",
                "file:", "ftpnotes.txt", "file:", "after.zip*1500" })),
            "text/html");
        WindowFixture f;
        const QString pageUrl = site.url(path);
        Tenaxo& w = unattended ? f.start(site.probe(), pageUrl) : f.start(site.probe());
        const QString down = unattended ? QStringLiteral("TnxoDown") : QStringLiteral("DownTnxo");
        // Already there, so the 3 GB entry is skipped rather than fetched.
        WindowFixture::write(f.cFile(down + QStringLiteral("/huge.zip")), "already here");
        if (unattended) {
            w.page.dropPendingPass();
            w.TenaxoThisSiteProc();
            EXPECT_EQ(f.endCalls, 1);
        } else {
            w.page.markActive(); // as the TenaxoThisSite command sets it
            pageLaunch(f, w, pageUrl);
        }
        ASSERT_PAGE_SEARCHED(site, path);
        EXPECT_EQ(WindowFixture::read(f.cFile(down + QStringLiteral("/after.zip"))), QByteArray(1500, 'a'))
            << unattended;
        EXPECT_EQ(WindowFixture::read(f.cFile(down + QStringLiteral("/Error.bad"))),
            QByteArray("Script entry not run (Invalid procedure call or argument): ftpnotes.txt\r\n"))
            << unattended;
        EXPECT_EQ(w.run.scriptFileSize(), 1500);
        EXPECT_FALSE(w.run.scriptRunning());
        if (unattended) {
            // The refused entry is a file the run did not fetch, counted once.
            EXPECT_EQ(w.run.exitStatus(), ExitStatus::FilesFailed);
            EXPECT_EQ(w.run.tally().failed, 1);
            EXPECT_TRUE(f.errorLines.contains(QStringLiteral(
                "tenaxo: failed: ftpnotes.txt: script entry not run (Invalid procedure call or argument)")))
                << f.errorLines.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST(LaunchPageRun, StopDuringAnUnattendedPageScanMakesNoScriptAndRunsNothing)
{
    PageSite site;
    site.server.route("/slow.htm", [](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = "<html><body><a href=\"a.zip\">a</a>\r\n<a href=\"b.zip\">b</a></body></html>";
        r.headerDelayMs = 3000;
        return r;
    });
    WindowFixture f;
    Tenaxo& w = f.start(site.probe(), site.url("/slow.htm"));
    w.page.dropPendingPass();
    // Stop The Run is clicked while the page is on its way.
    StopOnceAsked stopper(site, w, "/slow.htm");
    w.TenaxoThisSiteProc();
    stopper.stop();
    ASSERT_PAGE_SEARCHED(site, "/slow.htm");
    EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Tenaxo.scr"))));
    EXPECT_EQ(WindowFixture::read(f.cFile(QStringLiteral("TnxoDown/Error.bad"))),
        QByteArray("Operation Cancelled by user\r\n"));
    EXPECT_FALSE(w.page.thisSitePending()) << "a stopped pass follows no link";
    EXPECT_EQ(site.server.hits("/a.zip") + site.server.hits("/b.zip"), 0);
    EXPECT_FALSE(w.run.scriptRunning());
    EXPECT_EQ(f.endCalls, 1);
}

TEST(LaunchPageRun, StopDuringAnInteractivePageSearchOffersTheLinksScript)
{
    // The page has a single link that is no file: a stopped pass offers it
    // for editing rather than follow it on the next tick.
    PageSite site;
    site.server.route("/slow.htm", [](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = "<html><body><a href=\"next.htm\">next</a></body></html>";
        r.headers.push_back({ "Content-Type", "text/html" });
        r.trickleMs = 300;
        r.trickleChunk = 20;
        return r;
    });
    WindowFixture f;
    Tenaxo& w = f.start(site.probe());
    w.SetTimerEnabled(false);
    StopOnceAsked stopper(site, w, "/slow.htm");
    pageLaunch(f, w, site.url("/slow.htm"));
    stopper.stop();
    ASSERT_PAGE_SEARCHED(site, "/slow.htm");
    // The stop's own message, then the offer, in that order.
    QStringList texts;
    for (const auto& b : f.dialogs.boxes())
        texts << b.text();
    const qsizetype stopAt
        = texts.indexOf(QStringLiteral("You can run Tenaxo again to pick up whatever files you may have missed."));
    const qsizetype offerAt
        = texts.indexOf(QStringLiteral("There was not a script ready. I have made one from the\nlinks on the page(s). "
                                       "Please edit and launch, if you wish."));
    ASSERT_GE(stopAt, 0) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(offerAt, stopAt) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(WindowFixture::read(f.appFile(QStringLiteral("Tenaxo.scr"))).endsWith("endscript!\r\n"));
    EXPECT_EQ(f.shell.opened, QStringList { QDir(f.appDir).filePath(QStringLiteral("Tenaxo.scr")) });
    EXPECT_EQ(w.mode.current(), WindowMode::Script);
    EXPECT_FALSE(w.page.thisSitePending()) << "a stopped pass follows no link";
    EXPECT_FALSE(WindowFixture::exists(f.cFile(QStringLiteral("DownTnxo/Error.bad"))));
}

TEST(LaunchPageRun, ALinksScriptThatCannotBeWrittenIsReportedNotOffered)
{
    PageSite site;
    site.page("/two.htm", "<a href=\"a.zip\">a</a>\r\n<a href=\"b.zip\">b</a>");
    WindowFixture f;
    Tenaxo& w = f.start(site.probe());
    // A folder where the script file should be: it cannot be written.
    QDir().mkpath(f.appFile(QStringLiteral("Tenaxo.scr")));
    pageLaunch(f, w, site.url("/two.htm"));
    ASSERT_PAGE_SEARCHED(site, "/two.htm");
    EXPECT_FALSE(f.dialogs.sawText(QStringLiteral("There was not a script ready.")));
    const auto* b = boxTitled(f.dialogs, QStringLiteral("Path/File access error: Tenaxo.scr"));
    ASSERT_NE(b, nullptr) << f.dialogs.titles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(
        b->lines, QStringList { QStringLiteral("You can run Tenaxo again to pick up the files you may have missed.") });
    EXPECT_TRUE(f.shell.opened.isEmpty());
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
}

TEST(LaunchPageRun, AChainOfSingleLinkPagesIsFollowedOnlySoFar)
{
    // Every page holds one link to a page made up on the spot, for ever.
    PageSite site;
    std::atomic<int> pages { 0 };
    site.server.fallback([&](const tnxtest::Request& r, int) {
        tnxtest::Response resp;
        ++pages;
        const int n = pages.load();
        resp.body = "<html><body><a href=\"chain" + std::to_string(n) + ".htm\">next</a></body></html>";
        resp.headers.push_back({ "Content-Type", "text/html" });
        (void)r;
        return resp;
    });
    WindowFixture f;
    Tenaxo& w = f.start(site.probe(), site.url("/chain0.htm"));
    ASSERT_TRUE(w.page.thisSitePending());
    // The ticks take pass after pass until the program ends itself.
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return f.endCalls > 0; }, 60000))
        << pages.load() << " pages fetched and still following";
    EXPECT_LE(pages.load(), 13 * 2) << "each pass fetches its page at most twice";
    const QByteArray log = WindowFixture::read(f.cFile(QStringLiteral("TnxoDown/Error.bad")));
    EXPECT_TRUE(log.startsWith("I have followed 12 pages that each held a single link;\r\n")) << log.toStdString();
    EXPECT_FALSE(w.page.thisSitePending());
}
