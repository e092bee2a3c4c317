#pragma once
#include <QString>

namespace tnx {

// The addresses left to the implementer, each with its environment override.
struct Addresses {
    QString primaryProbeUrl; // TENAXO_PROBE_PRIMARY
    QString secondaryProbeUrl; // TENAXO_PROBE_SECONDARY
    QString makerSite; // TENAXO_MAKER_SITE ("lf", the demo search's main site)
    QString launchSite; // TENAXO_LAUNCH_SITE
    QString shortUrl; // TENAXO_SHORT_URL
    QString searchUrl; // TENAXO_SEARCH_URL (whole query address)
    QString memberHost; // TENAXO_MEMBER_HOST
    QString shortHome; // TENAXO_SHORT_HOME
    QString vendorSite; // TENAXO_VENDOR_SITE
    QString privacyInfo; // TENAXO_PRIVACY_INFO
    QString privacyTool; // TENAXO_PRIVACY_TOOL
};

// Read once from the environment.
const Addresses& addresses();
// Re-reads the environment (tests change it between cases).
void reloadAddresses();

} // namespace tnx
