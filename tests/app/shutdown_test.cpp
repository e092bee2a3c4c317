// Exit, the close request and the running flag on the real window.
#include "platform/clock.h"
#include "transfer/http_component.h"

#include "loopback_server.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

using tnxtest::Online;

QString flag(const WindowFixture& f)
{
    return f.appFile(QStringLiteral("Running.flg"));
}

// Every box shown since the last clear, as "title|first line".
QStringList shown(const WindowFixture& f)
{
    QStringList out;
    for (const auto& b : f.dialogs.boxes())
        out << b.title + QLatin1Char('|') + b.lines.value(0);
    return out;
}

} // namespace

TEST(Exit, MessagesDependOnWhatTheProgramDid)
{
    struct Case {
        const char* name;
        bool launched; // a Launch passed its online test
        bool fetched; // a file arrived
        bool loginPending; // the last run attempted no transfer
        bool commandLine;
        QString expected; // "" when Exit is silent
    };
    const Case cases[] = {
        { "no Launch", false, false, false, false, QString() },
        { "Launch, nothing fetched", true, false, false, false,
            QStringLiteral("(didn't get anything)|Please make sure you really are connected to the internet,") },
        { "good run", true, true, false, false,
            QStringLiteral("Tenaxo|You can run Tenaxo again to pick up whatever files you may have missed.") },
        { "every file was already there", true, false, true, false, QString() },
        { "command-line program", true, false, false, true, QString() },
    };
    Online net;
    for (const Case& c : cases) {
        WindowFixture f;
        Tenaxo& w = f.start(net.probe(), c.commandLine ? net.probe() + QStringLiteral("page.htm") : QString());
        ASSERT_TRUE(WindowFixture::exists(flag(f))) << c.name;
        f.dialogs.clear();
        w.run.setLaunchedOnline(c.launched);
        w.run.setFileFetched(c.fetched);
        w.run.setLoginPending(c.loginPending);
        w.cmdQuit->click();
        EXPECT_EQ(f.endCalls, 1) << c.name;
        EXPECT_TRUE(w.run.programEnded() && w.run.stopRequested()) << c.name;
        EXPECT_FALSE(w.isVisible()) << c.name;
        EXPECT_FALSE(WindowFixture::exists(flag(f))) << c.name;
        EXPECT_EQ(shown(f), c.expected.isEmpty() ? QStringList() : QStringList { c.expected }) << c.name;
        // Nothing of the window runs once the program has ended.
        w.cmdQuit->click();
        w.cmdLaunch->click();
        EXPECT_EQ(f.endCalls, 1) << c.name;
        EXPECT_EQ(f.dialogs.boxes().size(), c.expected.isEmpty() ? 0 : 1) << c.name;
    }
}

TEST(Exit, AfterALaunchThatWentNowhere)
{
    // A Launch that passed the online test and was cancelled at the folder
    // question fetched nothing: Exit says so.
    Online net;
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    w.run.setScriptMenuOpened(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    f.dialogs.clear();
    w.cmdLaunch->click(); // the input box is cancelled, then the default question too
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
    f.dialogs.clear();
    w.cmdQuit->click();
    EXPECT_EQ(shown(f),
        QStringList {
            QStringLiteral("(didn't get anything)|Please make sure you really are connected to the internet,") });
    EXPECT_EQ(f.endCalls, 1);
}

// A transfer that is still running when the user leaves: the half-written
// file goes, whichever way out is taken; a completed file stays.
class LeavingDuringADownload : public ::testing::TestWithParam<bool> { };

TEST_P(LeavingDuringADownload, DeletesOnlyThePartialFile)
{
    const bool viaClose = GetParam();
    Online net;
    tnxtest::Response slow;
    slow.body = std::string(200000, 'x');
    slow.trickleMs = 50;
    net.server.route("/big.zip", [&](const tnxtest::Request&, int) { return slow; });
    WindowFixture f;
    Tenaxo& w = f.start(net.probe());
    f.dialogs.clear();

    const QString dl = f.cFile(QStringLiteral("DownTnxo"));
    QDir().mkpath(dl);
    WindowFixture::write(dl + QStringLiteral("/done.zip"), "complete");

    // The state the transfer code keeps while the download runs.
    w.transfer.reset(200000);
    w.transfer.useFile(QStringLiteral("C:\\DownTnxo\\big.zip"));
    // No run around it: spared, to keep the watchdog from stopping it.
    w.transfer.begin(tnx::clock().monoSeconds(), true);
    w.HTTP1->begin({ QString::fromStdString(net.server.url("/big.zip")), w.transfer.localFilePath() });
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return w.transfer.bytesSoFar() > 0; }));

    if (viaClose)
        w.close();
    else
        w.cmdQuit->click();
    EXPECT_EQ(w.HTTP1->RunState(), 0);
    EXPECT_FALSE(w.transfer.transferBusy());
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_FALSE(WindowFixture::exists(flag(f)));
    // Only the completed file is left in the folder: no final name, no
    // hidden partial sibling.
    WindowFixture::waitUntil([] { return false; }, 200);
    EXPECT_EQ(QDir(dl).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("done.zip") });
    EXPECT_TRUE(f.dialogs.boxes().isEmpty()) << "nothing is asked or shown";
}

INSTANTIATE_TEST_SUITE_P(ExitOrClose, LeavingDuringADownload, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "CloseRequest" : "ExitButton"; });

TEST(Exit, PartialFileRuleKeepsACompletedFile)
{
    WindowFixture f;
    Tenaxo& w = f.start(QString());
    const QString file = f.cFile(QStringLiteral("DownTnxo/a.zip"));
    WindowFixture::write(file, "0123456789");
    w.transfer.reset(10);
    w.transfer.useFile(QStringLiteral("C:\\DownTnxo\\a.zip"));
    w.transfer.progress(10, tnx::clock().monoSeconds(), 24);
    w.ApplyPartialFileRule();
    EXPECT_TRUE(WindowFixture::exists(file));
    w.transfer.progress(4, tnx::clock().monoSeconds(), 24);
    w.ApplyPartialFileRule();
    EXPECT_FALSE(WindowFixture::exists(file));
}

TEST(RunningFlag, OneLinePerStartAndGoneAfterACleanExit)
{
    WindowFixture f;
    // A previous run that crashed left its marker.
    WindowFixture::write(flag(f), "Running\r\n");
    Tenaxo& w = f.start(QString());
    EXPECT_EQ(WindowFixture::read(flag(f)), QByteArray("Running\r\nRunning\r\n"));
    w.cmdQuit->click();
    EXPECT_FALSE(WindowFixture::exists(flag(f)));
}

TEST(RunningFlag, GoesWhenTheWindowIsDestroyed)
{
    WindowFixture f;
    f.start(QString());
    ASSERT_TRUE(WindowFixture::exists(flag(f)));
    f.window.reset(); // unloaded by some other path than Exit or close
    EXPECT_FALSE(WindowFixture::exists(flag(f)));
}
