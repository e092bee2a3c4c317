// Resume and Retry-After as a person running the real program from the
// command line meets them: a run killed with kill -9 and started again, and
// what standard error says.
#include "program_fixture.h"
#include "text_helpers.h"

#include "transfer/resume_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <mutex>

using tnxtest::LoopbackServer;
using tnxtest::patternBytes;
using tnxtest::Request;
using tnxtest::Response;

namespace {

struct ResumeCli : tnxtest::ProgramTest {
    ResumeCli()
    {
        settingsText = "Resume=Yes\n";
        recordOpener = false;
    }
    void settings(const QByteArray& text)
    {
        QFile f(app + QStringLiteral("/Settings.txt"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    void start() { ASSERT_TRUE(RealProgram::start({ qurl("/dl.htm") }, probedEnvironment())); }
};

} // namespace

// The first run is killed with a third of the file on disk; the second asks
// only for the rest and says so.
TEST_F(ResumeCli, AKilledRunStartedAgainGoesOnFromWhereItStopped)
{
    const std::string body = patternBytes(2 * 1024 * 1024);
    const long long cut = 768 * 1024;
    std::mutex mu;
    long long sent = 0;
    std::vector<Request> asked;
    srv.route("/files/big.bin", [&](const Request& q, int hit) {
        std::lock_guard<std::mutex> g(mu);
        asked.push_back(q);
        Response r;
        r.headers.push_back({ "ETag", "\"one\"" });
        const std::string range = q.header("range");
        long long from = 0;
        if (range.rfind("bytes=", 0) == 0 && q.header("if-range") == "\"one\"")
            from = std::stoll(range.substr(6));
        r.body = body.substr(size_t(from));
        if (from > 0)
            r.partOf(from, (long long)body.size());
        if (hit == 1) {
            r.stallAfterBytes = cut; // then silence until the program is gone
            r.stallMs = 20000;
            sent += cut;
        } else {
            sent += (long long)r.body.size();
        }
        return r;
    });
    servePage("big.bin");
    start();
    const QString part = down + QLatin1Char('/') + tnx::resume::partialNameFor(QStringLiteral("big.bin"));
    bool cutReached = false;
    for (int i = 0; i < 600 && !cutReached && proc.state() == QProcess::Running; ++i) {
        proc.waitForFinished(50);
        cutReached = QFileInfo(part).size() >= cut;
    }
    ASSERT_TRUE(cutReached) << proc.readAllStandardError().toStdString();
    ::kill(pid_t(proc.processId()), SIGKILL);
    proc.waitForFinished(5000);
    ASSERT_EQ(QFileInfo(part).size(), cut);
    EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/big.bin")));

    start();
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(read(down + QStringLiteral("/big.bin")), QByteArray::fromStdString(body));
    {
        std::lock_guard<std::mutex> g(mu);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].header("range"), "bytes=786432-");
        EXPECT_EQ(asked[1].header("if-range"), "\"one\"");
        EXPECT_LE(double(sent), 1.15 * double(body.size())) << "bytes on the wire: " << sent;
    }
    EXPECT_TRUE(errLines().contains(
        QStringLiteral("tenaxo: ") + qurl("/files/big.bin") + QStringLiteral(": resumed at 786432")))
        << err.toStdString();
    EXPECT_EQ(QDir(down).entryList(QDir::Files | QDir::Hidden), QStringList({ QStringLiteral("big.bin") }));
}

// A server that keeps asking for a wait: every attempt waits as asked, and
// the file's failure names the wait.
TEST_F(ResumeCli, AServersWaitIsReportedAndNamedInTheFailure)
{
    settings("");
    srv.route("/files/busy.zip", [](const Request&, int) { return Response::busy(2); });
    servePage("busy.zip");
    start();
    EXPECT_EQ(finish(), 1) << err.toStdString();
    const QString address = qurl("/files/busy.zip");
    EXPECT_EQ(
        errLines().filter(QStringLiteral("tenaxo: ") + address + QStringLiteral(": server asked to wait 2 s")).size(),
        20)
        << "one line for every attempt; " << err.toStdString();
    EXPECT_TRUE(errLines().contains(
        QStringLiteral("tenaxo: failed: ") + address + QStringLiteral(": HTTP 503, server asked to wait 2 s")))
        << err.toStdString();
    EXPECT_EQ(srv.hits("/files/busy.zip"), 20);
}

// A server whose parts always stop short of the end: the file never counts
// as fetched, nothing lies under its name, and the next run does not take
// it for "already present".
TEST_F(ResumeCli, PartsThatEndShortNeverMakeAWholeFile)
{
    const std::string body = patternBytes(1024 * 1024);
    const long long piece = 16 * 1024;
    srv.route("/files/short.bin", [&](const Request& q, int) {
        Response r;
        r.headers.push_back({ "ETag", "\"one\"" });
        const std::string range = q.header("range");
        const long long from = range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : 0;
        if (from == 0) {
            r.body = body;
            r.closeAfterBytes = piece;
        } else {
            r.body = body.substr(size_t(from), size_t(piece)); // "bytes N-M/T", M far from the end
            r.partOf(from, (long long)body.size());
        }
        return r;
    });
    servePage("short.bin");
    for (int runNo = 1; runNo <= 2; ++runNo) {
        SCOPED_TRACE(runNo);
        err.clear();
        start();
        EXPECT_EQ(finish(), 1) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(down + QStringLiteral("/short.bin")));
        EXPECT_TRUE(err.contains("short.bin: The server's part ended at byte")) << err.toStdString();
        EXPECT_TRUE(err.contains("0 fetched, 0 already present, 1 failed")) << err.toStdString();
    }
}
