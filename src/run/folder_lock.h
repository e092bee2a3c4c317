#pragma once
#include <QString>

namespace tnx {

// One run at a time owns a program folder: the scripts, the recording and
// the pages of the site search all live there, and two runs sharing them
// fetch each other's files or none. The owner holds an flock on "Tenaxo.lck"
// in the folder; the system drops it when the process ends, however it ends,
// so a killed run never leaves the folder locked.
//
// The lock nests: a Launch started inside a run of the same window (Add a
// Site handing back a pasted keyword, a page pass on a tick) takes it again
// without waiting for itself.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result { Taken, Busy, LockFileUnusable, FolderUnusable };
    // Takes the lock on `folderNative` (or takes it once more). Busy when
    // another process (or another window) holds it. The lock fails closed:
    // LockFileUnusable when something the lock cannot be taken on lies under
    // the lock file's name (a symbolic link, dangling or not, a folder, a
    // read-only file), FolderUnusable when the lock file cannot be made (a
    // folder that is missing or read-only). Nothing is held then, and nothing
    // in the folder is touched. Never waits.
    Result acquire(const QString& folderNative);
    // Gives up one acquire; the last one unlocks the folder.
    void release();
    bool held() const { return fd_ >= 0; }

    static QString fileName() { return QStringLiteral("Tenaxo.lck"); }

private:
    int fd_ = -1;
    int depth_ = 0;
};

} // namespace tnx
