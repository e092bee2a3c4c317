#pragma once
// The demo script carried in the demo bitmap "tenaxo.bmp": the token table,
// the decoder BuildDemoScript uses, and the encoder the bitmap generator uses.
// Both sides share this one table, so the bitmap and the program always agree.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tnx::demo {

// The bitmap's layout: exactly this long, the token stream from kStreamStart,
// nothing decoded from kStreamEnd on.
constexpr int kBitmapSize = 24680;
constexpr int kStreamStart = 1077;
constexpr int kStreamEnd = 23598;
constexpr int kStreamCapacity = kStreamEnd - kStreamStart; // 22,521 tokens

constexpr int kTokenCount = 64;
// Tokens with a role in decoding.
constexpr int kStartToken = 0; // "tenaxoscript:" CR LF; a stream begins with it
constexpr int kEndToken = 1; // "endscript!" CR LF
constexpr int kLineBreakToken = 4; // CR LF alone

// The 64 entries, index 0 to 63.
const QStringList& tokenTable();

// A stream byte folded to its token index: v below 128 is v, otherwise
// 255 - v. Indexes above 63 select no token.
inline int foldByte(unsigned char v)
{
    return v < 128 ? v : 255 - v;
}

struct Decoded {
    QByteArray script; // the lines written, each ending in CR LF
    bool endReached = false;
    int badOffset = -1; // offset of a byte that selects no token
    int badByte = 0;
};

// Decodes a whole bitmap file as BuildDemoScript does: bytes before
// kStreamStart are skipped, decoding stops at the end token, at kStreamEnd or
// at the end of the data, and at a byte that selects no token (badOffset).
// A line not finished when the stream runs out is not written.
Decoded decodeBitmap(const QByteArray& file);

// Encodes a script text into a token stream that decodes back to exactly that
// text. The text must end with the end keyword's line, optionally followed by
// one empty line (the decoder always writes that empty line), and may hold
// only what the table can spell. Returns false with a reason otherwise.
bool encodeScript(const QString& script, QByteArray* stream, QString* error);

// A complete demo bitmap: a valid 8-bit BMP of kBitmapSize bytes holding
// `stream` from kStreamStart. `stream` at most kStreamCapacity bytes.
QByteArray makeBitmap(const QByteArray& stream);

} // namespace tnx::demo
