#pragma once
// Where every request of the program goes and whom it trusts: the proxy
// (Settings.txt's, else the environment's) and the certificates (the system
// store plus what SSL_CERT_FILE, SSL_CERT_DIR or CURL_CA_BUNDLE name). The
// HTTP component and the internet transfer controls share these, so the
// probes, the site visits, the pages and the files all travel alike.
#include <QByteArray>
#include <QString>

namespace tnx::http {

// Certificates are always verified; the system store is trusted, and so is
// every certificate in the files that SSL_CERT_FILE and CURL_CA_BUNDLE name
// and in the folder SSL_CERT_DIR names (hashed names, as OpenSSL wants
// them). The variables are read once, at the first request.
void setTrustOptions(void* curlHandle);

// A proxy named in the settings carries every request, whatever the
// environment's no_proxy says; with none named, libcurl follows the
// environment's http_proxy, https_proxy and no_proxy itself.
void setProxyOptions(void* curlHandle, const QByteArray& server, int port);

// "host:port" of the proxy a request for `url` goes through: the settings'
// one when `server` is not empty, else the one the environment names for
// the address's scheme (unless no_proxy excludes its host); empty for none.
QString proxyFor(const QString& url, const QString& server, int port);
// The same from the environment only: `env` looks a variable up (tests hand
// in a table; the program reads the process's environment).
QString proxyFromEnvironment(const QString& url, QByteArray (*env)(const char*));

// A failure of the way to the server in plain words, naming what failed:
// "certificate not trusted for <host>", "proxy <proxy> refused the
// connection", "proxy <proxy> not found", "proxy <proxy> could not be
// reached", "proxy <proxy> could not reach <host>". Empty for any other
// failure (those keep their own words). `curlCode` is libcurl's code,
// `curlText` its error text and `osErrno` the system's error of the
// connection (CURLINFO_OS_ERRNO); `proxy` is proxyFor's answer.
QString pathFailure(int curlCode, const QByteArray& curlText, long osErrno, const QString& host, const QString& proxy);
// True when pathFailure's text blames the proxy.
bool blamesProxy(const QString& reason);

} // namespace tnx::http
