#pragma once
// SIGINT, SIGTERM and SIGHUP as an event of the window's thread. The handler
// only sets a flag and writes one byte into a pipe (both async-signal-safe); a
// socket notifier on the pipe's other end runs the stop in the event loop, so
// it happens at the next yield of whatever the program is doing.
#include <functional>

class QObject;
class QString;

namespace tnx {

// Installs the handlers; `onStop` runs once, in `context`'s thread, after the
// first signal. A second signal changes nothing: the orderly stop is already
// on its way. A third within a few seconds of the one before ends the program
// at once with the status of a stopped run, the running marker removed, so a
// stuck program can always be ended. SIGPIPE is ignored: a write to a closed
// standard error fails, and the run goes on.
void installOutsideStop(QObject* context, std::function<void()> onStop);

// The running marker (a native path) that an ending at once removes.
void setOutsideStopMarker(const QString& nativePath);

// True once a signal has asked the program to stop. Safe from any thread:
// blocking waits outside the event loop (the probes' page fetches) test it to
// give up at once.
bool outsideStopRequested();

} // namespace tnx
