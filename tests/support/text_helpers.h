#pragma once
// Small text builders for pages and scripts in tests.
#include <QByteArray>

#include <initializer_list>
#include <string>

namespace tnxtest {

// The bytes of a test file that does not repeat in short runs, so data out of
// place shows; another `seed` gives another file of the same size.
inline std::string patternBytes(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 13 + i / 97 + size_t(seed) * 7) & 0xFF);
    return s;
}

// The lines, each ended by CR LF.
inline std::string crlf(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

inline QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace tnxtest
