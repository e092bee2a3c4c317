#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tnx {

// Reads a text file line by line, as scripts and pages are read: a line ends
// at CR LF or at a lone CR, a lone LF stays inside its line, and a final line
// end does not start an empty line. Bytes become the characters of the same
// code. Only the current line is held, and that in exactly its own length,
// so a page of any size (or one line as long as the page) is read with
// about twice the line's bytes plus a fixed buffer.
class TextLineReader {
public:
    explicit TextLineReader(const QString& nativePath);
    bool isOpen() const { return open_; }
    // The next line; false at the end of the file or when it cannot be read
    // further (failed() then tells).
    bool next(QString* line);
    bool failed() const { return failed_; }

private:
    bool fill();
    bool longLine(QString* line);
    bool findLineEnd(QByteArray& scan, qint64* end, bool* ended);
    bool readLineRest(QByteArray& scan, qint64 from, QChar* out, qsizetype count);
    bool resumeAfterLine(qint64 end, bool ended);

    QFile file_;
    bool open_ = false;
    bool failed_ = false;
    QByteArray buf_;
    qsizetype pos_ = 0; // next unread byte in buf_
    qint64 bufStart_ = 0; // file offset of buf_[0]
    bool afterCr_ = false; // a LF that comes next belongs to the last line end
};

} // namespace tnx
