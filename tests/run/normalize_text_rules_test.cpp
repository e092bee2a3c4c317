// The text normaliser against the literal replacements it stands for, whole
// and in pieces.
#include "run/normalize_text.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <algorithm>

using namespace tnx;

namespace {
// The seven steps done literally, one whole-text replacement after another.
QByteArray literalSteps(const QByteArray& in)
{
    // Lines are cut at each CR, and a CR LF pair counts as one line end; a lone LF does not end a
    // line here and stays inside the line for the replacements below.
    QList<QByteArray> lines;
    QByteArray cur;
    bool open = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            lines << cur;
            cur.clear();
            open = false;
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            cur += in[i];
            open = true;
        }
    }
    // A piece after the last CR counts only when it holds bytes, so "a\r" gives the single line
    // "a" and an empty input gives no lines at all, hence "\r\n" for the empty file.
    if (open)
        lines << cur;
    QByteArray t;
    for (const QByteArray& l : lines)
        t += l + "\r\n";
    // LFs go to the placeholder first so that the CR replacement cannot touch them. The
    // placeholder then becomes CR LF, which is why placeholder text already in the input also
    // turns into a line end.
    t.replace("\n", "^%$#@");
    t.replace("\r", "\r\n");
    t.replace("^%$#@", "\r\n");
    // This is one left-to-right pass that does not rescan its output. For "a\n\nb" the text here
    // is "a\r\n\r\nb\r\n\r\n" and becomes "a\r\nb\r\n". Three CR LF pairs in a row become two, as
    // in the "three lone LFs" case.
    t.replace("\r\n\r\n", "\r\n");
    // The closing CR LF is added after the collapse and so survives it, which means every result
    // ends in an empty line.
    return t + "\r\n";
}
} // namespace

// Each case is held against both the normaliser and the literal steps, so the two are tied to the
// same table.
TEST(NormalizeText, LineEndsCases)
{
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        { "CR LF", "a\r\nb\r\n", "a\r\nb\r\n\r\n" },
        { "CR LF empty line stays", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n\r\n" },
        { "lone CR", "a\rb\r", "a\r\nb\r\n\r\n" },
        { "lone CR empty line stays", "a\r\rb", "a\r\n\r\nb\r\n\r\n" },
        { "lone LF", "a\nb", "a\r\nb\r\n\r\n" },
        { "two lone LFs drop the empty line", "a\n\nb", "a\r\nb\r\n\r\n" },
        { "three lone LFs become two", "a\n\n\nb", "a\r\n\r\nb\r\n\r\n" },
        { "last line ends in a lone LF", "a\nb\n", "a\r\nb\r\n\r\n\r\n" },
        { "empty file", "", "\r\n" },
        { "no final line end", "abc", "abc\r\n\r\n" },
        { "mixed", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n\r\n" },
        { "placeholder text", "x^%$#@y", "x\r\ny\r\n\r\n" },
        { "placeholder before a LF", "x^%$#\n@y", "x^%$#\r\n@y\r\n\r\n" },
        { "bytes kept", QByteArray("\x00\xff\xe9", 3), QByteArray("\x00\xff\xe9\r\n\r\n", 7) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeText(c.in), c.out) << c.name;
        EXPECT_EQ(literalSteps(c.in), c.out) << "reference: " << c.name;
    }
}

TEST(NormalizeText, EachPassAddsOneEmptyLine)
{
    const QByteArray once = normalizeText("a\r\nb");
    EXPECT_EQ(once, QByteArray("a\r\nb\r\n\r\n"));
    // A second pass is no fixed point: the empty line the first pass added is kept as a line of
    // its own, and a new one is added after it.
    EXPECT_EQ(normalizeText(once), QByteArray("a\r\nb\r\n\r\n\r\n"));
    EXPECT_EQ(normalizeText(normalizeText(once)), QByteArray("a\r\nb\r\n\r\n\r\n\r\n"));
}

TEST(NormalizeText, AgreesWithTheLiteralStepsOnRandomText)
{
    // A fixed seed gives the same 2000 inputs on every run. The pieces include parts of the
    // placeholder so that it can also arise where two pieces meet.
    QRandomGenerator rng(7);
    const char* pieces[] = { "a", "\r", "\n", "\r\n", "^%$#@", "^%$", "#@", "^" };
    for (int round = 0; round < 2000; ++round) {
        QByteArray in;
        const int n = int(rng.bounded(16));
        for (int i = 0; i < n; ++i)
            in += pieces[rng.bounded(int(std::size(pieces)))];
        // Percent encoding makes the CR and LF bytes of a failing input readable in the message.
        ASSERT_EQ(normalizeText(in), literalSteps(in)) << in.toPercentEncoding().constData();
    }
}

TEST(NormalizeText, PiecesOfAnySizeGiveTheSameText)
{
    // A file is normalised as it is read, in pieces; a line end, a CR LF
    // pair or a placeholder split between two pieces must come out the same.
    QRandomGenerator rng(11);
    const char* pieces[] = { "a", "\r", "\n", "\r\n", "^%$#@", "^%$", "#@", "^", "\r\n\r\n" };
    for (int round = 0; round < 3000; ++round) {
        QByteArray in;
        const int n = int(rng.bounded(24));
        for (int i = 0; i < n; ++i)
            in += pieces[rng.bounded(int(std::size(pieces)))];
        QByteArray out;
        // Output arrives only through the callback, so out holds whatever the normaliser has
        // emitted so far.
        TextNormalizer norm([&out](const char* d, qsizetype s) { out.append(d, s); });
        for (qsizetype at = 0; at < in.size();) {
            // Slices of one to four bytes, cut short at the end of the input, split CR LF pairs
            // and the five-byte placeholder at varying points across the rounds.
            const qsizetype len = std::min<qsizetype>(in.size() - at, 1 + rng.bounded(4));
            norm.feed(in.constData() + at, len);
            at += len;
        }
        // out is compared only after finish(), because bytes that could still join a line end or
        // the placeholder cannot be settled until the text is known to end.
        norm.finish();
        ASSERT_EQ(out, literalSteps(in)) << in.toPercentEncoding().constData();
    }
}
