#include "site/demo_script.h"

#include <QFile>

#include "app/tenaxo.h"
#include "platform/paths.h"

#include <QtEndian>

#include <limits>
#include <vector>

namespace tnx::demo {

constexpr int kFirstSpaceToken = 16; // the nine spaces are entries 16-24

const QStringList& tokenTable()
{
    // The order fixes the meaning of every stream byte: changing it makes
    // every bitmap already published decode to nonsense.
    // clang-format off
    static const char* const kTokens[kTokenCount] = {
        "tenaxoscript:\r\n",  // 0: start keyword
        "endscript!\r\n",     // 1: end token
        "site:\r\n",          // 2: site keyword
        "file:\r\n",          // 3: file keyword
        "\r\n",               // 4: line-break token
        "http://",            // 5: address scheme
        "www.",               // 6: common host prefix
        "*",                  // 7: file-size marker
        "name=",              // 8: name key
        "lumaflux",           // 9: the demo product
        "lumaflx2",           // 10: stem of its install files
        // 11-15: hosting services; the loopback host is where the bundled
        // demo site runs.
        "http://members.hosting.invalid/",
        "http://www.quorvane.invalid/",
        "http://short.invalid/",
        "http://127.0.0.1:",
        "http://localhost:",
        " ", " ", " ", " ", " ", " ", " ", " ", " ",                        // 16-24
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",    // 25-37
        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",    // 38-50
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",                   // 51-60
        ".", "/", ">",                                                      // 61-63
    };
    // clang-format on
    static const QStringList table = [] {
        QStringList t;
        for (const char* token : kTokens)
            t << QString::fromLatin1(token);
        return t;
    }();
    return table;
}

Decoded decodeBitmap(const QByteArray& file)
{
    const QStringList& tokens = tokenTable();
    Decoded d;
    QString line;
    const int end = int(qMin<qsizetype>(file.size(), kStreamEnd));
    for (int offset = kStreamStart; offset < end; ++offset) {
        const unsigned char v = static_cast<unsigned char>(file[offset]);
        const int index = foldByte(v);
        if (index >= kTokenCount) {
            d.badOffset = offset;
            d.badByte = v;
            return d;
        }
        if (index == kEndToken) {
            line += tokens[index];
            d.script += line.toLatin1() + "\r\n";
            d.endReached = true;
            return d;
        }
        if (index == kLineBreakToken) {
            d.script += line.toLatin1() + "\r\n";
            line.clear();
        } else {
            line += tokens[index];
        }
    }
    return d;
}

namespace {
    constexpr int kNone = std::numeric_limits<int>::max();

    // Token t spells the body's text at position i. The end token never does:
    // decoding would stop there.
    bool spells(const QString& body, int i, int t)
    {
        const QString& tok = tokenTable()[t];
        return t != kEndToken && i + tok.size() <= body.size() && QStringView(body).mid(i, tok.size()) == tok;
    }

    // The script without its end line; false when it does not end with one.
    bool scriptBody(const QString& script, QString* body, QString* error)
    {
        const QString& endToken = tokenTable()[kEndToken];
        if (script.endsWith(endToken + QLatin1String("\r\n")))
            *body = script.left(script.size() - endToken.size() - 2);
        else if (script.endsWith(endToken))
            *body = script.left(script.size() - endToken.size());
        else {
            *error = QStringLiteral("the script must end with the line \"endscript!\" (and at most one empty line)");
            return false;
        }
        return true;
    }

    // The body spelled in the fewest tokens: the count (kNone when no
    // spelling exists) and the token chosen at each position on the way.
    struct Spelling {
        int tokens = kNone;
        std::vector<int> choice;
    };

    Spelling fewestTokens(const QString& body)
    {
        const int n = int(body.size());
        std::vector<int> best(n + 1, kNone), choice(n + 1, -1);
        best[n] = 0;
        for (int i = n - 1; i >= 0; --i) {
            for (int t = 0; t < kTokenCount; ++t) {
                const int next = i + int(tokenTable()[t].size());
                if (!spells(body, i, t) || best[next] == kNone)
                    continue;
                if (best[next] + 1 < best[i]) {
                    best[i] = best[next] + 1;
                    choice[i] = t;
                }
            }
        }
        return { best[0], std::move(choice) };
    }

    // The furthest point any spelling of the body reaches: the text there
    // has no token.
    QString unspelledText(const QString& body)
    {
        const int n = int(body.size());
        std::vector<bool> reach(n + 1, false);
        reach[0] = true;
        int furthest = 0;
        for (int i = 0; i < n; ++i) {
            if (!reach[i])
                continue;
            furthest = i;
            for (int t = 0; t < kTokenCount; ++t) {
                if (spells(body, i, t))
                    reach[i + tokenTable()[t].size()] = true;
            }
        }
        QString shown = body.mid(furthest, 16);
        shown.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
        return QStringLiteral("no token spells the text at character %1: \"%2\"").arg(furthest).arg(shown);
    }

    // Spaces rotate over their nine entries and every other byte takes the
    // folded form, so the picture is not one flat colour; the first byte is
    // the plain form (it is the palette's last reserved byte, best left 0).
    QByteArray tokenStream(const QString& body, const std::vector<int>& choice)
    {
        const QStringList& tokens = tokenTable();
        QByteArray out;
        int spaceTurn = 0;
        auto put = [&](int index) {
            if (tokens[index] == QLatin1String(" "))
                index = kFirstSpaceToken + (spaceTurn++ % 9);
            const int pos = int(out.size());
            out.append(char(pos % 2 == 0 ? index : 255 - index));
        };
        for (int i = 0; i < int(body.size()); i += int(tokens[choice[i]].size()))
            put(choice[i]);
        put(kEndToken);
        return out;
    }
} // namespace

bool encodeScript(const QString& script, QByteArray* stream, QString* error)
{
    QString body;
    if (!scriptBody(script, &body, error))
        return false;
    const Spelling spelling = fewestTokens(body);
    if (spelling.tokens == kNone) {
        *error = unspelledText(body);
        return false;
    }
    if (spelling.tokens + 1 > kStreamCapacity) {
        *error = QStringLiteral("the script needs %1 tokens; the bitmap holds %2")
                     .arg(spelling.tokens + 1)
                     .arg(kStreamCapacity);
        return false;
    }
    *stream = tokenStream(body, spelling.choice);
    return true;
}

QByteArray makeBitmap(const QByteArray& stream)
{
    // 14-byte file header, 40-byte info header, 256-entry palette = 1078
    // bytes; the pixels start at 1080 so that 236 x 100 one-byte pixels (rows
    // already a multiple of four) end the file at exactly kBitmapSize. The
    // stream's first byte is the palette's last reserved byte and the next
    // two fill the gap before the pixels; readers skip both.
    constexpr int kWidth = 236, kHeight = 100, kPixelsAt = 1080;
    static_assert(kPixelsAt + kWidth * kHeight == kBitmapSize);
    QByteArray b(kBitmapSize, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, kBitmapSize);
    put32(10, kPixelsAt);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    put16(26, 1);
    put16(28, 8);
    put32(30, 0); // no compression
    put32(34, kWidth * kHeight);
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 256);
    put32(50, 0);
    for (int i = 0; i < 256; ++i) { // blue, green, red, reserved
        b[54 + 4 * i] = char(i);
        b[54 + 4 * i + 1] = char(i * 3 / 4);
        b[54 + 4 * i + 2] = char(i / 3);
    }
    // A checker pattern in token-safe values everywhere the stream does not
    // reach, so the whole stream area stays within 0-63 and 192-255.
    for (int at = kStreamStart; at < kBitmapSize; ++at) {
        const int p = qMax(0, at - kPixelsAt);
        const int x = p % kWidth, y = p / kWidth;
        b[at] = char(((x / 10 + y / 10) % 2) ? 40 : 215);
    }
    for (int i = 0; i < stream.size() && i < kStreamCapacity; ++i)
        b[kStreamStart + i] = stream[i];
    return b;
}

} // namespace tnx::demo

namespace tnx {

void Tenaxo::BuildDemoScript()
{
    search.setDemoTokens(demo::tokenTable());
    const QString scriptPath = AppPath(QStringLiteral("Tenaxo.scr"));
    const QString bitmapPath = AppPath(QStringLiteral("tenaxo.bmp"));
    // The demo script replaces the user's script, also when decoding fails.
    if (fs::entryExists(scriptPath) && !fs::removeFile(scriptPath))
        throw RunError(ErrorKind::PathFileAccess, QStringLiteral("Can't replace the script file %1").arg(scriptPath));
    // Nothing past the bitmap's own size is ever decoded, so nothing past it is read.
    QByteArray bitmap;
    {
        QFile f(fs::native(bitmapPath));
        if (fs::native(bitmapPath).isEmpty() || !f.open(QIODevice::ReadOnly))
            throw RunError::about(ErrorKind::FileNotFound, QStringLiteral("tenaxo.bmp"));
        bitmap = f.read(demo::kBitmapSize);
    }
    const demo::Decoded d = demo::decodeBitmap(bitmap);
    if (!fs::writeAll(scriptPath, d.script))
        throw RunError(ErrorKind::PathFileAccess, QStringLiteral("Can't write the script file %1").arg(scriptPath));
    if (d.badOffset >= 0)
        throw RunError(ErrorKind::SubscriptOutOfRange,
            QStringLiteral("The demo bitmap is damaged: byte %1 at offset %2 is not a token")
                .arg(d.badByte)
                .arg(d.badOffset));
}

} // namespace tnx
