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
// Memory is kept near the automaton's minimum (four to seven times the text's
// own memory on ordinary links, ten on links spelt in two letters, whose
// automaton has nearly two states and two and a half transitions a character).
// A state that ends a prefix of the text ("primary", numbered by the prefix's
// length) keeps only its suffix link: its first transition leads to the next
// primary state on the text's next character, which the index reads from the
// text rather than storing. The states split off during construction
// ("clones") keep their link and up to two transitions in place (nearly all
// have one or two), or else where their transitions lie, sorted by character,
// in one shared pool; so do the few primary states with more than one. No state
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
    // A clone holds up to two transitions in place, sorted by character:
    // (`ch`, `at`) and, unless `at2` is kNone, (`ch2`, `at2`). Most clones
    // have exactly two. One with more keeps them as a run in the pool, marked
    // by kInPool on its link: `at` is then the run's start and `at2` its
    // length.
    struct Clone {
        State link;
        std::uint32_t at;
        std::uint32_t at2;
        char16_t ch;
        char16_t ch2;
    };
    // On a clone's link: its transitions lie in the pool. A link never
    // carries kSolidBit, so the bit is free there.
    static constexpr State kInPool = kSolidBit;
    static Run poolRun(const Clone& k) { return { k.at, k.at2 }; }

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
