#include "run/folder_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tnx {

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FolderLock::Result FolderLock::acquire(const QString& folderNative)
{
    if (fd_ >= 0) {
        ++depth_;
        return Result::Taken;
    }
    const QByteArray path = QFile::encodeName(folderNative + QLatin1Char('/') + fileName());
    // The file itself is never deleted: removing a lock file while another
    // copy waits to open it would let both believe they own the folder.
    // A link is never followed, and a pipe under the name is not waited on.
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0 ? Result::LockFileUnusable : Result::FolderUnusable;
    }
    // A file its owner may not write is not taken as the lock either, even
    // by a user (root) whom the system lets write it: a copy run by its
    // owner could not open it, and would not know this run holds it.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
        ::close(fd);
        return Result::LockFileUnusable;
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::Busy : Result::LockFileUnusable;
    }
    fd_ = fd;
    depth_ = 1;
    return Result::Taken;
}

void FolderLock::release()
{
    if (fd_ < 0 || --depth_ > 0)
        return;
    ::close(fd_); // closing the only descriptor drops the flock
    fd_ = -1;
    depth_ = 0;
}

} // namespace tnx
