// The line reader that scripts and pages are read with: the same lines as
// the whole-text split, wherever a line end falls against its buffer, for
// lines far longer than the buffer too.
#include "run/text_lines.h"
#include "script/script_format.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace tnx;

namespace {
QStringList readLines(const QString& path, bool* failed = nullptr)
{
    TextLineReader r(path);
    QStringList out;
    QString line;
    while (r.next(&line))
        out << line;
    if (failed)
        *failed = r.failed();
    return out;
}
} // namespace

TEST(TextLineReader, GivesTheLinesOfTheWholeTextSplit)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/t.txt");
    const qsizetype buffer = 64 * 1024;
    QRandomGenerator rng(5);
    // Pieces that put CR, CR LF and LF at and around the buffer's edge, and
    // lines of several buffers.
    const QByteArray pieces[] = { "a", "\r", "\n", "\r\n", QByteArray(buffer - 1, 'b'), QByteArray(buffer, 'c'),
        QByteArray(3 * buffer + 7, 'd'), QByteArray("\xe9\x00\xff", 3) };
    for (int round = 0; round < 120; ++round) {
        QByteArray text;
        const int n = int(rng.bounded(12));
        for (int i = 0; i < n; ++i)
            text += pieces[rng.bounded(int(std::size(pieces)))];
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        bool failed = true;
        const QStringList got = readLines(path, &failed);
        EXPECT_FALSE(failed);
        ASSERT_EQ(got, script::splitLines(QString::fromLatin1(text))) << "round " << round;
    }
}

TEST(TextLineReader, AMissingFileGivesNoLines)
{
    TextLineReader r(QStringLiteral("/nonexistent/tenaxo/none.txt"));
    EXPECT_FALSE(r.isOpen());
    QString line;
    EXPECT_FALSE(r.next(&line));
}
