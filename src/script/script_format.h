#pragma once
// The script text format: keyword lines, entry values and their resolution
// against the current site. Free functions, so they can be tested alone.
#include <QString>
#include <QStringList>

namespace tnx::script {

// A keyword line: the whole line, lower-cased and not trimmed, equals the
// keyword ("tenaxoscript:", "site:", "file:", "endscript!").
bool isKeyword(const QString& line, const char* keyword);

// A value taken apart: "*" size first, then ">" local name, then the address.
struct Value {
    QString url; // untrimmed; may be empty
    QString localName; // empty when none
    qint64 size = 0; // 0 when none
};
Value parseValue(const QString& value);

// The number at the start of `text`: spaces skipped wherever they stand, one
// decimal point allowed, the first other character ends it, no digits give 0;
// rounded to the nearest whole number, halves to the even neighbour. A number
// too large for 64 bits throws RunError Overflow (6, "Overflow").
qint64 readNumber(const QString& text);

// A file value is absolute when, in lower case, it begins with "ftp" or holds
// "http://" or "https://" anywhere.
bool isAbsoluteFileValue(const QString& value);

// Every "://" becomes ":^^", every "//" becomes "/" in one left-to-right pass
// over non-overlapping pairs, then ":^^" is "://" again.
QString collapseSlashes(const QString& url);

// A file value resolved against the current site and split at its last "/";
// a non-empty file name without "." gets a "/" appended. An absolute value
// without any "/" throws RunError InvalidCall (5; the walk is abandoned).
struct Resolved {
    QString folderUrl;
    QString fileName;
};
Resolved resolveFileValue(const QString& currentSite, const QString& address);

// Lines of a script or page: a line ends at CR LF or at a lone CR; a lone LF
// stays inside the line. A final line end does not start an empty line.
QStringList splitLines(const QString& text);

// A local name reduced to its last path component ("/" and "\" both
// separate); ".", ".." or an empty result give `fallback` (itself reduced),
// so no name from a script, page or server leaves its folder.
QString confineLocalName(const QString& name, const QString& fallback);

} // namespace tnx::script
