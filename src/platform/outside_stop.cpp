#include "platform/outside_stop.h"

#include "app/exit_status.h"

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tnx {

namespace {
    // A signal that follows the one before within this many seconds counts
    // towards ending at once; a slower one is only a reminder.
    constexpr time_t kImpatientSeconds = 5;

    std::atomic<bool> g_requested { false };
    std::atomic<int> g_count { 0 };
    std::atomic<time_t> g_last { 0 };
    int g_pipe[2] = { -1, -1 };

    // The marker's path, written before it is published through g_marker.
    char g_markerPath[PATH_MAX];
    std::atomic<bool> g_marker { false };

    time_t monotonicSeconds()
    {
        struct timespec ts = {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts); // async-signal-safe
        return ts.tv_sec;
    }

    extern "C" void onStopSignal(int)
    {
        const int saved = errno;
        const time_t now = monotonicSeconds();
        const time_t before = g_last.exchange(now);
        if (!g_requested.exchange(true)) {
            g_count.store(1);
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
            errno = saved;
            return;
        }
        // Signals after the first: the stop is under way. Only a quick run
        // of them says the user will not wait for it; a slow one starts the
        // run again as its second.
        int count = 2;
        if (now - before <= kImpatientSeconds)
            count = g_count.fetch_add(1) + 1;
        else
            g_count.store(count);
        if (count >= 3) {
            if (g_marker.load())
                ::unlink(g_markerPath);
            ::_exit(int(ExitStatus::Stopped));
        }
        errno = saved;
    }
} // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");
static_assert(std::atomic<time_t>::is_always_lock_free, "the signal handler needs a lock-free time");

void installOutsideStop(QObject* context, std::function<void()> onStop)
{
    // A reader that has gone (tenaxo URL 2>&1 | head) must not end the run.
    std::signal(SIGPIPE, SIG_IGN);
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
    // A closed terminal (SIGHUP) stops the run as SIGTERM does.
    for (const int sig : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(sig, &sa, nullptr);
}

void setOutsideStopMarker(const QString& nativePath)
{
    const QByteArray path = QFile::encodeName(nativePath);
    if (path.isEmpty() || path.size() >= qsizetype(sizeof g_markerPath))
        return;
    g_marker.store(false);
    std::memcpy(g_markerPath, path.constData(), size_t(path.size()) + 1);
    g_marker.store(true);
}

bool outsideStopRequested()
{
    return g_requested.load();
}

} // namespace tnx
