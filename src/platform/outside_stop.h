#pragma once
// SIGINT and SIGTERM as an event of the window's thread. The handler only
// sets a flag and writes one byte into a pipe (both async-signal-safe); a
// socket notifier on the pipe's other end runs the stop in the event loop, so
// it happens at the next yield of whatever the program is doing.
#include <functional>

class QObject;

namespace tnx {

// Installs the handlers; `onStop` runs once, in `context`'s thread, after the
// first signal. A second signal while the stop is still under way ends the
// program the system's way, so a stuck program can always be ended.
void installOutsideStop(QObject* context, std::function<void()> onStop);

// True once a signal has asked the program to stop. Safe from any thread:
// blocking waits outside the event loop (the probes' page fetches) test it to
// give up at once.
bool outsideStopRequested();

} // namespace tnx
