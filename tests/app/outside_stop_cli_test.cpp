// The real program stopped from outside, and writing to a reader that has
// gone: a closed terminal, repeated signals, a signal during start-up and a
// closed pipe on standard error all end (or go on) in good order.
#include "program_fixture.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <atomic>
#include <csignal>
#include <vector>

using tnxtest::LoopbackServer;
using tnxtest::Response;

namespace {

struct OutsideStop : tnxtest::ProgramTest {
    // Waits until `done` holds while the program runs.
    bool whileRunning(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && proc.state() == QProcess::Running; ++i) {
            if (done())
                return true;
            proc.waitForFinished(50);
        }
        return done();
    }
};

} // namespace

TEST_F(OutsideStop, EachWayOfStoppingMidTransferIsOrderlyAndAQuickThirdSignalEndsAtOnce)
{
    serveSlowPage();
    const struct {
        const char* name;
        std::vector<int> signals; // sent back to back
        bool orderly;
    } cases[] = {
        { "a closed terminal", { SIGHUP }, true },
        { "SIGTERM twice", { SIGTERM, SIGTERM }, true },
        { "SIGINT twice", { SIGINT, SIGINT }, true },
        { "SIGINT three times", { SIGINT, SIGINT, SIGINT }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        err.clear();
        QDir(down).removeRecursively();
        ASSERT_TRUE(start({ qurl("/dl.htm") }, probedEnvironment()));
        const bool partial = whileRunning([&] {
            const QDir d(down);
            for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::Hidden))
                if (f.size() > 0)
                    return true;
            return false;
        });
        ASSERT_TRUE(partial) << "the transfer never started; stderr: " << proc.readAllStandardError().toStdString();
        for (const int sig : c.signals)
            ::kill(pid_t(proc.processId()), sig);
        EXPECT_EQ(finish(10000), 5) << err.toStdString();
        EXPECT_FALSE(flagLeft());
        EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/slow.zip"))) << "no short file under the final name";
        if (c.orderly) {
            EXPECT_TRUE(errLines().contains(QStringLiteral("tenaxo: stopped by a signal"))) << err.toStdString();
            EXPECT_EQ(downloadFolder(), QStringList()) << "no partial file, no hidden partial sibling";
        }
    }
}

TEST_F(OutsideStop, AnInterruptDuringStartUpIsAStopNotAMissingConnection)
{
    // The probe answers slowly: the signal comes while start-up waits on it.
    srv.route("/slowprobe.htm", [](const tnxtest::Request&, int) {
        Response r;
        r.body = "<html>probe</html>";
        r.headerDelayMs = 4000;
        return r;
    });
    servePage("/dl.htm", { "never.zip" });
    ASSERT_TRUE(start({ qurl("/dl.htm") }, environment(qurl("/slowprobe.htm"))));
    ASSERT_TRUE(whileRunning([&] { return srv.hits("/slowprobe.htm") > 0; }));
    ::kill(pid_t(proc.processId()), SIGINT);
    EXPECT_EQ(finish(10000), 5) << err.toStdString();
    EXPECT_TRUE(errLines().contains(QStringLiteral("tenaxo: stopped by a signal"))) << err.toStdString();
    EXPECT_FALSE(err.contains("no internet connection")) << err.toStdString();
    EXPECT_FALSE(flagLeft());
    EXPECT_EQ(srv.hits("/dl.htm"), 0);
}

TEST_F(OutsideStop, AReaderThatHasGoneDoesNotEndTheRun)
{
    // Each missing file writes its line to standard error when it is given
    // up; `head -1` is gone after the first, before the files that follow.
    srv.serve("/files/a.zip", std::string(2000, 'a'));
    srv.serve("/files/b.zip", std::string(1000, 'b'));
    servePage("/dl.htm", { "gone1.zip", "gone2.zip", "a.zip", "b.zip" });
    QProcess shell;
    const QString line = QStringLiteral("\"$0\" \"$1\" 2>&1 | head -1 >/dev/null; exit ${PIPESTATUS[0]}");
    shell.setProcessEnvironment(probedEnvironment());
    shell.start(
        QStringLiteral("/bin/bash"), { QStringLiteral("-c"), line, QStringLiteral(TENAXO_BINARY), qurl("/dl.htm") });
    ASSERT_TRUE(shell.waitForStarted(10000));
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 1) << "two files failed; 141 is a death by SIGPIPE";
    EXPECT_EQ(downloadFolder(),
        (QStringList { QStringLiteral("Error.bad"), QStringLiteral("a.zip"), QStringLiteral("b.zip") }));
    EXPECT_EQ(read(down + QStringLiteral("/b.zip")), QByteArray(1000, 'b'));
    EXPECT_FALSE(flagLeft());
}

TEST_F(OutsideStop, AShortArgumentLeavesTheProgramAWindow)
{
    // No unattended run is arranged: the window waits for its user, and no
    // box is answered unseen (the no-wait check would end the program).
    // Stopped from outside, it closes as a window does, with nothing to
    // report on standard error.
    ASSERT_TRUE(start({ QStringLiteral("ab") }, probedEnvironment()));
    ASSERT_TRUE(whileRunning([&] { return srv.hits("/probe.htm") > 0; }));
    EXPECT_FALSE(proc.waitForFinished(1500)) << proc.readAllStandardError().toStdString();
    ASSERT_EQ(proc.state(), QProcess::Running);
    ::kill(pid_t(proc.processId()), SIGTERM);
    EXPECT_EQ(finish(10000), 5);
    EXPECT_TRUE(errLines().isEmpty()) << err.toStdString();
    EXPECT_FALSE(flagLeft());
}

TEST(ShortArgument, ShowsItsBoxesAndEndsWithZeroLikeAnyWindow)
{
    tnxtest::Online net;
    tnxtest::WindowFixture f;
    tnx::Tenaxo& w = f.start(net.probe(), QStringLiteral("ab"));
    EXPECT_FALSE(w.page.thisSitePending());
    w.cmdLaunch->click();
    ASSERT_FALSE(f.dialogs.boxes().isEmpty());
    EXPECT_EQ(f.dialogs.boxes().first().title, QStringLiteral("The script menu hasn't been opened."));
    EXPECT_TRUE(f.dialogs.unattendedBoxes().isEmpty());
    EXPECT_TRUE(f.errorLines.isEmpty()) << f.errorLines.join(QLatin1Char('|')).toStdString();
    w.cmdQuit->click();
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_EQ(w.ProcessExitCode(), 0);
}
