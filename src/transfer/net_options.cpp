#include "transfer/net_options.h"

#include <QFile>
#include <QList>
#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>

namespace tnx::http {

namespace {
    QByteArray fromProcessEnvironment(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? QByteArray(v) : QByteArray();
    }

    QByteArray readFile(const QByteArray& path)
    {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // libcurl's own defaults for the system store (Debian: the bundle
    // /etc/ssl/certs/ca-certificates.crt and the folder /etc/ssl/certs).
    QByteArray builtInTrust(CURLINFO what, const char* fallback)
    {
        QByteArray out = fallback;
        if (CURL* c = curl_easy_init()) {
            char* v = nullptr;
            if (curl_easy_getinfo(c, what, &v) == CURLE_OK && v && *v)
                out = v;
            curl_easy_cleanup(c);
        }
        return out;
    }

    // What the variables add to the system store, worked out once: the
    // bundle to load (the system's followed by the named files; empty when
    // no file is named, so libcurl keeps its own) and the folders to look
    // in (the named one before the system's; empty when none is named).
    struct ExtraTrust {
        QByteArray bundle;
        QByteArray folders;
    };

    const ExtraTrust& extraTrust()
    {
        static const ExtraTrust t = [] {
            ExtraTrust t;
            QByteArray named;
            for (const char* var : { "SSL_CERT_FILE", "CURL_CA_BUNDLE" }) {
                const QByteArray path = fromProcessEnvironment(var);
                if (!path.isEmpty())
                    named += readFile(path) + '\n';
            }
            if (!named.trimmed().isEmpty())
                t.bundle = readFile(builtInTrust(CURLINFO_CAINFO, "/etc/ssl/certs/ca-certificates.crt")) + '\n' + named;
            const QByteArray dir = fromProcessEnvironment("SSL_CERT_DIR");
            if (!dir.isEmpty()) {
                // OpenSSL takes a list of folders, separated by colons.
                const QByteArray system = builtInTrust(CURLINFO_CAPATH, "/etc/ssl/certs");
                t.folders = system.isEmpty() ? dir : dir + ':' + system;
            }
            return t;
        }();
        return t;
    }

    // The host part of a proxy setting ("http://user@host:port/" or
    // "host:port" or "host"), with the port libcurl would use.
    QString proxyAddress(QString text, int port)
    {
        text = text.trimmed();
        if (text.isEmpty())
            return {};
        if (!text.contains(QLatin1String("://")))
            text.prepend(QLatin1String("http://"));
        const QUrl u(text);
        if (u.host().isEmpty())
            return {};
        const int fallback = u.scheme() == QLatin1String("https") ? 443 : 1080;
        const int p = u.port() > 0 ? u.port() : (port > 0 ? port : fallback);
        return u.host() + QLatin1Char(':') + QString::number(p);
    }

    // no_proxy as libcurl reads it: "*" for every host, or a list of names
    // that match the host itself or a domain it lies in.
    bool excluded(const QString& host, const QByteArray& noProxy)
    {
        const QString h = host.toLower();
        for (QByteArray entry : noProxy.split(',')) {
            entry = entry.trimmed().toLower();
            if (entry.startsWith('.'))
                entry = entry.mid(1);
            if (entry.isEmpty())
                continue;
            if (entry == "*")
                return true;
            const QString e = QString::fromLatin1(entry);
            if (h == e || h.endsWith(QLatin1Char('.') + e))
                return true;
        }
        return false;
    }
} // namespace

void setTrustOptions(void* curlHandle)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    const ExtraTrust& t = extraTrust();
    // The copies above live as long as the program: libcurl need not copy them.
    if (!t.bundle.isEmpty()) {
        curl_blob blob { const_cast<char*>(t.bundle.constData()), size_t(t.bundle.size()), CURL_BLOB_NOCOPY };
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!t.folders.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAPATH, t.folders.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

void setProxyOptions(void* curlHandle, const QByteArray& server, int port)
{
    if (server.trimmed().isEmpty())
        return;
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_PROXY, server.constData());
    if (port > 0)
        curl_easy_setopt(c, CURLOPT_PROXYPORT, long(port));
    // An empty list overrides the environment's no_proxy: every host goes
    // through the proxy the user named.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
}

QString proxyFor(const QString& url, const QString& server, int port)
{
    if (!server.trimmed().isEmpty())
        return proxyAddress(server, port);
    return proxyFromEnvironment(url, fromProcessEnvironment);
}

QString proxyFromEnvironment(const QString& url, QByteArray (*env)(const char*))
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    if (u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QByteArray noProxy = env("no_proxy");
    if (noProxy.isEmpty())
        noProxy = env("NO_PROXY");
    if (excluded(u.host(), noProxy))
        return {};
    // libcurl never reads HTTP_PROXY in capitals (a CGI program's request
    // could set it); https_proxy it takes in either case.
    QByteArray proxy = scheme == QLatin1String("http") ? env("http_proxy") : env("https_proxy");
    if (proxy.isEmpty() && scheme == QLatin1String("https"))
        proxy = env("HTTPS_PROXY");
    if (proxy.isEmpty())
        proxy = env("all_proxy");
    if (proxy.isEmpty())
        proxy = env("ALL_PROXY");
    return proxyAddress(QString::fromLocal8Bit(proxy), 0);
}

QString pathFailure(int curlCode, const QByteArray& curlText, long osErrno, const QString& host, const QString& proxy)
{
    const QString shownHost = host.isEmpty() ? QStringLiteral("the server") : host;
    switch (curlCode) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("certificate not trusted for ") + shownHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return proxy.isEmpty() ? QString() : QStringLiteral("proxy ") + proxy + QStringLiteral(" not found");
    case CURLE_COULDNT_CONNECT:
        if (proxy.isEmpty())
            return {};
        // A tunnel the proxy would not open is reported with the same code.
        if (curlText.contains("CONNECT"))
            return QStringLiteral("proxy ") + proxy + QStringLiteral(" could not reach ") + shownHost;
        if (osErrno == ECONNREFUSED || curlText.contains("refused"))
            return QStringLiteral("proxy ") + proxy + QStringLiteral(" refused the connection");
        return QStringLiteral("proxy ") + proxy + QStringLiteral(" could not be reached");
    case CURLE_OPERATION_TIMEDOUT:
        // Only a connection that never came up blames the proxy; a slow
        // answer may be the server's.
        if (!proxy.isEmpty() && curlText.toLower().startsWith("connection timed out"))
            return QStringLiteral("proxy ") + proxy + QStringLiteral(" could not be reached");
        return {};
    case CURLE_RECV_ERROR:
        if (!proxy.isEmpty() && curlText.contains("CONNECT"))
            return QStringLiteral("proxy ") + proxy + QStringLiteral(" could not reach ") + shownHost;
        return {};
    default:
        return {};
    }
}

bool blamesProxy(const QString& reason)
{
    return reason.startsWith(QLatin1String("proxy "));
}

} // namespace tnx::http
