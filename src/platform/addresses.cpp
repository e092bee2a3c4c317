/*
 * Keeps the program's outside addresses, each taken from its environment variable or else a
 * built-in fallback. One function-local store is filled on the first call to addresses();
 * reloadAddresses() refills it in place.
 */
#include "platform/addresses.h"

namespace tnx {

static QString env(const char* name, const char* fallback)
{
    const QString v = qEnvironmentVariable(name);
    // An empty variable counts as unset, so TENAXO_PROBE_PRIMARY="" still gives the fallback.
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

static Addresses load()
{
    Addresses a;
    a.primaryProbeUrl = env("TENAXO_PROBE_PRIMARY", "http://example.com/");
    a.secondaryProbeUrl = env("TENAXO_PROBE_SECONDARY", "http://www.wikipedia.org/");
    a.makerSite = env("TENAXO_MAKER_SITE", "http://www.quorvane.invalid");
    a.launchSite = env("TENAXO_LAUNCH_SITE", "http://members.hosting.invalid/quorvane");
    a.shortUrl = env("TENAXO_SHORT_URL", "http://short.invalid/lumaflux");
    a.searchUrl = env("TENAXO_SEARCH_URL",
        "http://www.altavista.com/cgi-bin/query?q=%2B%22lumaflux+and+other+good+stuff%22&kl=XX&pg=q&Translate=on");
    a.memberHost = env("TENAXO_MEMBER_HOST", "members.hosting.invalid");
    a.shortHome = env("TENAXO_SHORT_HOME", "http://short.invalid/tenaxo");
    a.vendorSite = env("TENAXO_VENDOR_SITE", "https://curl.se/");
    a.privacyInfo = env("TENAXO_PRIVACY_INFO", "https://en.wikipedia.org/wiki/Spyware");
    a.privacyTool = env("TENAXO_PRIVACY_TOOL", "https://www.safer-networking.org/");
    return a;
}

static Addresses& store()
{
    // Read on first use only; later environment changes appear only after reloadAddresses().
    static Addresses a = load();
    return a;
}

const Addresses& addresses()
{
    return store();
}

void reloadAddresses()
{
    // Assigns into the same object, so references already returned by addresses() stay valid and
    // see the new values.
    store() = load();
}

} // namespace tnx
