#pragma once
#include <QByteArray>
#include <QString>

namespace tnx {

// Files, pages and scripts are handled byte for byte: a byte becomes the
// character of the same code, so NUL bytes and invalid UTF-8 survive a round
// trip unchanged. Text typed or pasted by the user may hold characters above
// 255; those texts are written as UTF-8.
inline QString fromBytes(const QByteArray& b)
{
    return QString::fromLatin1(b);
}
inline QByteArray toBytes(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return s.toUtf8();
    return s.toLatin1();
}

// Trims spaces (only spaces: tabs stay) from both ends.
inline QString trimSpaces(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace tnx
