// The command line as a contract for scripts and schedulers: the real
// program, started with an address and a loopback world, ends by itself with
// the status its outcome calls for, says on standard error what happened,
// and never waits for anybody (the no-wait check is on for every start).
#include "app/command_line.h"
#include "app/run_report.h"
#include "program_fixture.h"
#include "transfer/http_component.h"
#include "window_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>

using tnxtest::LoopbackServer;
using tnxtest::Response;

namespace {

// 40000 bytes of 'g': the body of the file that every test can fetch successfully.
const std::string kGood(40000, 'g');

// Whatever the program asks the desktop to open is only written down.
struct Cli : tnxtest::ProgramTest {
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Each test starts with good.zip served, so a page listing it has one file that always
        // succeeds.
        srv.serve("/files/good.zip", kGood);
    }

    std::string url(const std::string& path) const { return srv.url(path); }

    // The ASSERT inside a void helper only returns from the helper; the calling test continues and
    // then fails through finish() or its own checks.
    void start(const QStringList& args, const QProcessEnvironment& env) { ASSERT_TRUE(RealProgram::start(args, env)); }

    int run(const QStringList& args) { return run(args, probedEnvironment()); }
    int run(const QStringList& args, const QProcessEnvironment& env)
    {
        start(args, env);
        // finish() waits for the program to end and yields its exit status.
        return finish();
    }

    // opened.log in the program's binary folder records every request to the desktop to open
    // something. Its absence means nothing was opened.
    bool anythingOpened() const { return QFileInfo::exists(bin + QStringLiteral("/opened.log")); }
    void stopMidTransfer(int sig);
};

} // namespace

TEST_F(Cli, HelpAndVersionAnswerOnStandardOutputWithoutAWindow)
{
    struct Case {
        const char* arg;
        const char* says;
    };
    // Each option's output must contain a phrase it alone would print: the exit-status table, an
    // environment variable name, or the library versions.
    for (const Case& c : { Case { "--help", "Exit status" }, Case { "-h", "TENAXO_DRIVE_C" },
             Case { "--version", "libcurl " }, Case { "-V", "Qt " } }) {
        SCOPED_TRACE(c.arg);
        out.clear();
        err.clear();
        // No display at all: an option needs none.
        QProcessEnvironment env = probedEnvironment();
        // With every display variable removed, the option still exits 0. This shows it needs no
        // window or display.
        for (const char* var : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
            env.remove(QString::fromLatin1(var));
        EXPECT_EQ(run({ QString::fromLatin1(c.arg) }, env), 0);
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        // Neither Running.flg nor a probe hit appears, so the program ended before any start-up
        // step.
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Running.flg")));
        EXPECT_EQ(srv.hits("/probe.htm"), 0) << "nothing was probed";
    }
    out.clear();
    run({ QStringLiteral("--help") });
    // The help text must name both schemes, the " lf " word, Error.bad, and the first and last
    // rows of the exit-status table.
    for (const char* forms :
        { "http://", "https://", " lf ", "Error.bad", "0  nothing failed", "6  another Tenaxo run" })
        EXPECT_TRUE(out.contains(forms)) << forms;
}

TEST_F(Cli, AnUnknownOptionIsRefused)
{
    // An unknown option ends with status 2 and leaves no Running.flg behind.
    EXPECT_EQ(run({ QStringLiteral("--frobnicate") }), 2);
    EXPECT_TRUE(err.contains("unknown option: --frobnicate")) << err.toStdString();
    EXPECT_FALSE(flagLeft());
}

TEST_F(Cli, AnAddressWithoutSchemeEndsWithStatusTwo)
{
    EXPECT_EQ(run({ QStringLiteral("www.example.invalid/page.htm") }), 2);
    EXPECT_TRUE(err.contains("not an address Tenaxo can fetch: www.example.invalid/page.htm")) << err.toStdString();
    EXPECT_TRUE(err.contains("To tenaxo a site, copy a site's url")) << "the hint is on standard error";
    // No download folder was chosen: nothing is written into drive C's root.
    EXPECT_FALSE(QFileInfo::exists(driveC + QStringLiteral("/Error.bad")));
    EXPECT_FALSE(flagLeft());
}

TEST_F(Cli, AnUnusableDownloadFolderEndsWithStatusFour)
{
    // A file stands where the download folder would be made.
    QFile blocker(down);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    servePage("/dl.htm", { "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }), 4);
    EXPECT_TRUE(err.contains("TnxoDown is not a functioning directory")) << err.toStdString();
    EXPECT_EQ(srv.hits("/files/good.zip"), 0);
    EXPECT_FALSE(flagLeft());
}

TEST_F(Cli, AnUnusableProgramFolderEndsWithStatusFour)
{
    // The program folder lies below a file, so it can never be made.
    QFile blocker(tmp.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment env = probedEnvironment();
    env.insert(QStringLiteral("TENAXO_APP_DIR"), tmp.path() + QStringLiteral("/blocker/app"));
    servePage("/dl.htm", { "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }, env), 4);
    EXPECT_TRUE(err.contains("the program folder cannot be written")) << err.toStdString();
    EXPECT_EQ(srv.hits("/dl.htm"), 0);
}

TEST_F(Cli, ProbesDownAtStartUpEndWithStatusThree)
{
    servePage("/dl.htm", { "good.zip" });
    // The environment carries a different probe address. The start-up probe then fails, and the
    // run ends with status 3 before the page is requested.
    EXPECT_EQ(run({ qurl("/dl.htm") }, environment(QStringLiteral("http://127.0.0.1:9/"))), 3);
    EXPECT_TRUE(err.contains("no internet connection")) << err.toStdString();
    EXPECT_EQ(srv.hits("/dl.htm"), 0);
    EXPECT_FALSE(flagLeft());
}

TEST_F(Cli, AConnectionLostMidRunEndsWithStatusThree)
{
    // The probe page goes away once the file's server starts to fail.
    auto probeDown = std::make_shared<std::atomic<bool>>(false);
    srv.route("/probe.htm", [probeDown](const tnxtest::Request&, int) {
        Response r;
        if (probeDown->load()) {
            r.resetBeforeResponse = true;
            return r;
        }
        r.body = "<html>up</html>";
        r.headers.push_back({ "Content-Type", "text/html" });
        return r;
    });
    // cut.zip always answers 503. A later probe then finds the connection gone, so the run ends
    // with status 3 and never reaches good.zip.
    srv.route("/files/cut.zip", [probeDown](const tnxtest::Request&, int) {
        probeDown->store(true);
        Response r;
        r.status = 503;
        r.reason = "Service Unavailable";
        return r;
    });
    servePage("/dl.htm", { "cut.zip", "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }), 3);
    EXPECT_EQ(srv.hits("/files/good.zip"), 0) << "the run ended where the connection went";
    EXPECT_TRUE(err.contains("no internet connection")) << err.toStdString();
    EXPECT_FALSE(flagLeft());
    EXPECT_FALSE(anythingOpened());
}

TEST_F(Cli, AFileWhoseBodyNeverMatchesItsDigestFailsWithThatReason)
{
    srv.route("/files/bent.zip", [](const tnxtest::Request&, int) {
        Response r;
        r.body = kGood;
        // The Digest header carries the base64 SHA-256 of "not this", so the body never matches
        // it.
        r.headers.push_back({ "Digest",
            "SHA-256=" + QCryptographicHash::hash("not this", QCryptographicHash::Sha256).toBase64().toStdString() });
        return r;
    });
    servePage("/dl.htm", { "bent.zip", "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }), 1);
    // All 20 requests are made before the file counts as failed. Nothing of it is kept, and the
    // run still goes on to good.zip, ending with status 1.
    EXPECT_EQ(srv.hits("/files/bent.zip"), 20);
    EXPECT_TRUE(errLines().contains(
        QStringLiteral("tenaxo: failed: ") + qurl("/files/bent.zip") + QStringLiteral(": digest mismatch")))
        << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/bent.zip")));
    EXPECT_TRUE(QFileInfo::exists(down + QStringLiteral("/good.zip")));
}

TEST_F(Cli, AFileFailingAllItsAttemptsEndsWithStatusOneAndOpensNothing)
{
    // gone.zip is not served, and the run reports HTTP 404 for it.
    servePage("/dl.htm", { "gone.zip", "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }), 1);
    EXPECT_EQ(srv.hits("/files/gone.zip"), 20);
    EXPECT_FALSE(anythingOpened()) << read(bin + QStringLiteral("/opened.log")).toStdString();
    const QStringList lines = errLines();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("tenaxo: failed: ") + qurl("/files/gone.zip") + QStringLiteral(": HTTP 404")))
        << err.toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("tenaxo: 1 fetched, 0 already present, 1 failed"));
    // The run log keeps its own line, and only that.
    EXPECT_EQ(read(down + QStringLiteral("/Error.bad")),
        QByteArray::fromStdString("Failed to Correctly Download " + url("/files/gone.zip") + "\r\n"));
    EXPECT_EQ(downloadFolder(), QStringList({ QStringLiteral("Error.bad"), QStringLiteral("good.zip") }));
    EXPECT_FALSE(flagLeft());

    // A second run finds the good file there and counts it so.
    err.clear();
    // The second run counts good.zip as already present. The status stays 1 because gone.zip still
    // fails.
    EXPECT_EQ(run({ qurl("/dl.htm") }), 1);
    EXPECT_EQ(errLines().last(), QStringLiteral("tenaxo: 0 fetched, 1 already present, 1 failed"));
}

TEST_F(Cli, EverythingFetchedOrPresentEndsWithStatusZero)
{
    servePage("/dl.htm", { "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }), 0);
    // On success, standard error holds only the summary line.
    EXPECT_EQ(errLines(), QStringList({ QStringLiteral("tenaxo: 1 fetched, 0 already present, 0 failed") }));
    EXPECT_EQ(downloadFolder(), QStringList({ QStringLiteral("good.zip") }));
}

TEST_F(Cli, SigtermOrSigintMidTransferStopsCleanlyWithStatusFive)
{
    for (const int sig : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(sig);
        stopMidTransfer(sig);
    }
}

void Cli::stopMidTransfer(int sig)
{
    // Clearing the output, download folder and server log before each signal makes the second pass
    // independent of the first.
    err.clear();
    QDir(down).removeRecursively();
    srv.clearLog();
    serveSlowPage();
    start({ qurl("/dl.htm") }, probedEnvironment());
    // Wait until part of the file lies in the download folder.
    bool partial = false;
    // Polls up to 600 times 50 ms, about 30 seconds, while the program runs, until some file in
    // the download folder has bytes, that is, until the transfer is mid-way.
    for (int i = 0; i < 600 && !partial && proc.state() == QProcess::Running; ++i) {
        proc.waitForFinished(50);
        for (const QString& f : downloadFolder())
            partial = partial || QFileInfo(down + QLatin1Char('/') + f).size() > 0;
    }
    ASSERT_TRUE(partial) << "the transfer never started; stderr: " << proc.readAllStandardError().toStdString();
    ::kill(pid_t(proc.processId()), sig);
    // The program must end within five seconds with status 5 and report the signal. The
    // part-written file and any hidden sibling must be gone.
    EXPECT_EQ(finish(5000), 5) << err.toStdString();
    EXPECT_TRUE(errLines().contains(QStringLiteral("tenaxo: stopped by a signal"))) << err.toStdString();
    EXPECT_EQ(downloadFolder(), QStringList()) << "no partial file, no hidden partial sibling";
    EXPECT_FALSE(flagLeft());
}

TEST_F(Cli, WithoutADisplayARunGoesOffscreenAndTheWindowRefuses)
{
    QProcessEnvironment env = probedEnvironment();
    // With no display variables, a run given an address still succeeds offscreen and keeps the
    // whole file. A start with no address wants the window and is refused with status 2.
    for (const char* var : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
        env.remove(QString::fromLatin1(var));
    servePage("/dl.htm", { "good.zip" });
    EXPECT_EQ(run({ qurl("/dl.htm") }, env), 0) << err.toStdString();
    EXPECT_EQ(read(down + QStringLiteral("/good.zip")).size(), qsizetype(kGood.size()));

    err.clear();
    EXPECT_EQ(run({}, env), 2);
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
    EXPECT_FALSE(flagLeft());
}

TEST(NoWaitCheck, ABoxOfACommandLineRunFailsTheTestAndIsAnsweredAtOnce)
{
    tnxtest::Online net;
    tnxtest::WindowFixture f;
    // The in-process window starts with a command-line address, which makes it an unattended run
    // for the no-wait check.
    tnx::Tenaxo& w = f.start(net.probe(), net.probe() + QStringLiteral("page.htm"));
    // The save folder is drive C's root, which is where the check below reads Error.bad.
    w.run.setSaveDir(QStringLiteral("C:\\"));
    testing::TestPartResultArray failures;
    tnx::Answer answer = tnx::Answer::OK;
    {
        // The no-wait check reports a box as a test failure. Intercepting it on this thread
        // collects that failure here instead of failing this test, and exactly one is expected.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        answer = w.Msg({ QStringLiteral("Shall I wait?") }, tnx::Buttons::YesNoCancel, QStringLiteral("A question"));
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(std::string(failures.GetTestPartResult(0).message()).find("a box would wait") != std::string::npos);
    // The box is answered Cancel at once and never shown. Its text goes to standard error with the
    // "tenaxo: " prefix and into Error.bad.
    EXPECT_EQ(answer, tnx::Answer::Cancel);
    EXPECT_TRUE(f.dialogs.boxes().isEmpty()) << "the box never reached a person";
    EXPECT_EQ(f.errorLines, QStringList { QStringLiteral("tenaxo: Shall I wait?") });
    EXPECT_EQ(tnxtest::WindowFixture::read(f.cFile(QStringLiteral("Error.bad"))), QByteArray("Shall I wait?\r\n"));

    // The same box in an interactive session goes to the person as ever.
    w.run.setCommandUrl(QString());
    f.dialogs.answer(tnx::Answer::Yes);
    EXPECT_EQ(w.Msg({ QStringLiteral("Shall I wait?") }, tnx::Buttons::YesNoCancel, QStringLiteral("A question")),
        tnx::Answer::Yes);
    EXPECT_EQ(f.dialogs.boxes().size(), 1);
}
