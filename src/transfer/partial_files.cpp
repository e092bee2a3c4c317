#include "transfer/partial_files.h"

#include "transfer/resume_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tnx::partial {

namespace {
    QByteArray bytes(const QString& path)
    {
        return QFile::encodeName(path);
    }

    // Opens an existing name for reading and writing without following a
    // link and without waiting on a pipe; -1 with errno set when it cannot.
    int openExisting(const QString& path)
    {
        int fd;
        do
            fd = ::open(bytes(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    // True when `path` names nothing, or a file the program may replace.
    bool absentOrOwn(const QString& path)
    {
        struct stat st;
        if (::lstat(bytes(path).constData(), &st) != 0)
            return errno == ENOENT;
        return isOwnPlainFile(st);
    }

    // Locks a file opened for a transfer and gives it its worker descriptor;
    // an empty PartialFile (the file closed) when either fails. A transfer of
    // the same file cancelled a moment ago lets go of its data as soon as its
    // worker has seen the cancel, so the lock is tried for a while.
    PartialFile lockOpened(const QString& path, int fd, int tries)
    {
        bool locked = false;
        for (int i = 0; i < tries && !(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int workerFd = locked ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (workerFd < 0) {
            ::close(fd);
            return {};
        }
        return { path, workerFd, fd };
    }

    // Makes `path` as a new file that is locked before it has a name: an
    // unnamed file in the folder, locked, then given the name (which fails
    // when the name is taken, as O_EXCL would). Where the file system has no
    // unnamed files, an O_EXCL file locked at once. errno is EEXIST when the
    // name was taken.
    PartialFile createLocked(const QString& path)
    {
        const QFileInfo fi(path);
        const int tmp = ::open(bytes(fi.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (tmp >= 0) {
            if (::flock(tmp, LOCK_EX | LOCK_NB) == 0) {
                const QByteArray self = "/proc/self/fd/" + QByteArray::number(tmp);
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, bytes(path).constData(), AT_SYMLINK_FOLLOW) == 0)
                    return lockOpened(path, tmp, 1);
                const int why = errno;
                ::close(tmp);
                if (why == EEXIST) {
                    errno = EEXIST;
                    return {};
                }
            } else {
                ::close(tmp);
            }
        }
        const int fd = ::open(bytes(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return {};
        PartialFile f = lockOpened(path, fd, 1);
        if (f.fd < 0)
            ::unlink(bytes(path).constData());
        return f;
    }

    void closeFile(const PartialFile& f)
    {
        ::close(f.fd);
        ::close(f.lockFd);
    }

    // The process a fresh hidden file's name says made it is gone.
    bool makerGone(const QString& fileName)
    {
        static const QRegularExpression re(QStringLiteral("^\\.tnx([0-9]+)-"));
        const auto m = re.match(fileName);
        bool ok = false;
        const long pid = m.captured(1).toLong(&ok);
        return ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
} // namespace

bool isFreshName(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^\\.tnx[0-9]+-[0-9]+\\.part$"));
    return re.match(fileName).hasMatch();
}

bool isOwnPlainFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

PartialFile createFresh(const QString& folder)
{
    static std::atomic<quint64> counter { 0 };
    for (int tries = 0; tries < 8; ++tries) {
        const QString part = folder + QStringLiteral("/.tnx") + QString::number(::getpid()) + QLatin1Char('-')
            + QString::number(++counter) + QStringLiteral(".part");
        PartialFile f = createLocked(part);
        if (f.fd >= 0 || errno != EEXIST)
            return f;
    }
    return {};
}

PartialFile openResumable(const QString& finalNative)
{
    const QFileInfo fi(finalNative);
    const QString part = fi.path() + QLatin1Char('/') + resume::partialNameFor(fi.fileName());
    const QString info = infoPathFor(part);
    for (int tries = 0; tries < 3; ++tries) {
        // A note that is not the program's own is neither read nor replaced:
        // the data beside it is left alone with it.
        if (!absentOrOwn(info))
            return {};
        const int fd = openExisting(part);
        if (fd < 0) {
            if (errno != ENOENT)
                return {};
            PartialFile made = createLocked(part);
            if (made.fd >= 0 || errno != EEXIST)
                return made;
            continue; // another copy made it meanwhile
        }
        struct stat held;
        if (::fstat(fd, &held) != 0 || !isOwnPlainFile(held)) {
            ::close(fd);
            return {};
        }
        PartialFile f = lockOpened(part, fd, 40);
        if (f.fd < 0)
            return {};
        // Another copy may have given the data its final name, or removed
        // it, while this one waited for the lock: the file locked must still
        // be the one under the name, and still have no other name.
        struct stat named { };
        const bool same = ::lstat(bytes(part).constData(), &named) == 0 && named.st_ino == held.st_ino
            && named.st_dev == held.st_dev;
        if (same && isOwnPlainFile(named))
            return f;
        closeFile(f);
        if (same)
            return {}; // linked elsewhere meanwhile: not the program's to write
    }
    return {};
}

QString infoPathFor(const QString& partial)
{
    const QFileInfo fi(partial);
    const QString info = resume::infoNameBeside(fi.fileName());
    return info.isEmpty() ? QString() : fi.path() + QLatin1Char('/') + info;
}

QByteArray readInfo(const QString& infoPath)
{
    const int fd = ::open(bytes(infoPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t r = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    text.resize(r > 0 ? qsizetype(r) : 0);
    return text;
}

bool writeInfo(const QString& infoPath, const QByteArray& text)
{
    removeOwn(infoPath);
    const int fd = ::open(bytes(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    if (!whole)
        ::unlink(bytes(infoPath).constData());
    return whole;
}

void removeOwn(const QString& path)
{
    if (path.isEmpty())
        return;
    const QByteArray p = bytes(path);
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && isOwnPlainFile(st))
        ::unlink(p.constData());
}

void removePartial(const QString& partial)
{
    removeOwn(partial);
    removeOwn(infoPathFor(partial));
}

bool keepForLater(bool resumable, const QString& partial)
{
    struct stat st;
    return resumable && ::stat(bytes(partial).constData(), &st) == 0 && st.st_size > 0
        && ::stat(bytes(infoPathFor(partial)).constData(), &st) == 0;
}

qint64 keptResumeBytes(const QString& finalNative)
{
    const QFileInfo fi(finalNative);
    const QString part = fi.path() + QLatin1Char('/') + resume::partialNameFor(fi.fileName());
    struct stat data, note;
    if (::lstat(bytes(part).constData(), &data) != 0 || !isOwnPlainFile(data) || data.st_size <= 0)
        return 0;
    if (::lstat(bytes(infoPathFor(part)).constData(), &note) != 0 || !isOwnPlainFile(note))
        return 0;
    return qint64(data.st_size);
}

void sweep(const QString& folder, const HeldFiles& ours, bool resume, std::time_t now)
{
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral(".tnx*.part"), QStringLiteral(".tnx-r*.info") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const bool fresh = isFreshName(name);
        if (!fresh && !resume::isResumableName(name))
            continue;
        bool mine = false;
        for (const auto& l : ours)
            mine = mine || l.first == path;
        if (mine)
            continue;
        if (name.endsWith(QLatin1String(".info"))) {
            // A note whose data is gone says nothing any more.
            const QString data = name.chopped(5) + QStringLiteral(".part");
            struct stat st;
            if (!resume || ::lstat(bytes(folder + QLatin1Char('/') + data).constData(), &st) != 0)
                removeOwn(path);
            continue;
        }
        const int fd = ::open(bytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // Whoever holds the lock is using the file.
        if (::fstat(fd, &st) == 0 && isOwnPlainFile(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            bool stale;
            if (fresh) {
                // A fresh file is locked from the moment it has its name, so
                // one nobody holds is a killed run's. The time test is for a
                // file made where unnamed files are not to be had, whose
                // maker locks it a moment after making it.
                stale = makerGone(name) || st.st_mtime < now - 5;
            } else {
                struct stat note;
                stale = !resume || ::lstat(bytes(infoPathFor(path)).constData(), &note) != 0
                    || st.st_mtime < now - kResumeDataLifetime;
            }
            if (stale)
                removePartial(path);
        }
        ::close(fd);
    }
}

} // namespace tnx::partial
