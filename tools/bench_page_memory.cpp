// Memory benchmark of reading pages and scripts as text: the line-end
// normaliser, the page scan of a page run, taking a page's script and walking
// it. Each case runs in a child process of its own on a page made beforehand
// and prints the peak memory the work added, against the page's size (the
// aim: about twice the page at most, plus a fixed amount). Not a test: run
// it by hand.
//
//   QT_QPA_PLATFORM=offscreen build/bench_page_memory [MEGABYTES]   (default 100)
#include "app/tenaxo.h"
#include "platform/clock.h"
#include "stand_ins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the number after `field` in /proc/self/status, which the kernel gives in kB; the caller
// passes the name with its colon, as "VmRSS:", and gets -1 if the file cannot be opened or the
// field is absent.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writes `total` bytes made of `unit` repeated, in pieces.
void writePage(
    const QString& path, const QByteArray& head, const QByteArray& unit, qint64 total, const QByteArray& tail)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(head);
    // The block grows by whole units until it holds at least 1 MiB, so for "\n" it is exactly 1
    // MiB and for a longer line slightly more.
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += unit;
    // `total` counts the head and tail too, so only the rest is body; if head and tail already
    // reach `total`, no body is written, and the last piece may end partway through a unit.
    qint64 left = total - head.size() - tail.size();
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, block.size());
        f.write(block.constData(), n);
        left -= n;
    }
    f.write(tail);
}

// `make` runs in the parent before the fork, so building the page is never part of the
// measurement; only `work` runs in the child after the peak is reset.
struct Case {
    const char* name;
    std::function<void(const QString& app, qint64 bytes)> make; // before the measurement
    std::function<void(tnx::Tenaxo& w)> work; // measured
    qint64 fixedBytes = 0; // the size the case makes whatever was asked
};

void runCase(const Case& c, qint64 asked, int argc, char** argv)
{
    // A nonzero `fixedBytes` replaces the size asked on the command line, both for making the page
    // and for the ratio printed.
    const qint64 bytes = c.fixedBytes ? c.fixedBytes : asked;
    QTemporaryDir tmp;
    const QString app = tmp.path() + QStringLiteral("/app");
    QDir().mkpath(app);
    QDir().mkpath(tmp.path() + QStringLiteral("/c/Down"));
    c.make(app, bytes);
    // Flushed before the fork so that text still buffered is not copied into the child and printed
    // a second time when the child flushes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("TENAXO_DRIVE_C", (tmp.path() + QStringLiteral("/c")).toUtf8());
        QApplication a(argc, argv);
        tnx::clock().setSpeed(100000);
        tnxtest::QuietPlatform quiet;
        tnx::Tenaxo w(quiet.platform());
        w.run.setAppDir(app);
        w.run.setSaveDir(QStringLiteral("C:\\Down\\"));
        w.run.setTargetDir(w.run.saveDir());
        // Peak memory counts from here.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing "5" to clear_refs sets the peak (VmHWM) back to the current resident size, so
        // the peak read afterwards covers only the work.
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        // The rise is peak minus this: 150000 kB peak against 50000 kB before is 97.7 MB added,
        // 0.98 x a 100 MB page.
        const qint64 before = statusKb("VmRSS:");
        // A case that throws still prints the peak it reached before failing.
        try {
            c.work(w);
        } catch (const std::exception& e) {
            std::printf("  (%s ended with an error: %s)\n", c.name, e.what());
        }
        const qint64 peak = statusKb("VmHWM:");
        const double pageMb = double(bytes) / (1024 * 1024);
        const double addedMb = double(peak - before) / 1024;
        std::printf(
            "%-44s page %7.1f MB   peak added %8.1f MB   %5.2f x page\n", c.name, pageMb, addedMb, addedMb / pageMb);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The argument is in megabytes of 1024 * 1024 bytes; 100 when none is given.
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 bytes = mb * 1024 * 1024;
    const QByteArray textLine = "<p>Some words of a long page, and then some more of them, line after line.</p>\r\n";
    const QByteArray linkLine = "<li><a href=\"files/tool-setup.zip\">Tool</a> and the words that go with it</li>\r\n";
    // The redirect.htm and Tenaxo.scr files are written in the app folder that runCase sets as the
    // program's folder.
    auto redirect = [](const QString& app) { return app + QStringLiteral("/redirect.htm"); };
    auto script = [](const QString& app) { return app + QStringLiteral("/Tenaxo.scr"); };
    const Case cases[] = {
        { "normalise a page of short lines",
            [&](const QString& app, qint64 n) { writePage(redirect(app), {}, textLine, n, {}); },
            [](tnx::Tenaxo& w) { w.NormalizeTextFile(w.AppPath(QStringLiteral("redirect.htm"))); } },
        { "normalise a page of bare line feeds",
            [&](const QString& app, qint64 n) { writePage(redirect(app), {}, "\n", n, {}); },
            [](tnx::Tenaxo& w) { w.NormalizeTextFile(w.AppPath(QStringLiteral("redirect.htm"))); } },
        { "page scan of a page run (no script)",
            [&](const QString& app, qint64 n) { writePage(redirect(app), "<html><body>\r\n", textLine, n, linkLine); },
            [](tnx::Tenaxo& w) {
                // Offline, the fetch leaves the page in place and the scan reads it.
                w.run.setOnline(false);
                w.page.setPageMode(true);
                w.search.setSiteUrl(QStringLiteral("http://127.0.0.1:9/page.htm"));
                w.FindSiteScript();
            } },
        { "page scan of one line as long as the page",
            [&](const QString& app, qint64 n) { writePage(redirect(app), "<html><body>", "x", n, "</body></html>"); },
            [](tnx::Tenaxo& w) {
                w.run.setOnline(false);
                w.page.setPageMode(true);
                w.search.setSiteUrl(QStringLiteral("http://127.0.0.1:9/page.htm"));
                w.FindSiteScript();
            } },
        { "take a page's script and walk it",
            [&](const QString& app, qint64 n) {
                // The body repeats a site entry with its address, so the script between the head
                // and the tail holds as many entries as fit in the page.
                writePage(redirect(app), "<html><body>\r\ntenaxoscript:\r\n", "site:\r\nhttp://127.0.0.1:9/files/\r\n",
                    n, "endscript!\r\n</body></html>\r\n");
            },
            [](tnx::Tenaxo& w) {
                w.run.setOnline(true);
                w.run.setCommandUrl(QStringLiteral("http://127.0.0.1:9/page.htm"));
                w.search.begin();
                // The script is taken out of the page first, and only then walked by RunScript.
                w.ExtractPageScript();
                w.RunScript();
            } },
        { "walk a script with one value of 20 MB",
            [&](const QString& app, qint64) {
                // The 20 MiB given here includes the head and tail, so the single site value is
                // slightly shorter; the size asked on the command line is ignored.
                writePage(script(app), "tenaxoscript:\r\nsite:\r\nhttp://127.0.0.1:9/", "a", 20 * 1024 * 1024,
                    "\r\nendscript!\r\n");
            },
            [](tnx::Tenaxo& w) {
                w.run.setOnline(true);
                w.run.setCommandUrl(QStringLiteral("http://127.0.0.1:9/page.htm"));
                w.search.begin();
                w.RunScript();
            },
            20 * 1024 * 1024 },
    };
    // Each case runs one after another, each in a fresh child process, so one case's peak never
    // includes another's.
    for (const Case& c : cases)
        runCase(c, bytes, argc, argv);
    return 0;
}
