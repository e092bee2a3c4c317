#pragma once
// The hidden files a transfer writes before its data takes the final name:
// a fresh one of this process's own (".tnx<pid>-<n>.part") or the data of a
// file that may be continued (".tnx-r<hash>.part" with its ".info" note).
//
// Only a file the program made itself is ever written, emptied or removed:
// a plain file of this user's with no other name. A name that holds
// anything else (a hard link to a file elsewhere, as backup snapshots made
// with `cp -al` leave, a symbolic link, a folder, another user's file) is
// left exactly as it is, and the transfer takes a fresh file instead.
#include <QString>

#include <ctime>
#include <utility>
#include <vector>

struct stat;

namespace tnx::partial {

// A hidden file in use by one transfer: its descriptor for the worker, and a
// second one on the same open file that holds its lock.
struct PartialFile {
    QString path;
    int fd = -1;
    int lockFd = -1;
};

// The lock descriptors of the files this process holds, by path.
using HeldFiles = std::vector<std::pair<QString, int>>;

// Resume data untouched this long is removed by the next run in its folder.
constexpr std::time_t kResumeDataLifetime = 30 * 24 * 3600;

// True for the name of a fresh hidden file (".tnx<pid>-<n>.part").
bool isFreshName(const QString& fileName);

// A plain file of this user's with one name: the only kind the program
// writes into, empties or removes.
bool isOwnPlainFile(const struct stat& st);

// A new hidden file of this process's own in `folder`. It appears under its
// name already locked, so no sweep of another copy can take it for a killed
// run's. Empty when none can be made.
PartialFile createFresh(const QString& folder);

// The file that keeps the data of `finalNative` from attempt to attempt and
// from run to run, created when new. Empty when it cannot be had: another
// transfer holds it, or its name or its note's holds something the program
// did not make.
PartialFile openResumable(const QString& finalNative);

// The note beside a resumable data file; empty for any other file.
QString infoPathFor(const QString& partial);

// A resumable file's note as it stands (its first 4 KiB; a link at its name
// is not followed); empty when there is none.
QByteArray readInfo(const QString& infoPath);

// Writes a resumable file's note afresh (what stood there before goes, if it
// is the program's own). False when it could not be written whole.
bool writeInfo(const QString& infoPath, const QByteArray& text);

// Removes `path` if it is the program's own (see isOwnPlainFile).
void removeOwn(const QString& path);
// Removes a hidden file and, for resumable data, its note.
void removePartial(const QString& partial);

// Data worth keeping for a later attempt: resumable, not empty, and with the
// note that says what it is.
bool keepForLater(bool resumable, const QString& partial);

// The bytes kept to continue `finalNative` later; 0 when none are.
qint64 keptResumeBytes(const QString& finalNative);

// Removes the hidden files in `folder` that nobody will ever use: those a
// killed copy left (nobody holds their lock), resumable data without its
// note, resume data older than kResumeDataLifetime, and any resumable data
// once Resume is off. The files in `ours` and every file the program did not
// make itself stay.
void sweep(const QString& folder, const HeldFiles& ours, bool resume, std::time_t now);

} // namespace tnx::partial
