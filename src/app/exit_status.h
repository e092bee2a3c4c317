#pragma once
// How a command-line run ends, for the scripts and schedulers that start it.
// An interactive session always ends with Ok.

namespace tnx {

enum class ExitStatus : int {
    Ok = 0, // every file the run set out to fetch is on disk whole
    FilesFailed = 1, // at least one file failed after its attempts
    BadCommandLine = 2, // not an address Tenaxo can fetch, or an unknown option
    NoConnection = 3, // the probes failed at start-up, or the connection was lost
    FolderUnwritable = 4, // a folder Tenaxo must write cannot be created or written
    Stopped = 5, // stopped from outside (SIGINT, SIGTERM)
    FolderBusy = 6, // another Tenaxo run holds this program folder, or its lock cannot be taken
};

// The status a run ends with once `next` has happened as well: a failed file
// gives way to any reason that ended the run, and the first such reason stays.
constexpr ExitStatus combineExitStatus(ExitStatus current, ExitStatus next)
{
    if (current == ExitStatus::Ok || current == ExitStatus::FilesFailed)
        return next == ExitStatus::Ok ? current : next;
    return current;
}

} // namespace tnx
