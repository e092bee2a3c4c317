#include "transfer/origin.h"

#include "script/url_functions.h"

#include <curl/curl.h>

namespace tnx::http {

namespace {
    // One part of a parsed address; empty when the parser has none.
    QString part(CURLU* u, CURLUPart which, unsigned flags = 0)
    {
        char* value = nullptr;
        if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value)
            return {};
        const QString s = QString::fromUtf8(value);
        curl_free(value);
        return s;
    }
} // namespace

QString origin(const QString& url)
{
    // The address exactly as the component hands it to libcurl, which
    // guesses a scheme for an address without one.
    const QByteArray bytes = percentEncodeUrl(url.trimmed());
    CURLU* u = curl_url();
    if (!u)
        return {};
    QString out;
    if (curl_url_set(u, CURLUPART_URL, bytes.constData(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        QString host = part(u, CURLUPART_HOST).toLower();
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        const QString port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        if (!host.isEmpty() && !port.isEmpty())
            out = part(u, CURLUPART_SCHEME).toLower() + QLatin1String("://") + host + QLatin1Char(':') + port;
    }
    curl_url_cleanup(u);
    return out;
}

} // namespace tnx::http
