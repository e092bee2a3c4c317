/*
 * Rules each request keeps on its way to libcurl: which addresses may be requested, which header
 * values may be sent, how an address is shown without its credentials, and the options every
 * handle gets. setCommonOptions is applied before a transfer; failureText and effectiveUrl are
 * read after it ends.
 */
#include "transfer/request_rules.h"
#include "script/url_functions.h"
#include "transfer/net_options.h"

#include <curl/curl.h>

namespace tnx::http {

bool schemeAllowed(const QString& url)
{
    const QString l = url.trimmed().toLower();
    return startsWithWebAddress(l) || l.startsWith(QLatin1String("ftp://"));
}

bool canRequest(const QString& url)
{
    if (!schemeAllowed(url))
        return false;
    CURLU* h = curl_url();
    const QByteArray bytes = url.trimmed().toLatin1();
    // Flags 0: no scheme is guessed here, so only an address that names its scheme and a non-empty
    // host passes.
    bool ok = curl_url_set(h, CURLUPART_URL, bytes.constData(), 0) == CURLUE_OK;
    if (ok) {
        char* host = nullptr;
        ok = curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        curl_free(host);
    }
    curl_url_cleanup(h);
    return ok;
}

bool headerValueSafe(const QString& value)
{
    // A CR, LF or NUL would end the header line early and could start another header.
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) && !value.contains(QChar(0));
}

QString redactUrl(const QString& url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    const int hostStart = scheme + 3;
    int hostEnd = url.indexOf(QLatin1Char('/'), hostStart);
    if (hostEnd < 0)
        hostEnd = url.size();
    const int at = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return url;
    return url.left(hostStart) + url.mid(at + 1);
}

void setCommonOptions(void* curlHandle, const QByteArray& url, char* errorBuffer)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Up to 10 redirects, only to http or https, and credentials are not sent on to another host.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Many servers refuse a request without one; the component's UserAgent
    // setting, when given, replaces it on the component's own requests.
    curl_easy_setopt(c, CURLOPT_USERAGENT, defaultUserAgent().constData());
    setTrustOptions(c);
}

QByteArray defaultUserAgent()
{
    return QByteArray("Tenaxo/2.0 libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

QByteArray failureText(int curlCode, const char* errorBuffer)
{
    // The buffer's own message is more specific; an empty one falls back to libcurl's general text
    // for the code.
    return errorBuffer[0] ? QByteArray(errorBuffer) : QByteArray(curl_easy_strerror(CURLcode(curlCode)));
}

QString effectiveUrl(void* curlHandle, const QString& fallback)
{
    char* effective = nullptr;
    // After redirects this is the last address requested; without it the caller's address stands.
    if (curl_easy_getinfo(static_cast<CURL*>(curlHandle), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        return QString::fromUtf8(effective);
    return fallback;
}

} // namespace tnx::http
