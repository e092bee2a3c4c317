#pragma once
// An index over a text that only grows (the recorder's list of recorded
// texts), answering "does this text occur anywhere in it?" exactly as a plain
// substring search would, without scanning the whole text on every question.
//
// Every position of the text is filed under the four characters that start
// there; a question longer than three characters takes the rarest four of its
// own characters and compares the text only where those stand (or sweeps the
// text once when those stand nearly everywhere). Questions of
// one to three characters are answered from a set of all such pieces of the
// text. The index keeps no copy of the text: it is handed the text on every
// question and first files whatever was appended since the last one.
#include <QString>

#include <cstdint>
#include <vector>

namespace tnx::script {

class SubstringIndex {
public:
    // A visit to a filed place costs about as much as sweeping
    // `sweepFactor` characters of the text; 0 never sweeps.
    explicit SubstringIndex(qsizetype sweepFactor = 1024) : sweepFactor_(sweepFactor) {}

    // True when `needle` occurs in `text` (an empty needle always does).
    // `text` is the text of the previous call with more appended; a shorter
    // text is taken as a new one and filed from the start.
    bool contains(const QString& text, const QString& needle);

    // Bytes held by the index (for the benchmark).
    std::size_t memoryBytes() const;

private:
    struct Slot {
        std::uint64_t key = 0;
        std::int32_t last = -1;  // latest position filed under the key
        std::int32_t count = 0;  // positions filed under it; 0: free slot
    };
    // Open addressing with linear probing; the capacity is a power of two.
    struct Table {
        std::vector<Slot> slots;
        std::size_t used = 0;
        Slot* find(std::uint64_t key);
        Slot& insert(std::uint64_t key);
        void grow();
    };

    void catchUp(const QString& text);
    void reset();

    Table grams_;                     // four-character pieces -> latest position
    Table shorts_;                    // every piece of one to three characters
    std::vector<std::int32_t> prev_;  // position -> earlier one with the same four characters
    qsizetype indexed_ = 0;           // characters of the text filed so far
    qsizetype sweepFactor_;
};

} // namespace tnx::script
