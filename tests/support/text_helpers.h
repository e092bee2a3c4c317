#pragma once
// Small text builders for pages and scripts in tests.
#include <QByteArray>
#include <QCryptographicHash>

#include <initializer_list>
#include <string>
#include <vector>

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

// A page carrying a script in a comment, as a site publishes one: the site
// at `site`, then each of `files` fetched from it.
inline std::string scriptPage(const std::string& site, const std::vector<std::string>& files)
{
    std::string s = "<html>\r\n<!--\r\ntenaxoscript:\r\nsite:\r\n" + site + "\r\n";
    for (const std::string& f : files)
        s += "file:\r\n" + f + "\r\n";
    return s + "endscript!\r\n-->\r\n</html>\r\n";
}

inline QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The hash of `data` in base 64, as a digest field carries it.
inline std::string hashBase64(const std::string& data, QCryptographicHash::Algorithm a)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), a).toBase64().toStdString();
}

} // namespace tnxtest
