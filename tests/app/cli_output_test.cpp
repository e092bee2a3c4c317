// What an unattended run leaves for the person who started it, with the real
// program: downloaded files exactly as the site sent them, and on standard
// error the program's own lines only, with each file and a live progress
// line when standard error is a terminal.
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using tnxtest::LoopbackServer;
using tnxtest::Response;

namespace {

struct CliOutput : tnxtest::ProgramTest {
    // The test world's environment, without what would keep Qt quiet by
    // itself: a run must keep Qt's notices off standard error on its own.
    QProcessEnvironment quietlessEnvironment() const
    {
        QProcessEnvironment env = probedEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        return env;
    }
};

// Text whose line ends the text normaliser would rewrite: lone LFs, an
// empty line between them, a lone CR, no line end at the end.
std::string unevenText(size_t size)
{
    static const std::string lines[] = { "first line\n", "\n", "after an empty line\r", "cr only\r\n", "tab\there\n" };
    std::string s;
    for (size_t i = 0; s.size() < size; ++i)
        s += lines[i % 5];
    s.resize(size);
    return s;
}

QByteArray sha256(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

} // namespace

TEST_F(CliOutput, DownloadedTextFilesAreKeptByteForByteAndOnlyTenaxoSpeaks)
{
    const struct {
        const char* name;
        const char* type;
        std::string body;
    } files[] = {
        { "notes.txt", "text/plain", unevenText(20000) },
        { "setup.bat", "text/plain", unevenText(777) },
        { "readme.htm", "text/html", "<html><body>\n<p>Read me</p>\n\n\n<p>and me</p>\n</body></html>\n" },
    };
    std::vector<std::string> names;
    for (const auto& f : files) {
        srv.serve(std::string("/files/") + f.name, f.body, f.type);
        names.push_back(f.name);
    }
    servePage("/dl.htm", names);
    start({ qurl("/dl.htm") }, quietlessEnvironment());
    ASSERT_EQ(finish(), 0) << err.toStdString();
    for (const auto& f : files) {
        const QByteArray got = read(down + QLatin1Char('/') + QString::fromLatin1(f.name));
        const QByteArray sent = QByteArray::fromStdString(f.body);
        EXPECT_EQ(got.size(), sent.size()) << f.name;
        EXPECT_EQ(sha256(got), sha256(sent)) << f.name;
    }
    // Not a terminal: the summary line alone, as ever; no toolkit notice.
    EXPECT_EQ(err, QByteArray("tenaxo: 3 fetched, 0 already present, 0 failed\n"));
}

TEST_F(CliOutput, ATerminalSeesEachFileStartAndItsProgressRedrawnInPlace)
{
    Response slow;
    slow.body = std::string(120000, 's');
    slow.trickleMs = 40;
    slow.trickleChunk = 4000;
    srv.route("/files/slow.zip", [slow](const tnxtest::Request&, int) { return slow; });
    srv.serve("/files/good.zip", std::string(5000, 'g'));
    servePage("/dl.htm", { "slow.zip", "good.zip" });

    // Everything the child needs is made before the fork.
    const QByteArray binary = QByteArrayLiteral(TENAXO_BINARY);
    const QByteArray address = qurl("/dl.htm").toLocal8Bit();
    std::vector<QByteArray> envStore;
    for (const QString& kv : quietlessEnvironment().toStringList())
        envStore.push_back(kv.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& kv : envStore)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(binary.constData()), const_cast<char*>(address.constData()), nullptr };

    int master = -1;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    QByteArray screen;
    for (;;) {
        pollfd p { master, POLLIN, 0 };
        if (::poll(&p, 1, 500) == 0) {
            if (timer.elapsed() > 120000)
                break;
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the program and its terminal are gone
        screen.append(buf, n);
    }
    const double seconds = timer.elapsed() / 1000.0;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status)) << screen.toStdString();
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen.toStdString();

    // The terminal turns each line end into CR LF; what is left of CR are
    // the redraws.
    const QString text = QString::fromLocal8Bit(screen).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[1/2] slow.zip\n"))) << screen.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n[2/2] good.zip\n"))) << screen.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\ntenaxo: 2 fetched, 0 already present, 0 failed\n")))
        << screen.toStdString();
    const int redraws = int(text.count(QLatin1Char('\r')));
    EXPECT_GE(redraws, 2) << "the slow file's figures move: " << screen.toStdString();
    EXPECT_LE(redraws, int(seconds * 4) + 4) << "a few redraws a second at most, in " << seconds << " s";
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\r  [0-9.]+ kB of 120 kB")))) << screen.toStdString();
    // Every line is one of Tenaxo's own: a file, its progress, a tenaxo line.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString shown = line.section(QLatin1Char('\r'), -1);
        EXPECT_TRUE(shown.startsWith(QLatin1Char('[')) || shown.startsWith(QStringLiteral("  "))
            || shown.startsWith(QStringLiteral("tenaxo: ")))
            << qPrintable(line);
    }
    EXPECT_EQ(read(down + QStringLiteral("/slow.zip")).size(), 120000);
}
