#include "run/normalize_text.h"

#include "app/tenaxo.h"
#include "platform/paths.h"

#include <cstring>

namespace tnx {

namespace {
constexpr char kPlaceholder[] = "^%$#@";
constexpr qsizetype kPlaceholderSize = sizeof(kPlaceholder) - 1;
} // namespace

QByteArray normalizeText(const QByteArray& in)
{
    const qsizetype n = in.size();
    const char* s = in.constData();

    // Lines end at CR or CR LF; each is written back followed by CR LF. Since
    // every CR ends a line, the joined text holds a CR only in front of the
    // LF that follows it.
    QByteArray joined;
    joined.reserve(n + n / 8 + 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] == '\r') {
            joined += "\r\n";
            if (i + 1 < n && s[i + 1] == '\n')
                ++i;
        } else {
            joined += s[i];
        }
    }
    if (n > 0 && s[n - 1] != '\r' && !(n >= 2 && s[n - 2] == '\r' && s[n - 1] == '\n'))
        joined += "\r\n"; // the last line had no line end of its own

    // LF -> placeholder, CR -> CR LF, placeholder -> CR LF, done together:
    // the placeholder cannot overlap itself, so the occurrences that step
    // finds are exactly the ones the text held plus one per LF.
    QByteArray wide;
    wide.reserve(joined.size() * 2);
    const char* j = joined.constData();
    const qsizetype jn = joined.size();
    for (qsizetype i = 0; i < jn; ++i) {
        const char c = j[i];
        if (c == '\n' || c == '\r') {
            wide += "\r\n";
        } else if (c == '^' && i + kPlaceholderSize <= jn && std::memcmp(j + i, kPlaceholder, kPlaceholderSize) == 0) {
            wide += "\r\n";
            i += kPlaceholderSize - 1;
        } else {
            wide += c;
        }
    }

    // CR LF CR LF -> CR LF, one left-to-right pass over non-overlapping runs.
    QByteArray out;
    out.reserve(wide.size() + 2);
    const char* w = wide.constData();
    const qsizetype wn = wide.size();
    for (qsizetype i = 0; i < wn;) {
        if (i + 4 <= wn && w[i] == '\r' && w[i + 1] == '\n' && w[i + 2] == '\r' && w[i + 3] == '\n') {
            out += "\r\n";
            i += 4;
        } else {
            out += w[i];
            ++i;
        }
    }
    out += "\r\n";
    return out;
}

void Tenaxo::NormalizeTextFile(const QString& path)
{
    if (!fs::fileExists(path))
        return;
    QByteArray text;
    if (!fs::readAll(path, &text))
        throw RunError(75, QStringLiteral("Path/File access error: ") + path);
    // writeAll puts a new file in place, so a link planted at the name is
    // replaced rather than followed.
    if (!fs::writeAll(path, normalizeText(text)))
        throw RunError(75, QStringLiteral("Path/File access error: ") + path);
}

} // namespace tnx
