#pragma once
// Small text builders for pages and scripts in tests.
#include <QByteArray>

#include <initializer_list>
#include <string>

namespace tnxtest {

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
