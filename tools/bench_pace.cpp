// Benchmark of a script of small files: 10 and 100 files of one kilobyte
// from one loopback site, fetched by the real tenaxo binary in an unattended
// run at real clock speed, with Pace=Brisk and with the polite pace, and by
// `wget -i` and `curl` on the same server. For each: the wall time, the
// cost a file (the spacing of the file requests the server saw, and the
// wall time over the files), and the connections the server accepted a file.
//
// The polite pace costs five seconds a file, so it is measured with 10
// files only (100 would take over eight minutes); the brisk pace with 10
// and 100. The server is a keep-alive one in a child process; it counts the
// connections it accepts and notes when each file request arrives, in
// memory shared with this process. Everything lies under /tmp and goes.
#include "app/settings.h"
#include "loopback_socket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxRequests = 4096;
constexpr int kFileSize = 1024;

// What the server's processes tell this one.
struct Shared {
    std::atomic<int> connections;
    std::atomic<int> fileRequests;
    double fileAt[kMaxRequests]; // steady seconds at which each file request arrived
};
Shared* shared = nullptr;
int serverPort = 0;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string base()
{
    return "http://127.0.0.1:" + std::to_string(serverPort);
}

// The page whose embedded script lists `n` files.
std::string listPage(int n)
{
    std::string s = "<html>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + base() + "/f/\r\n";
    for (int i = 0; i < n; ++i)
        s += "file:\r\n" + std::to_string(i) + ".bin*" + std::to_string(kFileSize) + "\r\n";
    return s + "endscript!\r\n-->\r\n</html>\r\n";
}

bool reply(int fd, int status, const std::string& type, const std::string& body)
{
    const std::string h = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found")
        + "\r\nDate: Sun, 13 Dec 2026 00:00:00 GMT\r\nContent-Type: " + type
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return tnxtest::sendAll(fd, h.data(), h.size());
}

// One connection, kept open for as many requests as the client sends on it:
// "/probe" says the connection is up, "/list-N.htm" is a page with a script
// of N files, "/f/I.bin" a file of kFileSize bytes; anything else (the
// site's folder "/f/" that Tenaxo visits first, say) is a 404.
void serveOne(int fd)
{
    shared->connections.fetch_add(1);
    std::string buffered;
    const std::string file(kFileSize, 'f');
    for (;;) {
        if (!tnxtest::readHead(fd, buffered))
            return;
        const size_t end = buffered.find("\r\n\r\n");
        const std::string head = buffered.substr(0, end + 4);
        buffered.erase(0, end + 4);
        const size_t sp = head.find(' ');
        const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        bool ok;
        if (path == "/probe") {
            ok = reply(fd, 200, "text/html", "<html>up</html>");
        } else if (path.rfind("/list-", 0) == 0) {
            ok = reply(fd, 200, "text/html", listPage(std::atoi(path.c_str() + 6)));
        } else if (path.rfind("/f/", 0) == 0 && path.size() > 7 && path.compare(path.size() - 4, 4, ".bin") == 0) {
            const int i = shared->fileRequests.fetch_add(1);
            if (i < kMaxRequests)
                shared->fileAt[i] = now();
            ok = reply(fd, 200, "application/octet-stream", file);
        } else {
            ok = reply(fd, 404, "text/html", "<html>404 Not Found</html>");
        }
        if (!ok || head.find("\r\nConnection: close") != std::string::npos)
            return;
    }
}

struct Result {
    double wall = 0;
    int files = 0; // file requests the server saw
    int connections = 0;
    double spacing = 0; // mean seconds between consecutive file requests
};

// Runs `args` with `env` added to this process's environment and waits for
// it; what the server saw meanwhile.
Result runTimed(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    shared->connections.store(0);
    shared->fileRequests.store(0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.wall = now() - t0;
    r.files = std::min(shared->fileRequests.load(), kMaxRequests);
    r.connections = shared->connections.load();
    if (r.files > 1)
        r.spacing = (shared->fileAt[r.files - 1] - shared->fileAt[0]) / (r.files - 1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (%s ended with status %d)\n", args[0].c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return r;
}

std::vector<std::string> fileUrls(int n)
{
    std::vector<std::string> u;
    for (int i = 0; i < n; ++i)
        u.push_back(base() + "/f/" + std::to_string(i) + ".bin");
    return u;
}

Result runWget(int n, const QString& dir)
{
    const QString list = dir + QStringLiteral("/urls.txt");
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    for (const std::string& u : fileUrls(n))
        f.write(QByteArray::fromStdString(u + "\n"));
    f.close();
    return runTimed({ "wget", "-q", "-P", (dir + QStringLiteral("/wget")).toStdString(), "-i", list.toStdString() });
}

Result runCurl(int n, const QString& dir)
{
    std::vector<std::string> args { "curl", "-s", "--create-dirs" };
    int i = 0;
    for (const std::string& u : fileUrls(n)) {
        args.push_back("-o");
        args.push_back((dir + QStringLiteral("/curl/")).toStdString() + std::to_string(i++) + ".bin");
        args.push_back(u);
    }
    return runTimed(args);
}

// The real program in a world of its own under `dir`: an unattended run of
// the page listing `n` files, with `pace` written into its Settings.txt.
Result runTenaxo(int n, bool brisk, const QString& dir)
{
    const QString world = dir + QStringLiteral("/tenaxo-") + QString::number(n) + QLatin1String(brisk ? "b" : "p");
    const QString app = world + QStringLiteral("/app"), c = world + QStringLiteral("/c");
    QDir().mkpath(app);
    QDir().mkpath(c);
    const QString here = QCoreApplication::applicationDirPath();
    for (const char* name : { "Main.txt", "Running.txt", "About.txt", "Script.txt" })
        QFile::copy(here + QLatin1Char('/') + QLatin1String(name), app + QLatin1Char('/') + QLatin1String(name));
    QByteArray settings = tnx::installedSettingsForm();
    if (!brisk)
        settings.replace("\nPace=Brisk", "\nPace=Polite");
    QFile s(app + QStringLiteral("/Settings.txt"));
    s.open(QIODevice::WriteOnly);
    s.write(settings);
    s.close();
    const std::string closed = "http://127.0.0.1:9/";
    Result r
        = runTimed({ (here + QStringLiteral("/tenaxo")).toStdString(), base() + "/list-" + std::to_string(n) + ".htm" },
            { "QT_QPA_PLATFORM=offscreen", "TENAXO_APP_DIR=" + app.toStdString(), "TENAXO_DRIVE_C=" + c.toStdString(),
                "TENAXO_CLOCK_SPEED=1", "TENAXO_PROBE_PRIMARY=" + base() + "/probe",
                "TENAXO_PROBE_SECONDARY=" + base() + "/probe", "TENAXO_MAKER_SITE=" + closed,
                "TENAXO_LAUNCH_SITE=" + closed, "TENAXO_SHORT_URL=" + closed, "TENAXO_SEARCH_URL=" + closed });
    int arrived = 0;
    for (int i = 0; i < n; ++i)
        arrived += QFileInfo(c + QStringLiteral("/TnxoDown/") + QString::number(i) + QStringLiteral(".bin")).size()
            == kFileSize;
    if (arrived != n)
        std::printf("  (only %d of %d files arrived)\n", arrived, n);
    return r;
}

void print(const char* who, int n, const Result& r)
{
    std::printf("  %-16s %3d files: %8.3f s wall, %7.4f s a file (wall / files), %7.4f s between file requests, "
                "%d connections (%.2f a file)\n",
        who, n, r.wall, r.wall / n, r.spacing, r.connections, double(r.connections) / n);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (&shared->connections) std::atomic<int>(0);
    new (&shared->fileRequests) std::atomic<int>(0);
    const pid_t server = tnxtest::startForkingServer(&serverPort, serveOne); // before any thread exists
    QCoreApplication app(argc, argv);
    const QString dir = QDir::tempPath() + QStringLiteral("/tnx-bench-pace-") + QString::number(::getpid());
    QDir().mkpath(dir);

    std::printf("Small files (%d bytes each) from one keep-alive loopback site, real clock speed\n", kFileSize);
    std::printf("(the polite pace takes 5 s a file: 10 files only)\n");
    bool ok = true;
    double brisk10 = 0;
    for (int n : { 10, 100 }) {
        print("wget -i", n, runWget(n, dir));
        print("curl", n, runCurl(n, dir));
        const Result brisk = runTenaxo(n, true, dir);
        print("tenaxo Brisk", n, brisk);
        if (n == 10)
            brisk10 = brisk.wall;
        if (n == 100) {
            std::printf("  tenaxo Brisk, each file past the tenth: %.4f s a file ((wall 100 - wall 10) / 90)\n",
                (brisk.wall - brisk10) / 90);
            const bool met = brisk.spacing <= 2.05 && brisk.files == n;
            std::printf("  target: Pace=Brisk at most 2.05 s a file (between file requests; the wall time also holds"
                        " the run's start, the page and the site visit): %s\n",
                met ? "ok" : "MISSED");
            const bool kept = brisk.connections * 10 <= n;
            std::printf("  target: at most one new connection per ten files: %s\n", kept ? "ok" : "MISSED");
            ok = ok && met && kept;
        } else {
            const Result polite = runTenaxo(n, false, dir);
            print("tenaxo Polite", n, polite);
            std::printf("  the polite pace, as before: about 5.00 s a file: %s\n",
                polite.spacing >= 4.5 && polite.spacing <= 5.5 ? "ok" : "MISSED");
        }
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    QDir(dir).removeRecursively();
    return ok ? 0 : 1;
}
