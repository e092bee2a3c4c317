// Stop The Run, the run log Error.bad, and the command-line form of a message.
#include "loopback_server.h"
#include "platform/clock.h"
#include "transfer/http_component.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::WindowFixture;

namespace {
// Builds a QString from Latin-1 bytes, so every literal passed through it in these tests must stay
// within Latin-1.
QString S(const char* s)
{
    return QString::fromLatin1(s);
}

// The one line expected in the box an interactive stop shows; unattended stops log a different
// line instead.
const char* const kStopMessage = "You can run Tenaxo again to pick up whatever files you may have missed.";

// A window in the middle of a run, saving into C:\DownTnxo.
struct Running {
    // Declared before w because members are built in declaration order, and w refers to the window
    // fx makes.
    WindowFixture fx;
    Tenaxo& w;
    QString folder; // native download folder
    Running()
        : w(fx.make())
    {
        w.run.setAppDir(fx.appDir);
        // folder is the real directory behind C:\DownTnxo, created here so files written to the
        // save folder have somewhere to land.
        folder = fx.cFile(S("DownTnxo"));
        QDir().mkpath(folder);
        w.run.setSaveDir(S("C:\\DownTnxo\\"));
        // The target folder copies the save folder, so startTransfer's targetDir() + name gives
        // C:\DownTnxo\<name>.
        w.run.setTargetDir(w.run.saveDir());
        // Starts every test as an interactive run after an online Launch; the cases that want the
        // logged path change this.
        w.run.setLaunchedOnline(true);
        w.ShowRunningMode();
    }
    QStringList folderEntries() const
    {
        // Hidden and system entries are listed too, so an empty result means nothing at all was
        // left behind.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // Starts HTTP1 on `url` into `name` as the fetch would.
    void startTransfer(const std::string& url, const QString& name, qint64 expected)
    {
        // The order mirrors the fetch: set the expected size, pick the file, start the clock, then
        // hand HTTP1 the URL and the transfer's local path.
        w.transfer.reset(expected);
        w.transfer.useFile(w.run.targetDir() + name);
        w.transfer.begin(tnx::clock().monoSeconds(), false);
        w.HTTP1->begin({ QString::fromStdString(url), w.transfer.localFilePath() });
    }
};
} // namespace

TEST(StopTheRun, DeletesAHalfWrittenFile)
{
    LoopbackServer server;
    tnxtest::Response big;
    // The server sends 64 KiB of the 256 KiB body and then stalls for 30 s, so Stop arrives while
    // the file is only partly written.
    big.body = std::string(256 * 1024, 'x');
    big.stallAfterBytes = 64 * 1024;
    big.stallMs = 30000;
    server.route("/big.zip", [big](const tnxtest::Request&, int) { return big; });

    Running r;
    r.startTransfer(server.url("/big.zip"), S("big.zip"), 256 * 1024);
    // Waits for the first bytes, so the file exists on disk before Stop is clicked.
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return r.w.transfer.bytesSoFar() > 0; }));
    ASSERT_FALSE(r.folderEntries().isEmpty()) << "the body is being written";
    r.w.cmdStopTheRun->click();

    EXPECT_TRUE(r.w.run.stopRequested());
    EXPECT_EQ(r.w.HTTP1->RunState(), 0);
    EXPECT_FALSE(r.w.transfer.transferBusy());
    // Stopping leaves the counter short of the expected size, which is what marks the file as
    // partial and deletes it.
    EXPECT_LT(r.w.transfer.bytesSoFar(), r.w.transfer.expectedBytes());
    EXPECT_TRUE(r.folderEntries().isEmpty()) << r.folderEntries().join(S(", ")).toStdString();
    EXPECT_EQ(r.w.mode.current(), WindowMode::Main);
    server.stop();
}

TEST(StopTheRun, KeepsACompletedFile)
{
    LoopbackServer server;
    server.serve("/done.zip", std::string(10000, 'd'));
    Running r;
    bool ended = false;
    // Connected before the transfer starts so a quick TransferEnded is not missed.
    QObject::connect(r.w.HTTP1, &HttpComponent::TransferEnded, &r.w, [&] { ended = true; });
    r.startTransfer(server.url("/done.zip"), S("done.zip"), 10000);
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return ended; }));
    ASSERT_EQ(r.w.transfer.bytesSoFar(), 10000);

    r.w.cmdStopTheRun->click();
    EXPECT_EQ(r.folderEntries(), QStringList { S("done.zip") });
    EXPECT_EQ(WindowFixture::read(r.folder + S("/done.zip")).size(), 10000);
    EXPECT_EQ(r.w.mode.current(), WindowMode::Main);
}

TEST(StopTheRun, ALeftoverShortFileIsDeletedAndAnyOtherKept)
{
    Running r;
    WindowFixture::write(r.folder + S("/short.zip"), "12345");
    r.w.transfer.reset(10);
    r.w.transfer.useFile(S("C:\\DownTnxo\\short.zip"));
    // 5 of 10 expected bytes counts as partial, so Stop removes the file.
    r.w.transfer.progress(5, tnx::clock().monoSeconds(), 24);
    r.w.cmdStopTheRun->click();
    EXPECT_FALSE(WindowFixture::exists(r.folder + S("/short.zip")));

    // No size expected: nothing counts as partial.
    Running r2;
    WindowFixture::write(r2.folder + S("/any.zip"), "12345");
    // An expected size of 0 means no size is known, so the same 5 bytes count as complete and the
    // file stays.
    r2.w.transfer.reset(0);
    r2.w.transfer.useFile(S("C:\\DownTnxo\\any.zip"));
    r2.w.transfer.progress(5, tnx::clock().monoSeconds(), 24);
    r2.w.cmdStopTheRun->click();
    EXPECT_TRUE(WindowFixture::exists(r2.folder + S("/any.zip")));
}

TEST(StopTheRun, UnattendedLogsAndInteractiveTells)
{
    struct Case {
        const char* name;
        const char* commandUrl;
        bool launchedOnline;
        bool logged;
    };
    // A non-empty command URL marks an unattended run; it logs even when launched online, as does
    // a stop before any online Launch.
    const Case cases[] = {
        { "unattended", "http://127.0.0.1:9/page.htm", true, true },
        { "before any online Launch", "", false, true },
        { "interactive after a Launch", "", true, false },
    };
    for (const Case& c : cases) {
        Running r;
        r.w.run.setCommandUrl(S(c.commandUrl));
        r.w.run.setLaunchedOnline(c.launchedOnline);
        // A log already holding one line shows that Stop appends its own CRLF-ended line rather
        // than overwriting the file.
        WindowFixture::write(r.folder + S("/Error.bad"), "Failed to Correctly Download http://x.invalid\r\n");
        r.w.cmdStopTheRun->click();

        const QByteArray log = WindowFixture::read(r.folder + S("/Error.bad"));
        const auto& boxes = r.fx.dialogs.boxes();
        if (c.logged) {
            EXPECT_EQ(
                log, QByteArray("Failed to Correctly Download http://x.invalid\r\nOperation Cancelled by user\r\n"))
                << c.name;
            EXPECT_TRUE(boxes.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(log, QByteArray("Failed to Correctly Download http://x.invalid\r\n")) << c.name;
            ASSERT_EQ(boxes.size(), 1) << c.name;
            EXPECT_EQ(boxes[0].lines, QStringList { S(kStopMessage) });
            EXPECT_EQ(boxes[0].title, S("Tenaxo"));
        }
        EXPECT_TRUE(r.w.run.stopRequested()) << c.name;
        EXPECT_EQ(r.w.mode.current(), WindowMode::Main) << c.name;
    }
}

TEST(ErrorLog, WithoutADownloadFolderNothingIsWrittenAtTheRootOfDriveC)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setAppDir(fx.appDir);
    // With no save folder, no Error.bad may appear at the root of the drive.
    w.run.setSaveDir(QString());
    w.run.setLaunchedOnline(false);
    w.cmdStopTheRun->click();
    EXPECT_TRUE(QDir(fx.driveC).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty()) << "a stop before any Launch only logs, as ever";
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
}

TEST(ErrorLog, AnUnwritableLogGoesToTheCallerButTheRunStillStops)
{
    Running r;
    // Setting the command URL makes this run log rather than show a box, so the missing drive
    // makes the log write fail.
    r.w.run.setSaveDir(S("Q:\\Gone\\")); // a drive that does not exist
    r.w.run.setCommandUrl(S("http://127.0.0.1:9/"));
    EXPECT_THROW(r.w.AppendErrorLog(S("x")), RunError);
    // Calling the handler directly lets RunError reach the test, which then checks that the mode
    // was still set back to Main.
    EXPECT_THROW(r.w.cmdStopTheRun_Click(), RunError);
    EXPECT_EQ(r.w.mode.current(), WindowMode::Main);
}

TEST(TellOrLog, CommandLineRunsLogEveryLineOthersGetABox)
{
    Running r;
    // The empty middle line checks that a blank line is logged as a bare CRLF.
    const QStringList lines { S("first line"), S(""), S("third line") };
    r.w.TellOrLog(lines, S("Some Title"));
    ASSERT_EQ(r.fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(r.fx.dialogs.boxes()[0].lines, lines);
    EXPECT_EQ(r.fx.dialogs.boxes()[0].title, S("Some Title"));
    EXPECT_FALSE(WindowFixture::exists(r.folder + S("/Error.bad")));

    // From here the run is unattended, so the box count stays at 1 and the lines go to Error.bad
    // instead.
    r.w.run.setCommandUrl(S("http://127.0.0.1:9/"));
    r.w.TellOrLog(lines, S("Some Title"));
    EXPECT_EQ(r.fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(WindowFixture::read(r.folder + S("/Error.bad")), QByteArray("first line\r\n\r\nthird line\r\n"));
}
