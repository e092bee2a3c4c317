#include "app/tenaxo.h"

#include "transfer/inet_control.h"

namespace tnx {

// The pause lets a cancelled request's connection go down before the next
// request. At the brisk pace it is made only when there was one to cancel:
// with neither control running there is nothing to settle.
void Tenaxo::Settle()
{
    const bool busy = Inet1->StillExecuting() || Inet2->StillExecuting();
    cancelInets(true);
    if (!run.brisk() || busy)
        SleepMs(500);
}

bool Tenaxo::ProbeUrl(const QString& url)
{
    const int savedTimeout = Inet1->RequestTimeout;
    Inet1->RequestTimeout = 60;
    bool found = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        Settle();
        if (run.online()) {
            Inet1->RequestTimeout = savedTimeout;
            return true;
        }
        if (Inet1->StillExecuting())
            Inet1->Cancel();
        // Only the first 1000 characters count, and only "html" in lower case.
        const QString page = Inet1->OpenURL(url).left(1000);
        if (page.contains(QLatin1String("html"))) {
            run.setOnline(true);
            found = true;
            break;
        }
        if (fetch.currentAttempt() < 2)
            break;
        cancelInets(true);
    }
    Settle();
    transfer.clearPendingError();
    Inet1->RequestTimeout = savedTimeout;
    return found;
}

} // namespace tnx
