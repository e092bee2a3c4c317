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

    enum class Result { Taken, Busy, NoLockFile };
    // Takes the lock on `folderNative` (or takes it once more). Busy when
    // another process (or another window) holds it; NoLockFile when the lock
    // file cannot be opened at all (a read-only folder), in which case
    // nothing is held and nothing needs releasing. Never waits.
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
