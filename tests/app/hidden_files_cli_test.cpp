// The real program and the files it keeps out of sight: a hidden file that
// is a hard link to a file elsewhere is never written, data kept to be
// continued is named with its size, a killed run's leftovers are swept, and
// a program folder whose lock cannot be taken runs nothing.
#include "program_fixture.h"
#include "text_helpers.h"

#include "app/run_report.h"
#include "transfer/resume_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using tnxtest::LoopbackServer;
using tnxtest::Request;
using tnxtest::Response;

namespace {

// A process id nobody has any more.
qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"));
    p.waitForFinished(10000);
    return p.processId() > 0 ? p.processId() : 999999;
}

struct HiddenFilesCli : tnxtest::ProgramTest {
    HiddenFilesCli()
    {
        settingsText = "Resume=Yes\n";
        recordOpener = false;
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }
    void start() { ASSERT_TRUE(RealProgram::start({ qurl("/dl.htm") }, probedEnvironment())); }
    QString hidden(const char* fileName) const
    {
        return down + QLatin1Char('/') + tnx::resume::partialNameFor(QString::fromLatin1(fileName));
    }
};

// A file served whole with a strong validator, Range honoured.
Response servedWithRange(const std::string& body, const Request& q)
{
    Response r;
    r.headers.push_back({ "ETag", "\"one\"" });
    long long from = 0;
    const std::string range = q.header("range");
    if (range.rfind("bytes=", 0) == 0 && q.header("if-range") == "\"one\"")
        from = std::stoll(range.substr(6));
    r.body = body.substr(size_t(from));
    if (from > 0)
        r.partOf(from, (long long)body.size());
    return r;
}

} // namespace

// A backup made with `cp -al` left the resume data as a hard link to a file
// outside: the run neither writes, empties nor removes it, and fetches the
// file whole into a file of its own.
TEST_F(HiddenFilesCli, ResumeDataThatIsAHardLinkIsLeftAlone)
{
    const std::string body = tnxtest::patternBytes(300000);
    srv.route("/files/big.bin", [&](const Request& q, int) { return servedWithRange(body, q); });
    servePage("big.bin");
    QDir().mkpath(down);
    const QString outside = tmp.path() + QStringLiteral("/snapshot-of-something.bin");
    const QByteArray precious(120000, 'p');
    writeFile(outside, precious);
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(hidden("big.bin")).constData()), 0);
    // Its note says it is the file's first bytes, so a careless program would continue it.
    const QString info = down + QLatin1Char('/') + tnx::resume::infoNameFor(QStringLiteral("big.bin"));
    writeFile(info, tnx::resume::writeInfo({ qurl("/files/big.bin").toLatin1(), "\"one\"" }));

    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_TRUE(read(down + QStringLiteral("/big.bin")) == QByteArray::fromStdString(body))
        << "big.bin is not the file";
    EXPECT_TRUE(read(outside) == precious) << "the file outside was written";
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(hidden("big.bin")).constData(), &st), 0) << "the link was removed";
    EXPECT_EQ(st.st_nlink, 2u);
    for (const Request& r : srv.requests())
        EXPECT_EQ(r.header("range"), "") << "the outside file's bytes were continued";
    EXPECT_EQ(srv.hits("/files/big.bin"), 1);
}

// A file that keeps failing after 1.6 MB arrived, and a run stopped while a
// file arrives: each names the data it keeps, on standard error and in
// Error.bad.
TEST_F(HiddenFilesCli, DataKeptToContinueIsNamedWithItsSize)
{
    const std::string body = tnxtest::patternBytes(2000000);
    const std::string line = "kept 1.6 MB to resume big.bin; run again to continue";
    for (const bool stopped : { false, true }) {
        SCOPED_TRACE(stopped ? "stopped" : "failed");
        QDir(down).removeRecursively();
        srv.route("/files/big.bin", [&](const Request& q, int hit) {
            Response r = servedWithRange(body, q);
            if (hit == 1) {
                r.stallAfterBytes = 1600000;
                r.stallMs = stopped ? 30000 : 10; // then the connection closes
            } else {
                r = Response::busy();
            }
            return r;
        });
        srv.clearLog();
        servePage("big.bin");
        start();
        if (stopped) {
            bool cut = false;
            for (int i = 0; i < 600 && !cut && proc.state() == QProcess::Running; ++i) {
                proc.waitForFinished(50);
                cut = QFileInfo(hidden("big.bin")).size() >= 1600000;
            }
            ASSERT_TRUE(cut) << proc.readAllStandardError().toStdString();
            ::kill(pid_t(proc.processId()), SIGTERM);
        }
        err.clear();
        EXPECT_EQ(finish(), stopped ? 5 : 1) << err.toStdString();
        EXPECT_TRUE(errLines().contains(QString::fromStdString("tenaxo: " + line))) << err.toStdString();
        EXPECT_TRUE(read(down + QStringLiteral("/Error.bad")).contains(QByteArray::fromStdString(line + "\r\n")));
        EXPECT_EQ(QFileInfo(hidden("big.bin")).size(), 1600000);
        // The summary stays the last line.
        EXPECT_TRUE(errLines().last().contains(QStringLiteral("failed"))) << err.toStdString();
    }
}

// A run killed mid-file and started again at once: the killed run's hidden
// file goes, however new it is, and only the file stays.
TEST_F(HiddenFilesCli, ARerunStartedAtOnceSweepsTheKilledRunsFile)
{
    writeFile(app + QStringLiteral("/Settings.txt"), "");
    const std::string body = tnxtest::patternBytes(500000);
    srv.route("/files/big.bin", [&](const Request&, int hit) {
        Response r;
        r.body = body;
        if (hit == 1) {
            r.stallAfterBytes = 100000;
            r.stallMs = 20000;
        }
        return r;
    });
    servePage("big.bin");
    start();
    QStringList left;
    for (int i = 0; i < 600 && left.isEmpty() && proc.state() == QProcess::Running; ++i) {
        proc.waitForFinished(50);
        left = QDir(down).entryList({ QStringLiteral(".tnx*.part") }, QDir::Files | QDir::Hidden);
        if (!left.isEmpty() && QFileInfo(down + QLatin1Char('/') + left[0]).size() < 100000)
            left.clear();
    }
    ASSERT_EQ(left.size(), 1) << proc.readAllStandardError().toStdString();
    ::kill(pid_t(proc.processId()), SIGKILL);
    proc.waitForFinished(5000);
    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(downloadFolder(), QStringList { QStringLiteral("big.bin") });
}

// A killed run's hidden files in the download folder, found while a run is
// under way, are gone when it ends: a fresh file whose maker is gone (however
// new), and resume data without its note. Data with its note stays.
TEST_F(HiddenFilesCli, ARunSweepsWhatAKilledRunLeftWhenItEnds)
{
    QDir().mkpath(down);
    const QString killed = down + QStringLiteral("/.tnx") + QString::number(deadPid()) + QStringLiteral("-3.part");
    const QString noNote = hidden("lost.bin");
    const QString kept = hidden("later.bin");
    const QString keptNote = down + QLatin1Char('/') + tnx::resume::infoNameFor(QStringLiteral("later.bin"));
    srv.route("/files/a.zip", [&](const Request&, int) {
        // Planted after the run's own start swept the folder.
        writeFile(killed, "half of something");
        writeFile(noNote, "data nobody can continue");
        writeFile(kept, "data to continue");
        writeFile(keptNote, tnx::resume::writeInfo({ "http://127.0.0.1:9/later.bin", "\"x\"" }));
        Response r;
        r.body = "the file";
        return r;
    });
    servePage("a.zip");
    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    QStringList expected = { QStringLiteral("a.zip"), QFileInfo(kept).fileName(), QFileInfo(keptNote).fileName() };
    expected.sort();
    EXPECT_EQ(downloadFolder(), expected);
}

// The program folder's lock cannot be taken: the run ends with status 6 (4
// when the folder itself cannot be written), says why, and touches nothing.
TEST_F(HiddenFilesCli, AFolderWhoseLockCannotBeTakenRunsNothing)
{
    servePage("a.zip");
    srv.serve("/files/a.zip", "the file");
    const QString lock = app + QStringLiteral("/Tenaxo.lck");
    const struct {
        const char* name;
        std::function<void()> plant;
        int status;
        const char* says;
    } cases[] = {
        { "a dangling link", [&] { QFile::link(tmp.path() + QStringLiteral("/nowhere/x"), lock); }, 6, "Tenaxo.lck" },
        { "a folder", [&] { QDir().mkpath(lock); }, 6, "Tenaxo.lck" },
        { "a read-only file",
            [&] {
                writeFile(lock, "");
                QFile::setPermissions(lock, QFileDevice::ReadOwner);
            },
            6, "Tenaxo.lck" },
        { "a read-only folder",
            [&] {
                writeFile(app + QStringLiteral("/Running.flg"), "");
                ::chmod(QFile::encodeName(app).constData(), 0555);
            },
            4, "cannot be written" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == 4 && ::geteuid() == 0)
            continue; // the system lets root write any folder
        c.plant();
        const QStringList before = QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        err.clear();
        srv.clearLog();
        start();
        EXPECT_EQ(finish(), c.status) << err.toStdString();
        ASSERT_FALSE(errLines().isEmpty()) << err.toStdString();
        EXPECT_TRUE(errLines().first().contains(QString::fromLatin1(c.says))) << err.toStdString();
        EXPECT_EQ(srv.hits("/dl.htm"), 0);
        EXPECT_FALSE(QFileInfo::exists(down));
        QStringList after = QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        after.removeAll(QStringLiteral("Running.flg"));
        QStringList expected = before;
        expected.removeAll(QStringLiteral("Running.flg"));
        EXPECT_EQ(after, expected);
        // Put right for the next case.
        ::chmod(QFile::encodeName(app).constData(), 0755);
        QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (QFileInfo(lock).isDir())
            QDir(lock).removeRecursively();
        else
            QFile::remove(lock);
    }
    // With the lock file back to normal the same run goes ahead.
    err.clear();
    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(read(down + QStringLiteral("/a.zip")), QByteArray("the file"));
}

// A file that always answers 503 with Retry-After: 600 holds the run for half
// an hour of the program's clock, not for three hours: three waits of ten
// minutes, then the attempts go on at their ordinary pace, and standard error
// says so.
TEST_F(HiddenFilesCli, AServersWaitsForOneFileEndAfterHalfAnHour)
{
    srv.route("/files/busy.zip", [](const Request&, int) { return Response::busy(600); });
    servePage("busy.zip");
    ASSERT_TRUE(RealProgram::start({ qurl("/dl.htm") }, environment(qurl("/probe.htm"), { .clockSpeed = 1000 })));
    EXPECT_EQ(finish(), 1) << err.toStdString();
    const QString asked
        = QStringLiteral("tenaxo: ") + qurl("/files/busy.zip") + QStringLiteral(": server asked to wait 600 s");
    EXPECT_EQ(errLines().count(asked), 3) << err.toStdString();
    EXPECT_EQ(errLines().filter(asked + QStringLiteral(", waiting 0 s")).size(), 17) << err.toStdString();
    EXPECT_EQ(srv.hits("/files/busy.zip"), 20);
}

// Resume data left in the download folder and untouched for over 30 days
// goes, with its note, at the next run there; data a day younger than that
// stays for the run that continues it.
TEST_F(HiddenFilesCli, ResumeDataOlderThanThirtyDaysGoesAtTheNextRun)
{
    QDir().mkpath(down);
    const auto plant = [&](const char* name, int daysAgo) {
        const QString data = hidden(name);
        const QString note = down + QLatin1Char('/') + tnx::resume::infoNameFor(QString::fromLatin1(name));
        writeFile(data, "data to continue");
        writeFile(note, tnx::resume::writeInfo({ QByteArray("http://127.0.0.1:9/") + name, "\"x\"" }));
        const time_t t = time(nullptr) - time_t(daysAgo) * 24 * 3600;
        const timeval tv[2] = { { t, 0 }, { t, 0 } };
        for (const QString& p : { data, note })
            ::utimes(QFile::encodeName(p).constData(), tv);
        return QStringList { QFileInfo(data).fileName(), QFileInfo(note).fileName() };
    };
    plant("old.bin", 31);
    QStringList expected = plant("recent.bin", 29);
    srv.serve("/files/a.zip", "the file");
    servePage("a.zip");
    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    expected << QStringLiteral("a.zip");
    expected.sort();
    EXPECT_EQ(downloadFolder(), expected);
}
