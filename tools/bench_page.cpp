// Benchmark of the pages the program reads for itself: the peak memory of one
// page fetch of the site search (the real window's FetchHttpFile through
// HTTP1, with the verdict's page reading) for a large page of ordinary lines,
// a page of bare line feeds, and pages beyond the 16 MiB page limit, which
// are refused. Prints the page size, the rise of the peak resident memory
// over the fetch (the line-end rule applied to the page included), and how
// much of the page was left in the program folder.
//
// The server runs in a child process and makes its bytes on the fly.
#include "app/tenaxo.h"
#include "loopback_socket.h"
#include "stand_ins.h"
#include "transfer/http_component.h"
#include "transfer/transfer_rules.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long long kMiB = 1024 * 1024;

struct Page {
    const char* path;
    const char* what;
    long long size;
    bool announce; // Content-Length sent
    char fill; // '\n' for bare line feeds, otherwise ordinary lines
};

const Page kPages[] = {
    { "/lines", "15 MiB of 80-character lines", 15 * kMiB, true, 'x' },
    { "/feeds", "15 MiB of bare line feeds", 15 * kMiB, true, '\n' },
    { "/huge", "100 MiB announced", 100 * kMiB, true, 'x' },
    { "/endless", "100 MiB, no size announced", 100 * kMiB, false, 'x' },
};

void serveOne(int fd)
{
    std::string head;
    if (!tnxtest::readHead(fd, head))
        return;
    const Page* page = nullptr;
    for (const Page& p : kPages)
        if (head.compare(4, std::strlen(p.path) + 1, std::string(p.path) + " ") == 0)
            page = &p;
    if (!page)
        return;
    std::string h = "HTTP/1.1 200 OK\r\nDate: Sun, 13 Dec 2026 00:00:00 GMT\r\nContent-Type: text/html\r\n";
    if (page->announce)
        h += "Content-Length: " + std::to_string(page->size) + "\r\n";
    h += "Connection: close\r\n\r\n";
    if (!tnxtest::sendAll(fd, h.data(), h.size()))
        return;
    std::vector<char> block(1 << 20, page->fill);
    if (page->fill != '\n')
        for (size_t i = 79; i < block.size(); i += 80)
            block[i] = '\n';
    if (tnxtest::sendRepeated(fd, block, page->size))
        ::shutdown(fd, SHUT_WR);
}

// Peak resident memory in KiB since the last reset.
long peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long currentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Bytes of the page left in the folder: the page itself and any hidden
// working file of a transfer (the recorder's GrabFile.scr is not the page).
qint64 pageBytesLeft(const QString& dir)
{
    qint64 total = 0;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
        if (fi.fileName() == QLatin1String("redirect.htm") || tnx::HttpComponent::isPartialName(fi.fileName()))
            total += fi.size();
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    const pid_t server = tnxtest::startForkingServer(&port, serveOne); // before any thread exists
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString dir = QDir::tempPath() + QStringLiteral("/tnx-bench-page-") + QString::number(::getpid());
    QDir().mkpath(dir);
    tnxtest::QuietPlatform quiet;
    tnx::Tenaxo w(quiet.platform());
    w.run.setAppDir(dir);
    w.run.setTargetDir(dir + QLatin1Char('/'));
    w.run.setOnline(true);
    w.ShowRunningMode();
    w.search.begin(); // a page read for the site search

    std::printf("page limit %lld MiB; peak memory rise of one search page fetch\n", tnx::transfer::kPageLimit / kMiB);
    bool ok = true;
    for (const Page& p : kPages) {
        QFile::remove(dir + QStringLiteral("/redirect.htm"));
        w.transfer.reset(0); // the last page's text goes
        const long base = currentKiB();
        resetPeak();
        const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(p.path));
        // A page the search reads: named by the program, and limited.
        tnx::FetchRequest page { url, QString(), QStringLiteral("redirect.htm") };
        page.kind = tnx::FetchKind::ProgramNamed;
        page.maxBytes = tnx::transfer::kPageLimit;
        w.FetchHttpFile(page);
        const long rise = peakKiB() - base;
        const double ratio = double(rise) * 1024.0 / double(p.size);
        const bool refused = p.size > tnx::transfer::kPageLimit;
        const qint64 left = pageBytesLeft(dir);
        std::printf("  %-28s %-4s peak +%7.1f MiB (%.2fx the page), %lld bytes left in the folder\n", p.what,
            w.transfer.fetchResult() == tnx::FetchResult::Good ? "Good" : "Bad", double(rise) / 1024.0, ratio,
            (long long)left);
        if (refused)
            ok = ok && w.transfer.fetchResult() == tnx::FetchResult::Bad && left == 0;
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    QDir(dir).removeRecursively();
    std::printf("pages beyond the limit refused, nothing left of them: %s\n", ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
