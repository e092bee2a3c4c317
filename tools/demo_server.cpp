// demo_server: a small web server for the bundled demo site. It serves the
// files of one folder on 127.0.0.1 only, logs every request, and prints the
// address it listens on.
//
//   demo_server [--root DIR] [--port N] [--log FILE] [--port-file FILE]
//
// --port 0 (the default) takes a free port. In pages (.htm, .html, .txt) the
// text {{ORIGIN}} is replaced by http://127.0.0.1:PORT, so that pages can
// carry absolute addresses although the port changes from run to run. The
// server stops on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Set only by onSignal and read by the accept loop in main, whose poll wakes at least every 200
// ms, so a signal ends serving within about that time.
std::atomic<bool> g_stop { false };
// Connection threads still running: main raises it before starting each detached thread and the
// thread lowers it as its last step, so shutdown can wait on it.
std::atomic<int> g_busy { 0 };
// Serialises logLine across the connection threads, so lines from requests answered at once never
// interleave.
std::mutex g_logMutex;
FILE* g_log = stderr;
std::string g_root; // canonical, no trailing slash
// Set once in main after the port is known and before any connection thread starts; handle only
// reads it.
std::string g_origin;

// Does nothing but raise the flag; closing the socket and waiting for answers happen in main.
void onSignal(int)
{
    g_stop = true;
}

// gmtime_r rather than gmtime because several connection threads build headers at once.
std::string httpDate(time_t t)
{
    char buf[64];
    struct tm tmv;
    gmtime_r(&t, &tmv);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tmv);
    return buf;
}

// One line per request, as "HH:MM:SS METHOD TARGET STATUS BYTES", with " referer=..." added only
// when the request carried one.
void logLine(const std::string& method, const std::string& target, int status, size_t bytes, const std::string& referer)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(stamp, sizeof stamp, "%H:%M:%S", &tmv);
    fprintf(g_log, "%s %s %s %d %zu%s%s\n", stamp, method.c_str(), target.c_str(), status, bytes,
        referer.empty() ? "" : " referer=", referer.c_str());
    fflush(g_log);
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Matches the extension regardless of case, so "A.ZIP" is also application/zip; any other ending
// is sent as application/octet-stream.
std::string contentType(const std::string& path)
{
    const std::string p = lower(path);
    if (endsWith(p, ".htm") || endsWith(p, ".html"))
        return "text/html";
    if (endsWith(p, ".txt"))
        return "text/plain";
    if (endsWith(p, ".bmp"))
        return "image/bmp";
    if (endsWith(p, ".zip"))
        return "application/zip";
    if (endsWith(p, ".pdf"))
        return "application/pdf";
    return "application/octet-stream";
}

// Decides which files get {{ORIGIN}} replaced in handle.
bool isPage(const std::string& path)
{
    const std::string p = lower(path);
    return endsWith(p, ".htm") || endsWith(p, ".html") || endsWith(p, ".txt");
}

// %XX decoding; false on a malformed escape or a NUL byte.
bool decodePath(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            // Each '%' needs two hex digits after it: "/a%20b" gives "/a b", while a trailing "%4"
            // or "%zz" fails the whole path.
            if (i + 2 >= in.size() || !isxdigit(static_cast<unsigned char>(in[i + 1]))
                || !isxdigit(static_cast<unsigned char>(in[i + 2])))
                return false;
            const char c = char(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            // A decoded NUL is refused, as it would cut the path short in the C calls that follow.
            if (c == '\0')
                return false;
            out->push_back(c);
            i += 2;
        } else {
            out->push_back(in[i]);
        }
    }
    return true;
}

// The file a request path names inside the root, or empty when it names
// none. "..", links leading out of the root and other tricks never escape.
std::string resolve(const std::string& urlPath)
{
    std::string path;
    if (!decodePath(urlPath, &path) || path.empty() || path[0] != '/')
        return {};
    std::stringstream parts(path);
    std::string part;
    // Only whole segments equal to ".." are refused; "..." or "a..b" pass and are left to the
    // realpath check below.
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return {};
    std::string candidate = g_root + path;
    struct stat st;
    // A folder is served through its index.html if that exists, otherwise index.htm; if neither
    // exists, realpath fails and the request gets a 404.
    if (stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!endsWith(candidate, "/"))
            candidate += "/";
        const std::string html = candidate + "index.html";
        candidate = stat(html.c_str(), &st) == 0 ? html : candidate + "index.htm";
    }
    char real[PATH_MAX];
    // realpath follows links and removes "." segments, so the prefix test sees where the file
    // really is.
    if (!realpath(candidate.c_str(), real))
        return {};
    const std::string r = real;
    // Comparing with the root plus a slash keeps a sibling such as "/srv/demo2" out when the root
    // is "/srv/demo".
    if (r.compare(0, g_root.size() + 1, g_root + "/") != 0)
        return {};
    if (stat(r.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return r;
}

bool sendAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        // send may take fewer bytes than asked, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error here rather than SIGPIPE.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

void respond(int fd, int status, const char* reason, const std::string& type, const std::string& body, bool withBody)
{
    std::ostringstream h;
    // Content-Length is the body's size even for HEAD, which sends no body; each connection
    // carries one request.
    h << "HTTP/1.1 " << status << ' ' << reason << "\r\n"
      << "Date: " << httpDate(time(nullptr)) << "\r\n"
      << "Server: tenaxo-demo\r\n"
      << "Content-Type: " << type << "\r\n"
      << "Content-Length: " << body.size() << "\r\n"
      << "Connection: close\r\n\r\n";
    const std::string head = h.str();
    if (sendAll(fd, head.data(), head.size()) && withBody)
        sendAll(fd, body.data(), body.size());
}

void handle(int fd)
{
    // Read the request head (up to a blank line), bounded in size.
    std::string req;
    char buf[4096];
    // Stops at the blank line, at 64 KiB (a last read may pass it by up to 4095 bytes), after 10 s
    // without data, or when the peer closes; whatever arrived is parsed anyway.
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        req.append(buf, size_t(r));
    }
    std::string method, target, version;
    {
        std::istringstream first(req.substr(0, req.find("\r\n")));
        // A malformed or empty first line leaves method empty, which the check below answers with
        // 405.
        first >> method >> target >> version;
    }
    std::string referer;
    {
        // The header name is found in a lowercased copy, so any case matches, and the value is cut
        // from the original at the same offset; 10 is the length of "\r\nreferer:".
        const std::string l = lower(req);
        const size_t at = l.find("\r\nreferer:");
        if (at != std::string::npos) {
            size_t from = at + 10;
            while (from < req.size() && req[from] == ' ')
                ++from;
            referer = req.substr(from, req.find("\r\n", from) - from);
        }
    }
    if (method != "GET" && method != "HEAD") {
        respond(fd, 405, "Method Not Allowed", "text/plain", "Only GET and HEAD are served.\n", true);
        logLine(method, target, 405, 0, referer);
        return;
    }
    std::string path = target;
    // The query string is ignored when finding the file, but the log keeps the full target.
    const size_t q = path.find('?');
    if (q != std::string::npos)
        path.erase(q);
    const std::string file = resolve(path);
    const bool withBody = method == "GET";
    // Missing, malformed and out-of-root paths all get the same 404.
    if (file.empty()) {
        respond(fd, 404, "Not Found", "text/plain", "Not Found\n", withBody);
        logLine(method, target, 404, 0, referer);
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (isPage(file)) {
        const std::string key = "{{ORIGIN}}";
        for (size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + g_origin.size()))
            body.replace(at, key.size(), g_origin);
    }
    respond(fd, 200, "OK", contentType(file), body, withBody);
    // The byte count logged is the body only, and 0 for HEAD.
    logLine(method, target, 200, withBody ? body.size() : 0, referer);
}

int usage()
{
    fprintf(stderr, "usage: demo_server [--root DIR] [--port N] [--log FILE] [--port-file FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root = ".";
    int port = 0;
    std::string logPath, portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a lone last argument, known or not, ends in usage.
        if (i + 1 >= argc)
            return usage();
        if (a == "--root")
            root = argv[++i];
        else if (a == "--port")
            port = atoi(argv[++i]);
        else if (a == "--log")
            logPath = argv[++i];
        else if (a == "--port-file")
            portFile = argv[++i];
        else
            return usage();
    }
    char real[PATH_MAX];
    if (!realpath(root.c_str(), real)) {
        fprintf(stderr, "demo_server: no such folder: %s\n", root.c_str());
        return 1;
    }
    g_root = real;
    if (g_root.size() > 1 && endsWith(g_root, "/"))
        g_root.pop_back();
    if (!logPath.empty()) {
        // Opened for appending, so several runs can share one log.
        g_log = fopen(logPath.c_str(), "a");
        if (!g_log) {
            fprintf(stderr, "demo_server: cannot write log %s\n", logPath.c_str());
            return 1;
        }
    }

    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restarted server bind a port it used a moment ago.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, never another address
    addr.sin_port = htons(uint16_t(port));
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) {
        fprintf(stderr, "demo_server: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    // Reads back the port the system chose when --port was 0.
    getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    g_origin = "http://127.0.0.1:" + std::to_string(port);

    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Together with MSG_NOSIGNAL, a client leaving early never kills the server.
    signal(SIGPIPE, SIG_IGN);

    if (!portFile.empty()) {
        // Written under a temporary name and renamed, so a reader never sees
        // half a number.
        const std::string tmp = portFile + ".tmp";
        // If the temporary file cannot be created, no port file appears and the server runs on
        // regardless.
        if (FILE* f = fopen(tmp.c_str(), "w")) {
            fprintf(f, "%d\n", port);
            fclose(f);
            rename(tmp.c_str(), portFile.c_str());
        }
    }
    // Flushed at once so a program reading the pipe learns the address before the first request.
    printf("%s/\n", g_origin.c_str());
    fflush(stdout);
    fprintf(g_log, "serving %s on %s/\n", g_root.c_str(), g_origin.c_str());
    fflush(g_log);

    while (!g_stop) {
        pollfd p { ls, POLLIN, 0 };
        // A signal makes poll return early; the loop then re-checks g_stop.
        const int r = poll(&p, 1, 200);
        if (r <= 0)
            continue;
        const int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Raised before the thread starts, so the wait below never misses a connection still being
        // answered.
        ++g_busy;
        std::thread([fd] {
            handle(fd);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            --g_busy;
        }).detach();
    }
    // The listening socket closes first so no new connection starts; the wait below lasts at most
    // 50 × 20 ms = 1 s, after which main returns even if threads remain.
    close(ls);
    // Let answers in flight finish, briefly.
    for (int i = 0; i < 50 && g_busy > 0; ++i)
        usleep(20000);
    fprintf(g_log, "stopped\n");
    fflush(g_log);
    return 0;
}
