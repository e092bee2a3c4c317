#include "run/text_lines.h"

#include <algorithm>
#include <cstring>

namespace tnx {

namespace {
    constexpr qint64 kBuffer = 64 * 1024;

    void latin1Into(QChar* out, const char* in, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            out[i] = QChar(char16_t(uchar(in[i])));
    }
} // namespace

TextLineReader::TextLineReader(const QString& nativePath)
    : file_(nativePath)
{
    open_ = !nativePath.isEmpty() && file_.open(QIODevice::ReadOnly);
}

bool TextLineReader::fill()
{
    bufStart_ += buf_.size();
    buf_.resize(kBuffer);
    const qint64 got = file_.read(buf_.data(), kBuffer);
    if (got < 0) {
        failed_ = true;
        buf_.clear();
        pos_ = 0;
        return false;
    }
    buf_.resize(got);
    pos_ = 0;
    return got > 0;
}

bool TextLineReader::next(QString* line)
{
    line->clear();
    if (!open_ || failed_)
        return false;
    if (pos_ >= buf_.size() && !fill())
        return false;
    if (afterCr_) {
        afterCr_ = false;
        if (buf_.at(pos_) == '\n') {
            ++pos_;
            if (pos_ >= buf_.size() && !fill())
                return false;
        }
    }
    const char* from = buf_.constData() + pos_;
    const void* cr = std::memchr(from, '\r', size_t(buf_.size() - pos_));
    if (!cr)
        return longLine(line);
    const qsizetype len = static_cast<const char*>(cr) - from;
    line->resize(len);
    latin1Into(line->data(), from, len);
    pos_ += len + 1;
    afterCr_ = true;
    return true;
}

// A line that runs past the buffer: its end is found first, so the line is
// made once in its own length instead of growing piece by piece.
bool TextLineReader::longLine(QString* line)
{
    const qint64 start = bufStart_ + pos_;
    qint64 end = bufStart_ + buf_.size(); // the line runs at least to here
    bool ended = false;
    QByteArray scan(kBuffer, Qt::Uninitialized);
    if (!findLineEnd(scan, &end, &ended))
        return false;
    const qsizetype len = qsizetype(end - start);
    line->resize(len);
    QChar* out = line->data();
    // What the buffer holds of the line, then the rest from the file.
    const qsizetype inBuffer = buf_.size() - pos_;
    latin1Into(out, buf_.constData() + pos_, inBuffer);
    if (!readLineRest(scan, start + inBuffer, out + inBuffer, len - inBuffer))
        return false;
    return resumeAfterLine(end, ended);
}

// Reads on from `*end` to the next CR, or to the end of the file; `*end` is
// then the line's end, `*ended` whether a CR ends it.
bool TextLineReader::findLineEnd(QByteArray& scan, qint64* end, bool* ended)
{
    if (!file_.seek(*end)) {
        failed_ = true;
        return false;
    }
    for (;;) {
        const qint64 got = file_.read(scan.data(), kBuffer);
        if (got < 0) {
            failed_ = true;
            return false;
        }
        if (got == 0)
            return true;
        if (const void* cr = std::memchr(scan.constData(), '\r', size_t(got))) {
            *end += static_cast<const char*>(cr) - scan.constData();
            *ended = true;
            return true;
        }
        *end += got;
    }
}

// The `count` characters of the line from file offset `from` on, into `out`.
bool TextLineReader::readLineRest(QByteArray& scan, qint64 from, QChar* out, qsizetype count)
{
    if (!file_.seek(from)) {
        failed_ = true;
        return false;
    }
    qsizetype done = 0;
    while (done < count) {
        const qint64 want = std::min<qint64>(kBuffer, count - done);
        const qint64 got = file_.read(scan.data(), want);
        if (got <= 0) {
            failed_ = true;
            return false;
        }
        latin1Into(out + done, scan.constData(), qsizetype(got));
        done += got;
    }
    return true;
}

// Go on after the line's CR; the buffer starts afresh there.
bool TextLineReader::resumeAfterLine(qint64 end, bool ended)
{
    buf_.clear();
    pos_ = 0;
    bufStart_ = ended ? end + 1 : end;
    afterCr_ = ended;
    if (!file_.seek(bufStart_)) {
        failed_ = true;
        return false;
    }
    return true;
}

} // namespace tnx
