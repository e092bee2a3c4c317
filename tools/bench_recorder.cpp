// Scale benchmark of the download recorder: records pages of 5,000 to
// 40,000 distinct links, ordinary ones and ones spelt in two letters, and
// prints the time of each, the ratio of each doubling, what the same
// look-ups cost with a plain linear search of the recorded text (the peer the
// index replaces) and the index's memory per byte of recorded text. Also
// times the text normaliser on 1, 2 and 4 MB. Not a test: run it by hand.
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

namespace {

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

Result recordPage(const QString& appDir, int links, bool twoLetters = false)
{
    tnxtest::QuietPlatform quiet;
    tnx::Tenaxo w(quiet.platform());
    w.run.appDir = appDir;
    QFile f(appDir + QStringLiteral("/GrabFile.scr"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("tenaxoscript:\r\nsite:\r\n");
    f.close();
    w.recorder.grabFirstUrl = true;

    const QStringList lines = twoLetters ? twoLetterLines(links) : pageLines(links);
    Result r;
    QElapsedTimer t;
    t.start();
    w.RecordGrab(QStringLiteral("http://bench.invalid/downloads/index.html"));
    for (const QString& l : lines)
        w.RecordGrab(l);
    r.seconds = t.nsecsElapsed() / 1e9;
    r.textBytes = w.recorder.grabbedUrls.size() * qint64(sizeof(QChar));
    r.indexBytes = qint64(w.recorder.grabbedIndex.memoryBytes());

    // The peer: the same look-ups as a linear search of the growing text.
    QString text;
    t.restart();
    int found = 0;
    for (const QString& l : lines) {
        const int q = int(l.indexOf(QLatin1Char('"'))) + 1;
        const QString link = l.mid(q, l.indexOf(QLatin1Char('"'), q) - q).toLower();
        found += text.contains(link) ? 1 : 0;
        text += QLatin1String("\r\n") + link;
    }
    r.naiveSeconds = t.nsecsElapsed() / 1e9;

    // The index alone, on the same look-ups: RecordGrab's time is mostly
    // the file appended on every call.
    tnx::script::SubstringIndex index;
    int indexFound = 0;
    text.clear();
    t.restart();
    for (const QString& l : lines) {
        const int q = int(l.indexOf(QLatin1Char('"'))) + 1;
        const QString link = l.mid(q, l.indexOf(QLatin1Char('"'), q) - q).toLower();
        indexFound += index.contains(text, link) ? 1 : 0;
        text += QLatin1String("\r\n") + link;
    }
    r.indexSeconds = t.nsecsElapsed() / 1e9;
    if (indexFound != found)
        std::printf("(unexpected: the index and the linear search disagree)\n");
    if (found && !twoLetters)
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
    for (bool twoLetters : { false, true }) {
        std::printf(
            twoLetters ? "\nLinks spelt in two letters (no piece of the text is rare)\n" : "\nOrdinary links\n");
        std::printf("%8s %10s %7s %12s %7s %14s %7s %8s %9s %11s\n", "links", "RecordGrab", "ratio", "index alone",
            "ratio", "linear search", "ratio", "text MB", "index MB", "index/text");
        double previous = 0, previousIndex = 0, previousNaive = 0;
        for (int links : { 5000, 10000, 20000, 40000 }) {
            // Best of three: the machine may be shared, and the best run is
            // the one least disturbed by others.
            Result r = recordPage(tmp.path(), links, twoLetters);
            for (int again = 0; again < 2; ++again) {
                const Result next = recordPage(tmp.path(), links, twoLetters);
                r.seconds = std::min(r.seconds, next.seconds);
                r.naiveSeconds = std::min(r.naiveSeconds, next.naiveSeconds);
                r.indexSeconds = std::min(r.indexSeconds, next.indexSeconds);
            }
            auto ratio = [](double now, double before) {
                return before > 0 ? QString::number(now / before, 'f', 2) : QStringLiteral("-");
            };
            std::printf("%8d %10.3f %7s %12.3f %7s %14.3f %7s %8.2f %9.2f %11.2f\n", links, r.seconds,
                qPrintable(ratio(r.seconds, previous)), r.indexSeconds,
                qPrintable(ratio(r.indexSeconds, previousIndex)), r.naiveSeconds,
                qPrintable(ratio(r.naiveSeconds, previousNaive)), r.textBytes / 1e6, r.indexBytes / 1e6,
                double(r.indexBytes) / double(r.textBytes));
            previous = r.seconds;
            previousIndex = r.indexSeconds;
            previousNaive = r.naiveSeconds;
        }
    }
    std::printf(
        "(text: the recorded list as held, two bytes a character; index/text: bytes of index per byte of it)\n");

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
