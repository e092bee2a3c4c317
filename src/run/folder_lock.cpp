#include "run/folder_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Result::NoLockFile;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::Busy : Result::NoLockFile;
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
