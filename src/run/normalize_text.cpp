#include "run/normalize_text.h"

#include "app/tenaxo.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tnx {

namespace {
    constexpr char kPlaceholder[] = "^%$#@";
    constexpr int kPlaceholderSize = 5;
    constexpr char kDouble[] = "\r\n\r\n";
    constexpr qsizetype kChunk = 64 * 1024;
} // namespace

void TextNormalizer::feed(const char* data, qsizetype size)
{
    // Lines end at CR or CR LF; each is written back followed by CR LF. Since
    // every CR ends a line, the joined text holds a CR only in front of the
    // LF that follows it.
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        any_ = true;
        if (c == '\r') {
            joined('\r');
            joined('\n');
            afterCr_ = true;
            lineOpen_ = false;
        } else if (c == '\n' && afterCr_) {
            afterCr_ = false; // the LF of a CR LF line end
        } else {
            joined(c);
            afterCr_ = false;
            lineOpen_ = true;
        }
    }
    flushOut();
}

void TextNormalizer::finish()
{
    if (any_ && lineOpen_) {
        joined('\r'); // the last line had no line end of its own
        joined('\n');
    }
    // Bytes held back as a possible placeholder or double line end are text.
    for (int i = 0; i < placeholderLen_; ++i)
        widened(placeholder_[i]);
    placeholderLen_ = 0;
    emit(pair_, pairLen_);
    pairLen_ = 0;
    emit("\r\n", 2);
    flushOut();
    if (!out_.isEmpty())
        sink_(out_.constData(), out_.size());
    out_.clear();
}

void TextNormalizer::joined(char c)
{
    // LF -> placeholder, CR -> CR LF, placeholder -> CR LF, done together:
    // the placeholder cannot overlap itself, so the occurrences that pass
    // finds are exactly the ones the text held plus one per LF.
    if (c == '\r' || c == '\n') {
        for (int i = 0; i < placeholderLen_; ++i)
            widened(placeholder_[i]);
        placeholderLen_ = 0;
        widened('\r');
        widened('\n');
        return;
    }
    if (c == kPlaceholder[placeholderLen_]) {
        placeholder_[placeholderLen_++] = c;
        if (placeholderLen_ == kPlaceholderSize) {
            placeholderLen_ = 0;
            widened('\r');
            widened('\n');
        }
        return;
    }
    // Not the placeholder after all. Its first byte appears nowhere else in
    // it, so a new one can only begin at this byte.
    for (int i = 0; i < placeholderLen_; ++i)
        widened(placeholder_[i]);
    placeholderLen_ = 0;
    if (c == kPlaceholder[0])
        placeholder_[placeholderLen_++] = c;
    else
        widened(c);
}

void TextNormalizer::widened(char c)
{
    // CR LF CR LF -> CR LF, one left-to-right pass over non-overlapping runs.
    // What is held back is always a beginning of CR LF CR LF; when the next
    // byte does not continue it, the first held byte goes out and the rest
    // are looked at again, exactly as the scan over the whole text does.
    char pending[5];
    int n = 0;
    for (int i = 0; i < pairLen_; ++i)
        pending[n++] = pair_[i];
    pending[n++] = c;
    pairLen_ = 0;
    int i = 0;
    while (i < n) {
        int k = 0;
        while (k < 4 && i + k < n && pending[i + k] == kDouble[k])
            ++k;
        if (k == 4) {
            emit("\r\n", 2);
            i += 4;
        } else if (i + k == n) {
            // Everything left could still begin the pattern.
            for (int j = i; j < n; ++j)
                pair_[pairLen_++] = pending[j];
            return;
        } else {
            emit(pending[i]);
            ++i;
        }
    }
}

void TextNormalizer::emit(char c)
{
    out_ += c;
}

void TextNormalizer::emit(const char* s, qsizetype n)
{
    out_.append(s, n);
}

void TextNormalizer::flushOut()
{
    if (out_.size() >= kChunk) {
        sink_(out_.constData(), out_.size());
        out_.clear();
    }
}

QByteArray normalizeText(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + in.size() / 8 + 4);
    TextNormalizer n([&out](const char* d, qsizetype s) { out.append(d, s); });
    n.feed(in.constData(), in.size());
    n.finish();
    return out;
}

void Tenaxo::NormalizeTextFile(const QString& path)
{
    if (!fs::fileExists(path))
        return;
    const RunError failed = RunError::about(ErrorKind::PathFileAccess, path);
    QFile in(fs::native(path));
    if (!in.open(QIODevice::ReadOnly))
        throw failed;
    // The text goes through in pieces into a new file beside the old one,
    // which then takes its place: memory stays the same for any length of
    // file, and a link planted at the name is replaced rather than followed.
    const QFileInfo fi(in.fileName());
    const QByteArray tmp
        = QFile::encodeName(fi.path() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tnxnew"));
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw failed;
    bool ok = true;
    TextNormalizer n([&](const char* d, qsizetype s) {
        while (ok && s > 0) {
            const ssize_t w = ::write(fd, d, size_t(s));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            d += w;
            s -= w;
        }
    });
    QByteArray buf(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buf.data(), kChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        n.feed(buf.constData(), got);
        if (!ok)
            break;
    }
    if (ok)
        n.finish();
    in.close();
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.constData(), QFile::encodeName(fi.filePath()).constData()) != 0) {
        ::unlink(tmp.constData());
        throw failed;
    }
}

} // namespace tnx
