// A 200-file script run unattended against a server that fails each request
// with a random fault on its first few tries. Seeded, so a failure repeats.
// One seed by default; CI runs three, and any others can be named:
//   TENAXO_SOAK_SEEDS="7 8 9" test_soak
#include "loopback_server.h"

#include "transfer/http_component.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <random>

using tnxtest::LoopbackServer;
using tnxtest::Request;
using tnxtest::Response;

namespace {

// kFaultCount only counts the kinds. The draw 1 + rng() % (kFaultCount - 1) gives 1 to 7, so kNone
// is never drawn as a fault.
enum Fault { kNone, kReset, kStall, kTruncated, k404, k500, kLyingLength, kTrickle, kFaultCount };

struct FilePlan {
    std::string path; // /f/<i>/file<i>.bin
    std::string folder; // http://.../f/<i>
    std::string body;
    std::vector<Fault> faults; // one per try; after them the file is served whole
    bool doomed = false; // always fails
};

// The route handlers fill lastWasWhole under mu; after the program ends, runSoak reads it to
// decide which files must be present.
struct Soak {
    LoopbackServer server;
    std::vector<FilePlan> plans;
    std::mutex mu;
    // True when the latest response for a path was kNone or kTrickle. A file whose last try was
    // faulted must be absent and named in Error.bad.
    std::map<std::string, bool> lastWasWhole;

    explicit Soak(unsigned seed, int files)
    {
        // Every random value comes from this one seeded generator in a fixed order, so a seed
        // always gives the same sizes, bytes, doomed flags and faults.
        std::mt19937 rng(seed);
        std::string script
            = "<html><body>\r\n<p>Soak</p>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + server.url("/f/") + "\r\n";
        for (int i = 0; i < files; ++i) {
            FilePlan p;
            p.path = "/f/" + std::to_string(i) + "/file" + std::to_string(i) + ".bin";
            p.folder = server.url("/f/" + std::to_string(i));
            // Sizes run from 1 to 48000 bytes.
            const size_t size = 1 + rng() % 48000;
            p.body.resize(size);
            for (char& c : p.body)
                c = char(rng() & 0xFF);
            // Roughly one file in 25 is doomed, and a doomed file draws no faulted tries.
            p.doomed = rng() % 25 == 0;
            // Zero to three faulted tries before the file is served whole.
            const int tries = p.doomed ? 0 : int(rng() % 4);
            for (int t = 0; t < tries; ++t)
                p.faults.push_back(Fault(1 + rng() % (kFaultCount - 1)));
            // Each line names the file relative to the site: folder with its exact size after "*",
            // e.g. "7/file7.bin*1234".
            script += "file:\r\n" + std::to_string(i) + "/file" + std::to_string(i) + ".bin*" + std::to_string(size)
                + "\r\n";
            plans.push_back(p);
        }
        script += "endscript!\r\n-->\r\n</body></html>\r\n";
        server.serve("/probe", "<html>up</html>", "text/html");
        server.serve("/f/", "<html><body>the files</body></html>", "text/html");
        server.serve("/soak/index.htm", script, "text/html");
        for (const FilePlan& p : plans) {
            // p is captured by copy. hit starts at 1, so the first request uses faults[0]; a
            // doomed file answers 404 on odd hits and 500 on even ones.
            server.route(p.path, [this, p](const Request&, int hit) {
                Response r;
                r.body = p.body;
                Fault f = kNone;
                if (p.doomed)
                    f = hit % 2 ? k404 : k500;
                else if (hit <= int(p.faults.size()))
                    f = p.faults[size_t(hit - 1)];
                switch (f) {
                case kNone:
                    break;
                case kReset:
                    r.resetBeforeResponse = true;
                    break;
                case kStall:
                    // Sends half the body and then pauses for 3000 ms.
                    r.stallAfterBytes = (long long)p.body.size() / 2;
                    r.stallMs = 3000;
                    break;
                case kTruncated:
                    r.closeAfterBytes = (long long)p.body.size() / 2;
                    break;
                case k404:
                    r.status = 404;
                    r.reason = "Not Found";
                    r.body = "<html>gone</html>";
                    break;
                case k500:
                    r.status = 500;
                    r.reason = "Server Error";
                    r.body = "<html>oops</html>";
                    break;
                case kLyingLength:
                    // Announces 999 bytes more than are sent.
                    r.contentLengthValue = (long long)p.body.size() + 999;
                    break;
                case kTrickle:
                    // Trickled responses are whole, only slow, so they count as whole.
                    r.trickleMs = 2;
                    r.trickleChunk = 8192;
                    break;
                default:
                    break;
                }
                // The lock is held while the shared map is written, since handlers may run
                // concurrently.
                std::lock_guard<std::mutex> g(mu);
                lastWasWhole[p.path] = (f == kNone || f == kTrickle);
                return r;
            });
        }
    }
};

// An empty array when the file cannot be opened, so a missing Error.bad reads as empty text.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void runSoak(unsigned seed)
{
    Soak soak(seed, 200);
    QTemporaryDir tmp;
    const QString app = tmp.path() + QStringLiteral("/app");
    QDir().mkpath(app);
    QDir().mkpath(tmp.path() + QStringLiteral("/bin"));
    // The browser shows of hard files go to a stand-in that only records.
    QFile opener(tmp.path() + QStringLiteral("/bin/xdg-open"));
    opener.open(QIODevice::WriteOnly);
    opener.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/opened.log\"\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TENAXO_NO_WAIT_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("TENAXO_APP_DIR"), app);
    env.insert(QStringLiteral("TENAXO_DRIVE_C"), tmp.path());
    env.insert(QStringLiteral("TENAXO_CLOCK_SPEED"), QStringLiteral("100"));
    env.insert(QStringLiteral("TENAXO_PROBE_PRIMARY"), QString::fromStdString(soak.server.url("/probe")));
    env.insert(QStringLiteral("TENAXO_PROBE_SECONDARY"), QString::fromStdString(soak.server.url("/probe")));
    // The bin folder is prepended so this xdg-open is found before the system one.
    env.insert(QStringLiteral("PATH"), tmp.path() + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(TENAXO_BINARY), { QString::fromStdString(soak.server.url("/soak/index.htm")) });
    ASSERT_TRUE(p.waitForStarted());
    // A limit of fifteen minutes; on timeout the process is killed so the assertion reports
    // instead of hanging.
    const bool ended = p.waitForFinished(900 * 1000);
    if (!ended)
        p.kill();
    ASSERT_TRUE(ended) << "the program must end by itself (seed " << seed << ")";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // A fault server may cost a file all its attempts (status 1); nothing
    // else may end the run, and above all no box may have waited.
    EXPECT_TRUE(p.exitCode() == 0 || p.exitCode() == 1) << "exit status " << p.exitCode();
    // The flag file must be gone once the run has ended.
    EXPECT_FALSE(QFile::exists(app + QStringLiteral("/Running.flg")));

    // TENAXO_DRIVE_C is the temp folder, and the downloads are looked for under it in TnxoDown.
    const QString down = tmp.path() + QStringLiteral("/TnxoDown");
    const QString errors = QString::fromLatin1(readFile(down + QStringLiteral("/Error.bad")));
    QStringList expected = { QStringLiteral("Error.bad") };
    for (const FilePlan& plan : soak.plans) {
        // The name after the last slash, e.g. "file7.bin" from "/f/7/file7.bin".
        const QString name = QString::fromStdString(plan.path.substr(plan.path.rfind('/') + 1));
        const QString local = down + QLatin1Char('/') + name;
        // The folder address plus name and CRLF, e.g. ".../f/7/file7.bin\r\n".
        const QString failLine = QStringLiteral("Failed to Correctly Download ") + QString::fromStdString(plan.folder)
            + QLatin1Char('/') + name + QStringLiteral("\r\n");
        // operator[] inserts false for a path never requested, so such a file is expected to be
        // missing and named in Error.bad.
        const bool whole = soak.lastWasWhole[plan.path];
        if (whole) {
            expected << name;
            EXPECT_EQ(readFile(local), QByteArray::fromStdString(plan.body)) << name.toStdString() << " seed " << seed;
            EXPECT_FALSE(errors.contains(failLine)) << name.toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(local)) << name.toStdString() << " must not be kept (seed " << seed << ")";
            EXPECT_TRUE(errors.contains(failLine)) << name.toStdString() << " must be named in Error.bad";
        }
    }
    // Both lists are sorted, so only their contents count: Error.bad plus every whole file.
    QStringList present = QDir(down).entryList(QDir::Files | QDir::Hidden | QDir::System);
    present.sort();
    expected.sort();
    EXPECT_EQ(present, expected) << "nothing else, nothing partial in the download folder";
    // Walks the whole temp tree, the program folder included, so no file with a partial-download
    // name may be left anywhere.
    QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(tnx::HttpComponent::isPartialName(QFileInfo(f).fileName())) << f.toStdString();
    }
}

} // namespace

TEST(Soak, TwoHundredFilesThroughRandomFaults)
{
    // Seeds are separated by spaces, with empty pieces skipped; "1" is used when the variable is
    // unset.
    QStringList seeds
        = qEnvironmentVariable("TENAXO_SOAK_SEEDS", QStringLiteral("1")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& s : seeds) {
        SCOPED_TRACE("seed " + s.toStdString());
        // toUInt gives 0 for text that is not a number.
        runSoak(s.toUInt());
    }
}
