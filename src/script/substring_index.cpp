#include "script/substring_index.h"

#include <algorithm>
#include <cstring>

namespace tnx::script {

namespace {
constexpr int kQ = 4;

// Four UTF-16 units fill 64 bits exactly, so the keys of four-character
// pieces are the pieces themselves and never collide.
inline std::uint64_t packGram(const char16_t* p)
{
    return (std::uint64_t(p[0]) << 48) | (std::uint64_t(p[1]) << 32) | (std::uint64_t(p[2]) << 16)
        | std::uint64_t(p[3]);
}

// One to three units in the low 48 bits, the length above them.
inline std::uint64_t packShort(const char16_t* p, int len)
{
    std::uint64_t k = std::uint64_t(len) << 48;
    for (int i = 0; i < len; ++i)
        k |= std::uint64_t(p[i]) << (16 * (len - 1 - i));
    return k;
}

inline std::size_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return std::size_t(x);
}
} // namespace

SubstringIndex::Slot* SubstringIndex::Table::find(std::uint64_t key)
{
    if (slots.empty())
        return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.count == 0)
            return nullptr;
        if (s.key == key)
            return &s;
    }
}

SubstringIndex::Slot& SubstringIndex::Table::insert(std::uint64_t key)
{
    if ((used + 1) * 10 > slots.size() * 7)
        grow();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.count == 0) {
            s.key = key;
            ++used;
            return s;
        }
        if (s.key == key)
            return s;
    }
}

void SubstringIndex::Table::grow()
{
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.count == 0)
            continue;
        std::size_t i = mix(s.key) & mask;
        while (slots[i].count != 0)
            i = (i + 1) & mask;
        slots[i] = s;
    }
}

void SubstringIndex::reset()
{
    grams_ = Table{};
    shorts_ = Table{};
    prev_.clear();
    indexed_ = 0;
}

void SubstringIndex::catchUp(const QString& text)
{
    if (text.size() < indexed_)
        reset();
    const char16_t* d = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype j = indexed_; j < n; ++j) {
        // Every piece that ends at the new character j.
        for (int len = 1; len < kQ && j - len + 1 >= 0; ++len)
            shorts_.insert(packShort(d + j - len + 1, len)).count = 1;
        const qsizetype start = j - kQ + 1;
        if (start >= 0) {
            Slot& s = grams_.insert(packGram(d + start));
            prev_.push_back(s.count ? s.last : -1);
            s.last = std::int32_t(start);
            ++s.count;
        }
    }
    indexed_ = n;
}

bool SubstringIndex::contains(const QString& text, const QString& needle)
{
    catchUp(text);
    const qsizetype m = needle.size();
    const qsizetype n = text.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char16_t* t = reinterpret_cast<const char16_t*>(needle.utf16());
    if (m < kQ)
        return shorts_.find(packShort(t, int(m))) != nullptr;

    // The rarest four characters of the needle; one that never occurs
    // settles the question at once.
    const Slot* best = nullptr;
    qsizetype bestAt = 0;
    for (qsizetype j = 0; j + kQ <= m; ++j) {
        const Slot* s = grams_.find(packGram(t + j));
        if (!s)
            return false;
        if (!best || s->count < best->count) {
            best = s;
            bestAt = j;
        }
    }
    // When even the rarest piece stands nearly everywhere (a text made of a
    // few letters), one sweep over the text is cheaper than visiting each
    // place: the index is then never slower than a plain search.
    if (sweepFactor_ > 0 && qsizetype(best->count) * sweepFactor_ > n)
        return text.contains(needle);
    const char16_t* d = reinterpret_cast<const char16_t*>(text.utf16());
    for (std::int32_t p = best->last; p >= 0; p = prev_[std::size_t(p)]) {
        const qsizetype start = p - bestAt;
        if (start >= 0 && start + m <= n && std::memcmp(d + start, t, std::size_t(m) * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

std::size_t SubstringIndex::memoryBytes() const
{
    return (grams_.slots.capacity() + shorts_.slots.capacity()) * sizeof(Slot)
        + prev_.capacity() * sizeof(std::int32_t);
}

} // namespace tnx::script
