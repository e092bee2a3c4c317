// One run at a time owns a program folder: a second copy of Tenaxo that
// shares it is refused before it touches anything there, and the folder is
// free again once the run that held it has ended.
#include "loopback_server.h"
#include "real_program.h"
#include "text_helpers.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tnx;
using tnxtest::crlf;
using tnxtest::WindowFixture;

namespace {

// Another copy of the program holding the folder, as the system sees it.
struct OtherCopy {
    int fd = -1;
    explicit OtherCopy(const QString& folder)
    {
        fd = ::open(
            QFile::encodeName(folder + QStringLiteral("/Tenaxo.lck")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~OtherCopy()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// True when nobody holds the folder's lock.
bool folderFree(const QString& folder)
{
    OtherCopy probe(folder);
    return probe.fd >= 0;
}

const QString kBusy = QStringLiteral("Another Tenaxo run is using the program folder");

// A window started interactively with a script to launch, and a recording
// whose bytes show whether Launch touched the folder.
Tenaxo& readyToLaunch(WindowFixture& f, const QString& probe, const char* recording)
{
    Tenaxo& w = f.start(probe);
    w.run.setScriptMenuOpened(true);
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nendscript!\r\n");
    WindowFixture::write(f.appFile(QStringLiteral("GrabFile.scr")), recording);
    return w;
}

} // namespace

TEST(FolderLock, LaunchIsRefusedWhileAnotherCopyHoldsTheFolder)
{
    tnxtest::Online net;
    {
        // Interactive: a clear message, and nothing in the folder is touched.
        WindowFixture f;
        Tenaxo& w = readyToLaunch(f, net.probe(), "the other run's recording");
        {
            OtherCopy other(f.appDir);
            ASSERT_GE(other.fd, 0);
            f.dialogs.clear();
            w.cmdLaunch->click();
            ASSERT_EQ(f.dialogs.boxes().size(), 1);
            EXPECT_EQ(f.dialogs.boxes()[0].lines,
                QStringList(
                    { kBusy, f.appDir, QStringLiteral("Please wait until that run has ended, then launch again.") }));
            EXPECT_EQ(WindowFixture::read(f.appFile(QStringLiteral("GrabFile.scr"))),
                QByteArray("the other run's recording"));
            EXPECT_EQ(w.mode.current(), WindowMode::Main);
            EXPECT_FALSE(w.run.launchedOnline());
            EXPECT_EQ(f.endCalls, 0);
        }
        // Once the other copy has gone, Launch runs, and gives the folder up
        // again when it returns.
        f.dialogs.clear();
        f.dialogs.type(QStringLiteral("C:\\DownTnxo"));
        f.dialogs.answer(Answer::Yes);
        w.cmdLaunch->click();
        EXPECT_TRUE(f.dialogs.sawText(QStringLiteral("Your script is done")));
        EXPECT_EQ(
            WindowFixture::read(f.appFile(QStringLiteral("GrabFile.scr"))), QByteArray("tenaxoscript:\r\nsite:\r\n"));
        EXPECT_TRUE(folderFree(f.appDir));
    }
    {
        // Unattended: no box waits; the program ends and reports the folder busy.
        WindowFixture f;
        Tenaxo& w = f.start(net.probe(), net.probe() + QStringLiteral("page.htm"));
        w.page.dropPendingPass();
        OtherCopy other(f.appDir);
        ASSERT_GE(other.fd, 0);
        f.dialogs.clear();
        w.page.setPageMode(true);
        w.Launch(Tenaxo::LaunchFrom::Page);
        EXPECT_TRUE(f.dialogs.boxes().isEmpty());
        EXPECT_EQ(f.endCalls, 1);
        EXPECT_EQ(w.run.exitStatus(), ExitStatus::FolderBusy);
        // The refusal goes to standard error through the window's reporter,
        // ahead of the run's summary line.
        ASSERT_EQ(f.errorLines.size(), 2) << f.errorLines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(
            f.errorLines[0].startsWith(QStringLiteral("tenaxo: another Tenaxo run is using the program folder ")));
        EXPECT_TRUE(f.errorLines[0].endsWith(QStringLiteral("; this run was refused")));
        EXPECT_FALSE(QFileInfo::exists(f.appFile(QStringLiteral("GrabFile.scr"))));
        EXPECT_FALSE(QFileInfo::exists(f.cFile(QStringLiteral("TnxoDown"))));
    }
}

TEST(FolderLock, ACommandLineRunHoldsTheFolderUntilItEnds)
{
    // Two real copies on one program folder: the first fetches a page's
    // script slowly, the second starts meanwhile on another page.
    tnxtest::LoopbackServer srv;
    const std::string slow(200000, 's');
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
    srv.route("/files/slow.zip", [&](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = slow;
        r.trickleMs = 20;
        r.trickleChunk = 4000;
        return r;
    });
    srv.serve("/files/other.zip", std::string(1000, 'o'));
    auto pageWith = [&](const char* file) {
        return "<html><body>\r\n" + crlf({ "tenaxoscript:", "site:", srv.url("/files/"), "file:", file, "endscript!" })
            + "</body></html>\r\n";
    };
    srv.serve("/one.htm", pageWith("slow.zip*200000"), "text/html");
    srv.serve("/two.htm", pageWith("other.zip"), "text/html");

    // Both copies share one program folder; nothing but the system's own
    // tools is on PATH.
    tnxtest::RealProgram world;
    QProcessEnvironment env = world.environment(
        QString::fromStdString(srv.url("/probe.htm")), { .noWaitCheck = false, .quietSites = false });
    env.insert(QStringLiteral("PATH"), world.tmp.path() + QStringLiteral(":/usr/bin:/bin"));
    QProcess first, second;
    for (QProcess* p : { &first, &second })
        p->setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_TRUE(tnxtest::RealProgram::start(first, { QString::fromStdString(srv.url("/one.htm")) }, env));
    ASSERT_TRUE(WindowFixture::waitUntil([&] { return srv.hits("/files/slow.zip") > 0; }, 60000));

    ASSERT_TRUE(tnxtest::RealProgram::start(second, { QString::fromStdString(srv.url("/two.htm")) }, env));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.state(), QProcess::Running) << "the refused copy finished before the run it yielded to";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 6) << "another run holds this program folder";
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("this run was refused")));
    EXPECT_EQ(srv.hits("/two.htm"), 0);
    EXPECT_EQ(srv.hits("/files/other.zip"), 0);

    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(QDir(world.down).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("slow.zip") });
    EXPECT_EQ(WindowFixture::read(world.down + QStringLiteral("/slow.zip")).size(), qsizetype(slow.size()));
    EXPECT_TRUE(folderFree(world.app)) << "the lock outlived the program";
}

// Without its lock no run can tell whether another shares the folder: a
// folder under the lock file's name stops Launch with the reason, and runs
// nothing.
TEST(FolderLock, ALockThatCannotBeTakenStopsLaunchWithTheReason)
{
    tnxtest::Online net;
    WindowFixture f;
    Tenaxo& w = readyToLaunch(f, net.probe(), "the last run's recording");
    ASSERT_TRUE(QDir().mkpath(f.appFile(QStringLiteral("Tenaxo.lck"))));
    f.dialogs.clear();
    w.cmdLaunch->click();
    ASSERT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_EQ(f.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("The program folder cannot be locked for this run:"),
            f.appFile(QStringLiteral("Tenaxo.lck"))
                + QStringLiteral(" is not a file Tenaxo can lock (a link, a folder or a read-only file)."),
            QStringLiteral("Please remove it, then launch again.") }));
    EXPECT_EQ(WindowFixture::read(f.appFile(QStringLiteral("GrabFile.scr"))), QByteArray("the last run's recording"));
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
    EXPECT_FALSE(w.run.launchedOnline());
    EXPECT_TRUE(QFileInfo(f.appFile(QStringLiteral("Tenaxo.lck"))).isDir());
}

// "Tenaxo.lck" is one of the program's own names: a script entry of that
// name in a download folder that is the program folder is fetched under
// another name (never "already present"), and a search that fetches it
// leaves the live lock where it is.
TEST(FolderLock, NoFetchLandsOnTheLockFile)
{
    tnxtest::LoopbackServer srv;
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
    srv.serve("/files/Tenaxo.lck", "a page's file");
    WindowFixture f;
    Tenaxo& w = f.start(QString::fromStdString(srv.url("/probe.htm")));
    f.enterScriptRun();
    QDir(f.cFile(QStringLiteral("Down"))).removeRecursively();
    ASSERT_TRUE(QFile::link(f.appDir, f.cFile(QStringLiteral("Down"))));
    ASSERT_EQ(w.folderLock.acquire(f.appDir), FolderLock::Result::Taken);
    const QString lock = f.appFile(QStringLiteral("Tenaxo.lck"));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &before), 0);
    auto fetch = [&] { w.FetchFile({ QString::fromStdString(srv.url("/files")), QStringLiteral("Tenaxo.lck") }); };
    fetch();
    EXPECT_EQ(w.run.tally().present, 0);
    EXPECT_EQ(srv.hits("/files/Tenaxo.lck"), 1);
    EXPECT_EQ(WindowFixture::read(f.appFile(QStringLiteral("_Tenaxo.lck"))), QByteArray("a page's file"));

    w.search.begin();
    fetch();
    w.search.end();
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_FALSE(folderFree(f.appDir));
    w.folderLock.release();
}
