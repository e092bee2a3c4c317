// Scale benchmark of the download recorder: records pages of 2,500 to
// 40,000 distinct links, ordinary ones and ones spelt in two letters, and
// prints the time of each, the ratio of each doubling, what the same
// look-ups cost with a plain linear search of the recorded text (the peer the
// index replaces) and the index's memory per byte of recorded text, then
// holds the figures up to 20,000 links against the recorder's targets: under
// 0.3 s at 20,000, no doubling dearer than 2.2 times, an index of at most about
// ten times the text. Also times the text normaliser on 1, 2 and 4 MB. Not a
// test: run it by hand.
//
// Times are the CPU time of the benchmark's thread, best of five runs, so
// that other work on a shared machine counts as little as it can.
//
//   QT_QPA_PLATFORM=offscreen build/bench_recorder
#include "app/tenaxo.h"
#include "run/normalize_text.h"
#include "script/substring_index.h"
#include "stand_ins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// CPU seconds this thread has used: other programs on the machine do not
// count, as they would in a wall-clock time.
double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QStringList pageLines(int links)
{
    QStringList lines;
    lines.reserve(links);
    for (int i = 0; i < links; ++i)
        lines << QStringLiteral("<li><a href=\"files/release-%1/Tool-%2-setup.zip\">Tool %2</a></li>")
                     .arg(i % 97)
                     .arg(i, 6, 10, QLatin1Char('0'));
    return lines;
}

// The index's hard case: links spelt with two letters, so every piece of four
// characters stands everywhere in the recorded text.
QStringList twoLetterLines(int links)
{
    QStringList lines;
    lines.reserve(links);
    for (int i = 0; i < links; ++i) {
        QString name;
        for (int bit = 0; bit < 24; ++bit)
            name += ((i * 2654435761u) >> bit) & 1 ? QLatin1Char('a') : QLatin1Char('b');
        lines << QStringLiteral("<a href=\"%1.zip\">").arg(name);
    }
    return lines;
}

struct Result {
    double seconds = 0;
    double naiveSeconds = 0;
    double indexSeconds = 0;
    qint64 textBytes = 0;
    qint64 indexBytes = 0;
};

Result recordPage(const QString& appDir, int links, bool twoLetters = false, bool withPeer = true)
{
    tnxtest::QuietPlatform quiet;
    tnx::Tenaxo w(quiet.platform());
    w.run.setAppDir(appDir);
    QFile f(appDir + QStringLiteral("/GrabFile.scr"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("tenaxoscript:\r\nsite:\r\n");
    f.close();
    w.recorder.startRecording();

    const QStringList lines = twoLetters ? twoLetterLines(links) : pageLines(links);
    Result r;
    double t = cpuSeconds();
    w.RecordGrab(QStringLiteral("http://bench.invalid/downloads/index.html"));
    for (const QString& l : lines)
        w.RecordGrab(l);
    r.seconds = cpuSeconds() - t;
    r.textBytes = w.recorder.grabbedUrls().size() * qint64(sizeof(QChar));
    r.indexBytes = qint64(w.recorder.indexBytes());

    // The peer: the same look-ups as a linear search of the growing text.
    QString text;
    int found = -1;
    if (withPeer) {
        found = 0;
        t = cpuSeconds();
        for (const QString& l : lines) {
            const int q = int(l.indexOf(QLatin1Char('"'))) + 1;
            const QString link = l.mid(q, l.indexOf(QLatin1Char('"'), q) - q).toLower();
            found += text.contains(link) ? 1 : 0;
            text += QLatin1String("\r\n") + link;
        }
        r.naiveSeconds = cpuSeconds() - t;
        text.clear();
    }

    // The index alone, on the same look-ups: RecordGrab's time is mostly
    // the file appended on every call.
    tnx::script::SubstringIndex index;
    int indexFound = 0;
    t = cpuSeconds();
    for (const QString& l : lines) {
        const int q = int(l.indexOf(QLatin1Char('"'))) + 1;
        const QString link = l.mid(q, l.indexOf(QLatin1Char('"'), q) - q).toLower();
        indexFound += index.contains(text, link) ? 1 : 0;
        text += QLatin1String("\r\n") + link;
    }
    r.indexSeconds = cpuSeconds() - t;
    if (found >= 0 && indexFound != found)
        std::printf("(unexpected: the index and the linear search disagree)\n");
    if (found > 0 && !twoLetters)
        std::printf("(unexpected: %d links found twice)\n", found);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("TENAXO_APP_DIR", tmp.path().toUtf8());
    qputenv("TENAXO_DRIVE_C", tmp.path().toUtf8());
    QApplication app(argc, argv);

    std::printf("RecordGrab on a page of N distinct links (GrabFile.scr appended and closed on every call),\n"
                "and the same look-ups as a linear search of the recorded text (the peer the index replaces)\n");
    recordPage(tmp.path(), 2000); // warm-up: first window, file-system caches
    struct Verdict {
        double at20000 = 0, indexAt20000 = 0; // seconds at 20,000 links
        double worstRatio = 0, worstIndexRatio = 0; // dearest doubling up to 20,000
        double worstMemory = 0; // largest index/text
    };
    Verdict verdicts[2];
    for (bool twoLetters : { false, true }) {
        Verdict& v = verdicts[twoLetters];
        std::printf(
            twoLetters ? "\nLinks spelt in two letters (no piece of the text is rare)\n" : "\nOrdinary links\n");
        std::printf("%8s %10s %7s %12s %7s %14s %7s %8s %9s %11s\n", "links", "RecordGrab", "ratio", "index alone",
            "ratio", "linear search", "ratio", "text MB", "index MB", "index/text");
        double previous = 0, previousIndex = 0, previousNaive = 0;
        for (int links : { 2500, 5000, 10000, 20000, 40000 }) {
            // Best of five: the machine may be shared, and the best run is
            // the one least disturbed by others. The peer runs once: it is
            // there for its order of growth, not its last hundredth.
            Result r = recordPage(tmp.path(), links, twoLetters);
            for (int again = 0; again < 4; ++again) {
                const Result next = recordPage(tmp.path(), links, twoLetters, /*withPeer*/ false);
                r.seconds = std::min(r.seconds, next.seconds);
                r.indexSeconds = std::min(r.indexSeconds, next.indexSeconds);
            }
            auto ratio = [](double now, double before) {
                return before > 0 ? QString::number(now / before, 'f', 2) : QStringLiteral("-");
            };
            const double memory = double(r.indexBytes) / double(r.textBytes);
            std::printf("%8d %10.3f %7s %12.3f %7s %14.3f %7s %8.2f %9.2f %11.2f\n", links, r.seconds,
                qPrintable(ratio(r.seconds, previous)), r.indexSeconds,
                qPrintable(ratio(r.indexSeconds, previousIndex)), r.naiveSeconds,
                qPrintable(ratio(r.naiveSeconds, previousNaive)), r.textBytes / 1e6, r.indexBytes / 1e6, memory);
            if (links <= 20000) {
                if (previous > 0) {
                    v.worstRatio = std::max(v.worstRatio, r.seconds / previous);
                    v.worstIndexRatio = std::max(v.worstIndexRatio, r.indexSeconds / previousIndex);
                }
                v.worstMemory = std::max(v.worstMemory, memory);
                if (links == 20000) {
                    v.at20000 = r.seconds;
                    v.indexAt20000 = r.indexSeconds;
                }
            }
            previous = r.seconds;
            previousIndex = r.indexSeconds;
            previousNaive = r.naiveSeconds;
        }
    }
    std::printf(
        "(text: the recorded list as held, two bytes a character; index/text: bytes of index per byte of it)\n");

    // The targets are the recorder's, RecordGrab's; the index alone is shown
    // beside it. Its ordinary-links doubling from 10,000 to 20,000 is dearer
    // than the others because of what those links say: from the 10,001st on,
    // each link's last four digits and the rest of its name repeat an earlier
    // link's after a new digit, and the first such repeat splits the states
    // of all those pieces (a few dozen a link; later repeats find them split
    // already). The work per character stays bounded: the automaton never has
    // more than two states a character.
    std::printf("\nAgainst the targets, up to 20,000 links (RecordGrab, and the index alone beside it)\n");
    std::printf(
        "%-10s %22s %26s %18s\n", "links", "20,000 in (< 0.3 s)", "dearest doubling (<= 2.2)", "index/text (~10)");
    for (bool twoLetters : { false, true }) {
        const Verdict& v = verdicts[twoLetters];
        std::printf("%-10s %9.3f / %.3f s %4s %11.2f / %.2f %6s %11.2f %6s\n", twoLetters ? "two-letter" : "ordinary",
            v.at20000, v.indexAt20000, v.at20000 < 0.3 ? "met" : "NOT", v.worstRatio, v.worstIndexRatio,
            v.worstRatio <= 2.2 ? "met" : "NOT", v.worstMemory, v.worstMemory <= 10.5 ? "met" : "NOT");
    }

    std::printf("\nnormalizeText on N MB of mixed line ends\n");
    std::printf("%8s %10s %8s\n", "MB", "seconds", "ratio");
    double prevNorm = 0;
    for (int mb : { 1, 2, 4 }) {
        QByteArray text;
        const QByteArray unit("http://bench.invalid/a.zip\r\nline\nmore\rtext\n\n^%$#@\r\n");
        while (text.size() < mb * 1000000)
            text += unit;
        QElapsedTimer t;
        t.start();
        const QByteArray out = tnx::normalizeText(text);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("%8d %10.4f %8s\n", mb, s, prevNorm > 0 ? qPrintable(QString::number(s / prevNorm, 'f', 2)) : "-");
        prevNorm = s;
        if (out.isEmpty())
            return 1;
    }
    return 0;
}
