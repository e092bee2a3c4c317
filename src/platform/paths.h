#pragma once
#include <QByteArray>
#include <QString>

// The file-system boundary. The program keeps its paths in Windows form
// ("C:\DownTnxo\a.zip", appDir + "\" + name); these functions turn them into
// native paths and find existing names without regard to case.
namespace tnx::fs {

// Folder that stands for drive `letter`, or empty when that drive does not
// exist. Drive C is the home folder unless TENAXO_DRIVE_C names another.
QString driveFolder(QChar letter);

// Native form of a Windows-form path. Existing entries are matched without
// regard to case; a missing last part keeps the name as written. Returns an
// empty string when the path lies on a drive that does not exist.
QString native(const QString& winPath);

// The form in which a message shows a path to the user: the native path when
// the path can be translated, as written otherwise (a drive that does not
// exist). Messages never mix the two forms.
QString shown(const QString& winPath);

// True when `p` names an absolute path: it holds ":\" or is a native absolute
// path ("/..." or "~/...").
bool isAbsolute(const QString& p);

bool fileExists(const QString& winPath); // a regular file (or a link to one)
bool dirExists(const QString& winPath);
bool entryExists(const QString& winPath); // anything, dangling links included
bool removeFile(const QString& winPath); // true when nothing is left there
bool createDir(const QString& winPath); // one level
qint64 fileSize(const QString& winPath); // -1 when absent

// Whole-file helpers; false/empty on failure.
bool readAll(const QString& winPath, QByteArray* out);
// Replaces the file's content. Writes a new file beside it and renames it over
// the old one, so a link planted at the name is replaced, never followed.
bool writeAll(const QString& winPath, const QByteArray& data, bool ownerOnly = false);
// Appends; creates the file when missing.
bool appendBytes(const QString& winPath, const QByteArray& data);

// Reduces every doubled `c` to one in a single left-to-right pass over
// non-overlapping pairs: three in a row become two.
QString collapseDoubled(const QString& text, QChar c);
inline QString collapseBackslashes(const QString& p)
{
    return collapseDoubled(p, QLatin1Char('\\'));
}

} // namespace tnx::fs
