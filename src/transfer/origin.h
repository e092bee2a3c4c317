#pragma once
// Where a request goes, as the credential rule compares it.
#include <QString>

namespace tnx::http {

// The origin of `url` as libcurl requests it: "scheme://host:port" with the
// scheme in lower case, the host as libcurl's URL parser reads it (127.1,
// 0x7f000001 and 2130706433 all are 127.0.0.1), in lower case and without a
// trailing dot, and the port given or the scheme's default. Empty when the
// address cannot be parsed or names no host.
QString origin(const QString& url);

} // namespace tnx::http
