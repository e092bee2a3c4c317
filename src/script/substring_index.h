#pragma once
// An index over a text that only grows (the recorder's list of recorded
// texts), answering "does this text occur anywhere in it?" exactly as a plain
// substring search would, in time proportional to the question's length
// whatever the text is made of.
//
// The index is the suffix automaton of the text: every piece of the text is
// a path from the start state, so a question is answered by walking its
// characters. Appending a character costs constant time on average.
//
// Memory is kept near the automaton's minimum (about five times the text's own
// memory on ordinary links, twelve on links spelt in two letters, whose automaton
// has nearly two states and two and a half transitions a character). A state
// that ends a prefix of the text ("primary", numbered by the prefix's
// length) keeps only its suffix link: its first transition leads to the next
// primary state on the text's next character, which the index reads from the
// text rather than storing. The states split off during construction
// ("clones") keep their link and their only transition in place, or where
// their transitions lie, sorted by character, in one shared pool. No state
// keeps its length: a mark on each stored transition says whether it is
// "solid" (its target's longest text is its source's plus the character),
// which is all construction asks of lengths. The index keeps no copy of the
// text: it is handed the text on every question and first files whatever
// was appended since the last one.
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tnx::script {

class SubstringIndex {
public:
    // True when `needle` occurs in `text` (an empty needle always does).
    // `text` is the text of the previous call with more appended; a shorter
    // text is taken as a new one and filed from the start.
    bool contains(const QString& text, const QString& needle);

    // Bytes held by the index (for the benchmark).
    std::size_t memoryBytes() const;

private:
    using State = std::uint32_t;
    static constexpr State kNone = 0xFFFFFFFFu;
    static constexpr State kCloneBit = 0x80000000u;
    // On a stored transition: its target's longest text is its source's plus
    // the character (the automaton's "solid" transitions). This mark stands
    // in for each state's length, which the index then need not keep.
    static constexpr State kSolidBit = 0x40000000u;
    static constexpr std::uint32_t kMaxText = kSolidBit - 1;

    // A run of transitions in the pool: `count` of them from transition `at`.
    struct Run {
        std::uint32_t at = 0;
        std::uint32_t count = 0;
    };
    // A clone holds its only transition in place (`at` is then its target and
    // `ch` its character) or, when it has more, the start of its run.
    struct Clone {
        State link;
        std::uint32_t at;
        char16_t ch;
        std::uint16_t more; // transitions beyond the first
    };

    void reset();
    void extend(const char16_t* text, std::uint32_t i);
    State next(const char16_t* text, State s, char16_t c) const;
    State link(State s) const;
    void setLink(State s, State to);
    Run primaryRun(State s) const;
    void setPrimaryRun(State s, Run r);
    void addTransition(State s, char16_t c, State to);
    void redirect(State s, char16_t c, State to);
    State cloneOf(const char16_t* text, State q);

    // The pool holds each transition as three units: its character and the
    // two halves of its target.
    std::uint32_t poolSize() const { return std::uint32_t(pool_.size() / 3); }
    char16_t charAt(std::uint32_t e) const { return pool_[3 * std::size_t(e)]; }
    State targetAt(std::uint32_t e) const
    {
        return State(pool_[3 * std::size_t(e) + 1]) | (State(pool_[3 * std::size_t(e) + 2]) << 16);
    }
    void setTargetAt(std::uint32_t e, State to);
    void push(char16_t c, State to);
    std::uint32_t lowerBound(Run r, char16_t c) const;
    State find(Run r, char16_t c) const;
    Run insert(Run r, char16_t c, State to);
    void compactPool();

    std::vector<State> primaryLink_; // primary state -> its suffix link
    std::vector<Clone> clones_; // clone number -> its record
    Run startRun_; // the start state's transitions
    std::unordered_map<State, Run> primaryRuns_; // other primary states with stored transitions
    std::vector<char16_t> pool_; // the transition runs
    std::size_t poolGarbage_ = 0; // pool transitions no run uses any more
    std::uint32_t indexed_ = 0; // characters of the text filed so far
};

} // namespace tnx::script
