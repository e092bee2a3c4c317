#pragma once
#include <QByteArray>

#include <functional>

namespace tnx {

// The text rule of NormalizeTextFile, in four linear passes:
//  - joining: the text is read as lines ending at CR or CR LF (a lone LF
//    stays in its line) and the lines are joined, each followed by CR LF;
//  - widening: every LF becomes the placeholder "^%$#@", every CR becomes
//    CR LF, and every placeholder (one the text held already included)
//    becomes CR LF;
//  - collapsing: every CR LF CR LF becomes CR LF in one left-to-right pass;
//  - ending: one more CR LF is added at the end.
// So CR LF and lone CR line ends stay one line end each, a lone LF becomes
// CR LF, two lone LFs in a row become one, and each pass adds an empty line.
QByteArray normalizeText(const QByteArray& in);

// The same rule over a stream: the text is fed in pieces of any size and the
// result handed on as it is made, so a file of any length is rewritten with
// a fixed amount of memory. Each pass keeps at most a few bytes of the text
// it has not decided on yet.
class TextNormalizer {
public:
    using Sink = std::function<void(const char* data, qsizetype size)>;
    explicit TextNormalizer(Sink sink)
        : sink_(std::move(sink))
    {
    }
    void feed(const char* data, qsizetype size);
    void finish();

private:
    void joined(char c); // the text after joining
    void widened(char c); // the text after widening
    void emit(char c);
    void emit(const char* s, qsizetype n);
    void flushOut();

    Sink sink_;
    bool any_ = false; // the text is not empty
    bool afterCr_ = false; // the last byte was a CR: a LF now belongs to it
    bool lineOpen_ = false; // the last line has not ended yet
    char placeholder_[5] = {}; // bytes that may begin the placeholder
    int placeholderLen_ = 0;
    char pair_[4] = {}; // bytes that may begin CR LF CR LF
    int pairLen_ = 0;
    QByteArray out_;
};

} // namespace tnx
