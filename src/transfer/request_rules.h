#pragma once
// Security-relevant request rules shared by the HTTP component and the
// internet transfer control.

#include <QByteArray>
#include <QString>

namespace tnx::http {

bool schemeAllowed(const QString& url); // http, https, ftp
// True when a request can be made for `url` at all: an allowed scheme and an
// address libcurl can parse, with a host.
bool canRequest(const QString& url);
bool headerValueSafe(const QString& value); // no CR or LF
QString redactUrl(const QString& url); // drops user:password@
// The options every request of the program shares: the address, an error
// buffer, redirects followed (at most 10, to http and https only), only
// http, https and ftp fetched, credentials kept to the origin they were set for,
// the default User-Agent sent.
void setCommonOptions(void* curlHandle, const QByteArray& url, char* errorBuffer);
// The User-Agent of every request unless the settings give one:
// "Tenaxo/2.0 libcurl/" and the libcurl version.
QByteArray defaultUserAgent();
// libcurl's words for a failed request: its error buffer when filled, else
// the code's own text.
QByteArray failureText(int curlCode, const char* errorBuffer);
// The address the request on `curlHandle` ended at, redirects followed;
// `fallback` when libcurl cannot tell.
QString effectiveUrl(void* curlHandle, const QString& fallback);

} // namespace tnx::http
