#include "script/substring_index.h"

#include <algorithm>

namespace tnx::script {

namespace {
    // Room for `extra` more elements, growing by a sixteenth at a time: the
    // index's arrays are its whole memory, so the slack of doubling would show,
    // while copying them now and then costs little beside filing the text.
    template <typename V> void roomFor(V& v, std::size_t extra)
    {
        const std::size_t need = v.size() + extra;
        if (need > v.capacity())
            v.reserve(std::max(need, v.capacity() + v.capacity() / 16 + 64));
    }

    // Runs this short are searched from the front; longer ones are halved.
    constexpr std::uint32_t kShortRun = 8;

    // Stale pool entries are swept out once they are this many and an eighth of
    // the pool.
    constexpr std::size_t kGarbageFloor = 4096;
} // namespace

void SubstringIndex::reset()
{
    *this = SubstringIndex {};
}

SubstringIndex::State SubstringIndex::link(State s) const
{
    return s & kCloneBit ? clones_[s & ~kCloneBit].link & ~kInPool : primaryLink_[s];
}

void SubstringIndex::setLink(State s, State to)
{
    if (s & kCloneBit) {
        State& l = clones_[s & ~kCloneBit].link;
        l = (l & kInPool) | to;
    } else
        primaryLink_[s] = to;
}

void SubstringIndex::setTargetAt(std::uint32_t e, State to)
{
    pool_[3 * std::size_t(e) + 1] = char16_t(to & 0xFFFF);
    pool_[3 * std::size_t(e) + 2] = char16_t(to >> 16);
}

void SubstringIndex::push(char16_t c, State to)
{
    pool_.push_back(c);
    pool_.push_back(char16_t(to & 0xFFFF));
    pool_.push_back(char16_t(to >> 16));
}

std::uint32_t SubstringIndex::lowerBound(Run r, char16_t c) const
{
    std::uint32_t lo = r.at, hi = r.at + r.count;
    if (r.count <= kShortRun) {
        while (lo < hi && charAt(lo) < c)
            ++lo;
        return lo;
    }
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (charAt(mid) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SubstringIndex::State SubstringIndex::find(Run r, char16_t c) const
{
    const std::uint32_t e = lowerBound(r, c);
    return e < r.at + r.count && charAt(e) == c ? targetAt(e) : kNone;
}

// The run with (c, to) added in its place: where it stands when it ends the
// pool, otherwise moved to the end, its old place left stale.
SubstringIndex::Run SubstringIndex::insert(Run r, char16_t c, State to)
{
    const std::uint32_t pos = lowerBound(r, c);
    roomFor(pool_, 3 * std::size_t(r.count + 1));
    if (r.count > 0 && r.at + r.count == poolSize()) {
        const char16_t unit[3] = { c, char16_t(to & 0xFFFF), char16_t(to >> 16) };
        pool_.insert(pool_.begin() + 3 * std::ptrdiff_t(pos), unit, unit + 3);
    } else {
        const std::uint32_t at = poolSize();
        for (std::uint32_t e = r.at; e < r.at + r.count; ++e) {
            if (e == pos)
                push(c, to);
            push(charAt(e), targetAt(e));
        }
        if (pos == r.at + r.count)
            push(c, to);
        poolGarbage_ += r.count;
        r.at = at;
    }
    ++r.count;
    return r;
}

SubstringIndex::Run SubstringIndex::primaryRun(State s) const
{
    if (s == 0)
        return startRun_;
    if (primaryRuns_.empty())
        return {};
    const auto it = primaryRuns_.find(s);
    return it == primaryRuns_.end() ? Run {} : it->second;
}

void SubstringIndex::setPrimaryRun(State s, Run r)
{
    if (s == 0)
        startRun_ = r;
    else
        primaryRuns_[s] = r;
}

SubstringIndex::State SubstringIndex::next(const char16_t* text, State s, char16_t c) const
{
    if (s & kCloneBit) {
        const Clone& k = clones_[s & ~kCloneBit];
        if (k.link & kInPool)
            return find(poolRun(k), c);
        if (k.ch == c)
            return k.at;
        return k.at2 != kNone && k.ch2 == c ? k.at2 : kNone;
    }
    // A primary state's own transition: on the character after its prefix.
    if (s < indexed_ && text[s] == c)
        return (s + 1) | kSolidBit;
    return find(primaryRun(s), c);
}

void SubstringIndex::addTransition(State s, char16_t c, State to)
{
    if (s & kCloneBit) {
        Clone& k = clones_[s & ~kCloneBit];
        if (k.link & kInPool) {
            const Run r = insert(poolRun(k), c, to);
            k.at = r.at;
            k.at2 = r.count;
        } else if (k.at2 == kNone) { // a second one in place, in order
            if (c < k.ch) {
                k.ch2 = k.ch;
                k.at2 = k.at;
                k.ch = c;
                k.at = to;
            } else {
                k.ch2 = c;
                k.at2 = to;
            }
        } else { // a third: all three move to a run of their own
            Run r { poolSize(), 2 };
            roomFor(pool_, 9);
            push(k.ch, k.at);
            push(k.ch2, k.at2);
            r = insert(r, c, to);
            k.at = r.at;
            k.at2 = r.count;
            k.link |= kInPool;
        }
    } else {
        setPrimaryRun(s, insert(primaryRun(s), c, to));
    }
    if (poolGarbage_ > kGarbageFloor && poolGarbage_ * 8 > poolSize())
        compactPool();
}

void SubstringIndex::redirect(State s, char16_t c, State to)
{
    Run r;
    if (s & kCloneBit) {
        Clone& k = clones_[s & ~kCloneBit];
        if (!(k.link & kInPool)) {
            (k.ch == c ? k.at : k.at2) = to;
            return;
        }
        r = poolRun(k);
    } else {
        r = primaryRun(s);
    }
    setTargetAt(lowerBound(r, c), to);
}

SubstringIndex::State SubstringIndex::cloneOf(const char16_t* text, State q)
{
    // The clone starts with all of q's transitions, q's own one included;
    // none of them is solid from the clone, whose texts are shorter than q's.
    roomFor(clones_, 1);
    if (q & kCloneBit) {
        Clone k = clones_[q & ~kCloneBit];
        if (!(k.link & kInPool)) {
            k.at &= ~kSolidBit;
            if (k.at2 != kNone)
                k.at2 &= ~kSolidBit;
        } else {
            roomFor(pool_, 3 * std::size_t(k.at2));
            const std::uint32_t at = poolSize();
            for (std::uint32_t e = k.at; e < k.at + k.at2; ++e)
                push(charAt(e), targetAt(e) & ~kSolidBit);
            k.at = at;
        }
        clones_.push_back(k);
    } else {
        const Run from = primaryRun(q);
        const char16_t own = text[q]; // q < indexed_: its own transition is in place
        if (from.count == 0) {
            clones_.push_back({ primaryLink_[q], q + 1, kNone, own, 0 });
        } else if (from.count == 1) {
            const char16_t other = charAt(from.at);
            const State otherTo = targetAt(from.at) & ~kSolidBit;
            if (own < other)
                clones_.push_back({ primaryLink_[q], q + 1, otherTo, own, other });
            else
                clones_.push_back({ primaryLink_[q], otherTo, q + 1, other, own });
        } else {
            roomFor(pool_, 3 * std::size_t(from.count + 1));
            const std::uint32_t at = poolSize();
            bool placed = false;
            for (std::uint32_t e = from.at; e < from.at + from.count; ++e) {
                if (!placed && own < charAt(e)) {
                    push(own, q + 1);
                    placed = true;
                }
                push(charAt(e), targetAt(e) & ~kSolidBit);
            }
            if (!placed)
                push(own, q + 1);
            clones_.push_back({ primaryLink_[q] | kInPool, at, from.count + 1, 0, 0 });
        }
    }
    return kCloneBit | std::uint32_t(clones_.size() - 1);
}

void SubstringIndex::compactPool()
{
    std::vector<char16_t> pool;
    const std::size_t live = 3 * (poolSize() - poolGarbage_);
    pool.reserve(live + live / 8 + 64);
    auto move = [&](std::uint32_t& at, std::uint32_t count) {
        const std::uint32_t to = std::uint32_t(pool.size() / 3);
        pool.insert(pool.end(), pool_.begin() + 3 * std::ptrdiff_t(at), pool_.begin() + 3 * std::ptrdiff_t(at + count));
        at = to;
    };
    for (Clone& k : clones_)
        if (k.link & kInPool)
            move(k.at, k.at2);
    if (startRun_.count > 0)
        move(startRun_.at, startRun_.count);
    for (auto& [state, run] : primaryRuns_)
        move(run.at, run.count);
    pool_.swap(pool);
    poolGarbage_ = 0;
}

// Files character i of the text: the new primary state i + 1 and the
// transitions and suffix links that lead to it.
void SubstringIndex::extend(const char16_t* text, std::uint32_t i)
{
    const char16_t c = text[i];
    const State cur = i + 1;
    roomFor(primaryLink_, 1);
    primaryLink_.push_back(kNone);
    indexed_ = i + 1; // state i's own transition, on c to cur, is now in place

    // Every suffix that was not yet followed by c now is, and leads to cur.
    State p = link(i);
    State t = kNone;
    while (p != kNone && (t = next(text, p, c)) == kNone) {
        addTransition(p, c, cur);
        p = link(p);
    }
    if (p == kNone) {
        primaryLink_[cur] = 0;
        return;
    }
    const State q = t & ~kSolidBit;
    if (t & kSolidBit) {
        primaryLink_[cur] = q;
        return;
    }
    // q stands for longer texts than the suffix p + c: split that suffix off.
    const State clone = cloneOf(text, q);
    State solid = kSolidBit;
    while (p != kNone && (next(text, p, c) & ~kSolidBit) == q) {
        redirect(p, c, clone | solid);
        solid = 0;
        p = link(p);
    }
    setLink(q, clone);
    primaryLink_[cur] = clone;
}

bool SubstringIndex::contains(const QString& text, const QString& needle)
{
    if (text.size() < qsizetype(indexed_))
        reset();
    const char16_t* d = reinterpret_cast<const char16_t*>(text.utf16());
    if (primaryLink_.empty())
        primaryLink_.push_back(kNone); // the start state
    if (text.size() > qsizetype(kMaxText)) // past what state numbers can count
        return text.contains(needle);
    for (std::uint32_t i = indexed_; i < std::uint32_t(text.size()); ++i)
        extend(d, i);

    State s = 0;
    for (const QChar ch : needle) {
        s = next(d, s, ch.unicode());
        if (s == kNone)
            return false;
        s &= ~kSolidBit;
    }
    return true;
}

std::size_t SubstringIndex::memoryBytes() const
{
    // A hash node holds its value and a link; the table a pointer per bucket.
    const std::size_t node = sizeof(std::pair<const State, Run>) + 2 * sizeof(void*);
    return primaryLink_.capacity() * sizeof(State) + clones_.capacity() * sizeof(Clone)
        + pool_.capacity() * sizeof(char16_t) + primaryRuns_.bucket_count() * sizeof(void*)
        + primaryRuns_.size() * node;
}

} // namespace tnx::script
