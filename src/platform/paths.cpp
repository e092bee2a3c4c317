/*
 * Translates Windows-form paths into native ones and runs file operations on the result. native
 * picks a root from the drive letter, the home shortcut, a leading separator or the current
 * folder, then rebuilds the path part by part, passing each part through matchCase so that it
 * takes the spelling of an existing entry. Every file helper calls native first and treats an
 * empty result as a path on a drive that does not exist; writeAll writes a hidden temporary file
 * and renames it over the target.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tnx::fs {

QString driveFolder(QChar letter)
{
    const QChar up = letter.toUpper();
    // Only A to Z pass: toUpper leaves non-Latin letters above 'Z', and the code-point check
    // rejects them.
    if (!up.isLetter() || up.unicode() > 'Z')
        return {};
    const QString var = QStringLiteral("TENAXO_DRIVE_") + up;
    QString dir = qEnvironmentVariable(var.toLatin1().constData());
    if (dir.isEmpty() && up == QLatin1Char('C'))
        dir = QDir::homePath();
    if (dir.isEmpty())
        return {};
    // Strips trailing slashes but keeps a lone "/", so "/data//" becomes "/data".
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

static QString matchCase(const QString& dir, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return name;
    const QString exact = dir + QLatin1Char('/') + name;
    struct stat st;
    // An exact match, a dangling link included, keeps the name as written, so the folder is listed
    // only when that match misses.
    if (::lstat(QFile::encodeName(exact).constData(), &st) == 0)
        return name;
    QDir d(dir.isEmpty() ? QStringLiteral("/") : dir);
    // When several names differ only in case, the first hit in the listing's order wins.
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return name;
}

QString native(const QString& winPath)
{
    if (winPath.isEmpty())
        return {};
    QString p = winPath;
    QString root;
    if (p.startsWith(QLatin1String("~/"))) {
        root = QDir::homePath();
        p = p.mid(2);
    } else if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter()) {
        root = driveFolder(p.at(0));
        if (root.isEmpty())
            return {};
        p = p.mid(2);
    } else if (p.startsWith(QLatin1Char('\\'))) {
        // No drive: the current drive, which is C.
        root = driveFolder(QLatin1Char('C'));
        if (root.isEmpty())
            return {};
    } else if (p.startsWith(QLatin1Char('/'))) {
        root = QString();
    } else {
        root = QDir::currentPath();
    }
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A root of "/" is cleared so that joining gives "/a" rather than "//a". Example: "C:\x\y"
    // with home /home/u gives /home/u/x/y, with x and y in the case found on disk.
    QString out = root == QLatin1String("/") ? QString() : root;
    for (const QString& part : parts)
        out += QLatin1Char('/') + matchCase(out, part);
    if (out.isEmpty())
        out = QStringLiteral("/");
    return out;
}

QString shown(const QString& winPath)
{
    const QString n = native(winPath);
    return n.isEmpty() ? winPath : n;
}

bool isAbsolute(const QString& p)
{
    return p.contains(QLatin1String(":\\")) || p.startsWith(QLatin1Char('/')) || p.startsWith(QLatin1String("~/"));
}

bool fileExists(const QString& winPath)
{
    const QString n = native(winPath);
    return !n.isEmpty() && QFileInfo(n).isFile();
}

bool dirExists(const QString& winPath)
{
    const QString n = native(winPath);
    return !n.isEmpty() && QFileInfo(n).isDir();
}

bool entryExists(const QString& winPath)
{
    const QString n = native(winPath);
    struct stat st;
    return !n.isEmpty() && ::lstat(QFile::encodeName(n).constData(), &st) == 0;
}

bool removeFile(const QString& winPath)
{
    const QString n = native(winPath);
    // A path on a drive that does not exist counts as nothing left there, so the call reports
    // success.
    if (n.isEmpty())
        return true;
    if (QFileInfo(n).isDir())
        return false;
    ::unlink(QFile::encodeName(n).constData());
    // Success is judged by the entry being gone, not by the return value of unlink.
    return !entryExists(winPath);
}

bool createDir(const QString& winPath)
{
    const QString n = native(winPath);
    return !n.isEmpty() && ::mkdir(QFile::encodeName(n).constData(), 0777) == 0;
}

qint64 fileSize(const QString& winPath)
{
    const QString n = native(winPath);
    QFileInfo fi(n);
    return (!n.isEmpty() && fi.isFile()) ? fi.size() : -1;
}

bool readAll(const QString& winPath, QByteArray* out)
{
    out->clear();
    const QString n = native(winPath);
    if (n.isEmpty())
        return false;
    QFile f(n);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

bool writeAll(const QString& winPath, const QByteArray& data, bool ownerOnly)
{
    const QString n = native(winPath);
    if (n.isEmpty() || QFileInfo(n).isDir())
        return false;
    const QFileInfo fi(n);
    // The temporary is a dot file beside the target with a .tnxnew suffix; O_EXCL with O_NOFOLLOW
    // refuses anything that reappears there after the unlink.
    const QByteArray tmp
        = QFile::encodeName(fi.path() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tnxnew"));
    ::unlink(tmp.constData());
    const int fd
        = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0)
        return false;
    qint64 done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // A zero or failed write stops the loop, and the temporary is then removed below.
        if (w <= 0) {
            ok = false;
            break;
        }
        done += w;
    }
    // close runs even after a failed write, and an error from close also fails the write.
    ok = (::close(fd) == 0) && ok;
    // The rename replaces whatever stands at the name, a planted link included.
    if (!ok || ::rename(tmp.constData(), QFile::encodeName(n).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

bool appendBytes(const QString& winPath, const QByteArray& data)
{
    const QString n = native(winPath);
    if (n.isEmpty())
        return false;
    // Unlike writeAll, this opens the target itself, so a symbolic link at the name makes the open
    // fail rather than being replaced.
    const int fd
        = ::open(QFile::encodeName(n).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        done += w;
    }
    return ::close(fd) == 0;
}

QString collapseDoubled(const QString& text, QChar c)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        out += text.at(i);
        // Skips the second of a pair, so three backslashes become two, because the third starts no
        // new pair.
        if (text.at(i) == c && i + 1 < text.size() && text.at(i + 1) == c)
            ++i;
    }
    return out;
}

} // namespace tnx::fs
