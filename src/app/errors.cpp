/*
 * Answers questions about kErrorTable's rows: a kind's text, the kind of a code the HTTP component
 * reported, whether the caption shows it, and the exit status it leads to. It also gives plain
 * words for common libcurl codes and builds RunError, whose number and default text come from the
 * same row.
 */
#include "app/errors.h"

#include <curl/curl.h>

namespace tnx {

// Every code libcurl can return has a component code of its own.
static_assert(CURL_LAST < kLateCurlErrorEnd - kLateCurlErrorBase, "libcurl's codes outgrow their component range");

QString errorText(ErrorKind kind)
{
    const char* text = errorInfo(kind).text;
    return text ? QString::fromLatin1(text) : QString();
}

ErrorKind transferErrorKind(int code)
{
    if (code == 0)
        return ErrorKind::None;
    // Only Transfer rows are compared, and the Curl row is skipped because its number is a base,
    // not a code. For example, 10060 gives TimedOut, 20007 matches no row and curlCodeOf gives 7,
    // so Curl, and 12345 gives Other.
    for (const ErrorInfo& e : kErrorTable) {
        if (e.family == ErrorFamily::Transfer && e.number == code && e.kind != ErrorKind::Curl)
            return e.kind;
    }
    return curlCodeOf(code) >= 0 ? ErrorKind::Curl : ErrorKind::Other;
}

bool captionShowsTransferError(int code)
{
    // A code of 0 is no code of the table's, and shows like any other.
    const ErrorKind kind = transferErrorKind(code);
    // The ConnectionReset and Uncaptioned rows have captioned false, so their codes stay off the
    // caption.
    return kind == ErrorKind::None || errorInfo(kind).captioned;
}

ExitStatus exitStatusFor(ErrorKind kind)
{
    // Every kind but None, run-time ones included, counts as a failed file.
    return kind == ErrorKind::None ? ExitStatus::Ok : ExitStatus::FilesFailed;
}

QString curlErrorReason(int curlCode)
{
    switch (curlCode) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("certificate not trusted");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("secure connection failed");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("host not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("proxy not found");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("too many redirects");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("connection closed before the end of the file");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("the server's reply was not HTTP");
    default:
        return {};
    }
}

RunError::RunError(ErrorKind k)
    : RunError(k, errorText(k))
{
}

// what() carries the same description as text, and the number is the kind's row number.
RunError::RunError(ErrorKind k, const QString& description)
    : std::runtime_error(description.toStdString())
    , kind(k)
    , number(errorNumber(k))
    , text(description)
{
}

RunError RunError::about(ErrorKind k, const QString& subject)
{
    return RunError(k, errorText(k) + QStringLiteral(": ") + subject);
}

} // namespace tnx
