#include "platform/outside_stop.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tnx {

namespace {
    std::atomic<bool> g_requested { false };
    int g_pipe[2] = { -1, -1 };

    extern "C" void onStopSignal(int sig)
    {
        if (g_requested.exchange(true)) {
            // Asked twice: the first stop has not got anywhere, so stop waiting for it.
            std::signal(sig, SIG_DFL);
            std::raise(sig);
            return;
        }
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
        errno = saved;
    }
} // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void installOutsideStop(QObject* context, std::function<void()> onStop)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onStop] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) { }
        notifier->setEnabled(false);
        onStop();
    });
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool outsideStopRequested()
{
    return g_requested.load();
}

} // namespace tnx
