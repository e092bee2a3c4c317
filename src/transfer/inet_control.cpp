/*
 * Makes one blocking GET per call with libcurl and collects the body in memory, up to kMaxBody.
 * fetch clears the last error, sets up an easy handle (common, session, proxy, fresh-connection
 * and sink options), performs it, then takes RemoteHost from the address finally fetched.
 * freshConnection_ carries from one call to the next, so a failed request makes the next one open
 * a new connection. cancel_ and executing_ are atomic, so another thread may set or read them
 * while perform blocks.
 */
#include "transfer/inet_control.h"
#include "platform/clock.h"
#include "platform/outside_stop.h"
#include "platform/text_codec.h"
#include "script/url_functions.h"
#include "transfer/net_options.h"
#include "transfer/request_rules.h"
#include "transfer/shared_session.h"

#include <QUrl>

#include <curl/curl.h>

namespace tnx {

namespace {
    // cut marks a body stopped at kMaxBody, which fetch does not treat as a failure.
    struct Sink {
        QByteArray body;
        std::atomic<bool>* cancel;
        bool cut = false;
    };

    size_t onWrite(char* data, size_t size, size_t n, void* userp)
    {
        auto* s = static_cast<Sink*>(userp);
        const size_t len = size * n;
        if (s->cancel->load())
            return 0;
        // Returning a count other than len makes libcurl end the transfer with CURLE_WRITE_ERROR.
        // For example, with the body 10 bytes short of the limit, a 16-byte chunk is dropped whole
        // and the body stays at its length.
        if (s->body.size() + qint64(len) > InetControl::kMaxBody) {
            s->cut = true;
            return 0;
        }
        s->body.append(data, qsizetype(len));
        return len;
    }

    // A nonzero return makes libcurl abort the transfer.
    int onProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A signal to stop must not wait for a probe's minute-long time-out.
        return static_cast<Sink*>(userp)->cancel->load() || outsideStopRequested() ? 1 : 0;
    }

    // The body goes to the sink, which a cancel or a signal to stop ends at
    // once; the request has its own time limit when one is set.
    void setSinkOptions(CURL* c, Sink* sink, int timeoutSeconds)
    {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, sink);
        if (timeoutSeconds > 0) {
            // The seconds are scaled by the program's clock before they become libcurl's
            // millisecond limit.
            const long ms = long(clock().realMs(timeoutSeconds * 1000));
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
        }
    }

} // namespace

QString InetControl::OpenURL(const QString& url)
{
    return fromBytes(fetch(url));
}

QByteArray InetControl::OpenURLBytes(const QString& url)
{
    return fetch(url);
}

QByteArray InetControl::fetch(const QString& url)
{
    errorNumber = 0;
    errorDescription.clear();
    wayFailure.clear();
    // Cleared here so that a Cancel aimed at an earlier request does not end this one.
    cancel_.store(false);
    RemoteHost = QUrl(url.trimmed()).host();
    if (!http::schemeAllowed(url)) {
        errorNumber = 35750;
        errorDescription = QStringLiteral("Unsupported URL");
        return {};
    }
    executing_.store(true);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = curl_easy_init();
    Sink sink { {}, &cancel_ };
    char errbuf[CURL_ERROR_SIZE] = { 0 };
    const QByteArray u = percentEncodeUrl(url.trimmed());
    http::setCommonOptions(c, u, errbuf);
    if (Session)
        Session->attach(c, Cookies);
    http::setProxyOptions(c, ProxyServer.toUtf8(), ProxyPort);
    // A request after a failed one does not trust the connection it failed on.
    if (freshConnection_)
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    setSinkOptions(c, &sink, RequestTimeout);
    if (Session)
        Session->begin(c);
    const CURLcode rc = curl_easy_perform(c);
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    if (Session)
        Session->leave();
    const QString lastUrl = http::effectiveUrl(c, url.trimmed());
    RemoteHost = QUrl(lastUrl).host();
    curl_easy_cleanup(c);
    executing_.store(false);
    // Any failure, including a cut body or a cancel, marks the next request for a new connection.
    freshConnection_ = rc != CURLE_OK;
    // A body cut at the limit comes back as its first part, with errorNumber left at 0.
    if (rc != CURLE_OK && !(sink.cut && rc == CURLE_WRITE_ERROR)) {
        noteFailure(int(rc), errbuf, osErrno, lastUrl);
        return {};
    }
    return sink.body;
}

// The failed request's number and words, and what failed on its way there.
void InetControl::noteFailure(int curlCode, const char* errbuf, long osErrno, const QString& lastUrl)
{
    const CURLcode rc = CURLcode(curlCode);
    // For example, CURLE_COULDNT_CONNECT (7) gives 35707, while a time-out gives kTimeout rather
    // than 35728.
    errorNumber = rc == CURLE_OPERATION_TIMEDOUT ? kTimeout : 35700 + curlCode;
    const QByteArray text = http::failureText(curlCode, errbuf);
    errorDescription = QString::fromUtf8(text);
    wayFailure = http::pathFailure(
        curlCode, text, osErrno, QUrl(lastUrl).host(), http::proxyFor(lastUrl, ProxyServer, ProxyPort));
}

} // namespace tnx
