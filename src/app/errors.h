#pragma once
// Every kind of error Tenaxo raises or is told of, in one table: the number
// it is shown or reported with, its text, whether another attempt at the
// file may cure it, and whether the window's caption shows it.
//
// Two families share the table. Run-time errors abandon a command and go to
// its handler as a RunError (Launch titles a box with the text, the page
// search shows "Err#" with the number). Transfer errors are the HTTP
// component's codes: socket numbers, its own codes from 20100 up, and
// 20000 plus libcurl's code for the rest; they end one transfer, which
// FetchHttpFile then judges "Bad" and FetchFile tries again.
//
// How a command-line run reports any of them on exit is exitStatusFor().

#include "app/exit_status.h"

#include <QString>

#include <stdexcept>

namespace tnx {

enum class ErrorKind {
    None,
    // Run-time errors.
    InvalidCall,
    Overflow,
    SubscriptOutOfRange,
    FileNotFound,
    DeviceIO,
    InputPastEnd,
    PathFileAccess,
    // Transfer errors.
    ConnectionReset,
    TimedOut,
    ConnectionRefused,
    CantOpenFile,
    WriteFailed,
    BadUrl,
    TooLarge,
    DigestMismatch,
    ResumeRefused,
    PartEndedShort,
    ProxyFailed,
    Uncaptioned,
    Curl, // 20000 plus libcurl's code, for any libcurl error not named above
    Other, // a code no row names
};

enum class ErrorFamily { None, RunTime, Transfer };

struct ErrorInfo {
    ErrorKind kind;
    ErrorFamily family;
    int number; // the run-time error's number, or the component's code
    // A run-time error's description; a transfer error's reason for a
    // person, or nullptr where the component's own description says more.
    const char* text;
    bool retryable; // another attempt at the file may cure it
    bool captioned; // a transfer error the caption shows with its code
};

// libcurl's codes reach the caller as this plus the code, below kOwnCodeBase.
inline constexpr int kCurlErrorBase = 20000;
// The component's own codes lie from here up, clear of libcurl's: a code
// must never say two things.
inline constexpr int kOwnCodeBase = 20100;
// A libcurl code of 100 or more (newer libcurl releases add them) would land
// among the component's own: it is reported as this plus the code instead.
inline constexpr int kLateCurlErrorBase = 21000;
inline constexpr int kLateCurlErrorEnd = 22000;

// The code the component reports for libcurl's code `curlCode`.
constexpr int componentCodeForCurl(int curlCode)
{
    return curlCode < kOwnCodeBase - kCurlErrorBase ? kCurlErrorBase + curlCode : kLateCurlErrorBase + curlCode;
}

// libcurl's code inside a component code of libcurl's ranges, -1 for any other.
constexpr int curlCodeOf(int componentCode)
{
    if (componentCode > kCurlErrorBase && componentCode < kOwnCodeBase)
        return componentCode - kCurlErrorBase;
    if (componentCode >= kLateCurlErrorBase + (kOwnCodeBase - kCurlErrorBase) && componentCode < kLateCurlErrorEnd)
        return componentCode - kLateCurlErrorBase;
    return -1;
}

// clang-format off
inline constexpr ErrorInfo kErrorTable[] = {
    { ErrorKind::None,                ErrorFamily::None,     0,     nullptr,                                false, false },
    { ErrorKind::InvalidCall,         ErrorFamily::RunTime,  5,     "Invalid procedure call or argument",   false, false },
    { ErrorKind::Overflow,            ErrorFamily::RunTime,  6,     "Overflow",                             false, false },
    // Also reported against a transfer, which then ends at once.
    { ErrorKind::SubscriptOutOfRange, ErrorFamily::RunTime,  9,     "Subscript out of range",               false, false },
    { ErrorKind::FileNotFound,        ErrorFamily::RunTime,  53,    "File not found",                       false, false },
    { ErrorKind::DeviceIO,            ErrorFamily::RunTime,  57,    "Device I/O error",                     false, false },
    { ErrorKind::InputPastEnd,        ErrorFamily::RunTime,  62,    "Input past end of file",               false, false },
    { ErrorKind::PathFileAccess,      ErrorFamily::RunTime,  75,    "Path/File access error",               false, false },
    // A reset before the response's headers is a free retry, not counted.
    { ErrorKind::ConnectionReset,     ErrorFamily::Transfer, 10054, "connection reset",                     true,  false },
    { ErrorKind::TimedOut,            ErrorFamily::Transfer, 10060, "timed out",                            true,  true  },
    { ErrorKind::ConnectionRefused,   ErrorFamily::Transfer, 10061, "connection refused",                   true,  true  },
    { ErrorKind::BadUrl,              ErrorFamily::Transfer, 20100, "not an http or https address",         true,  true  },
    // Over the most a read may take ("Response too large: over N bytes").
    { ErrorKind::TooLarge,            ErrorFamily::Transfer, 20101, nullptr,                                true,  true  },
    // The body differs from the digest its response declared; none is kept.
    { ErrorKind::DigestMismatch,      ErrorFamily::Transfer, 20102, "digest mismatch",                      true,  true  },
    // With Resume: the part does not continue the data held, which goes.
    { ErrorKind::ResumeRefused,       ErrorFamily::Transfer, 20103, nullptr,                                true,  true  },
    // With Resume: a part ended before its file's end; the data stays.
    { ErrorKind::PartEndedShort,      ErrorFamily::Transfer, 20104, nullptr,                                true,  true  },
    // The wanted file cannot be created: the transfer falls back to a
    // temporary file ("Can't open local file for writing").
    { ErrorKind::CantOpenFile,        ErrorFamily::Transfer, 20105, "the local file could not be created",  true,  true  },
    // Disk full or a write error.
    { ErrorKind::WriteFailed,         ErrorFamily::Transfer, 20106, "the local file could not be written",  true,  true  },
    // The proxy refused, was not found or could not reach the server; the
    // component's description says which, in plain words.
    { ErrorKind::ProxyFailed,         ErrorFamily::Transfer, 20110, nullptr,                                true,  true  },
    // Kept off the caption, like a reset.
    { ErrorKind::Uncaptioned,         ErrorFamily::Transfer, 20302, nullptr,                                true,  false },
    { ErrorKind::Curl,                ErrorFamily::Transfer, kCurlErrorBase, nullptr,                       true,  true  },
    { ErrorKind::Other,               ErrorFamily::Transfer, -1,    nullptr,                                true,  true  },
};
// clang-format on

// No own code of the component lies in either of libcurl's ranges, where it
// would read as libcurl's error (and libcurl's as it).
constexpr bool ownCodesClearOfCurl()
{
    for (const ErrorInfo& e : kErrorTable) {
        const bool own = e.family == ErrorFamily::Transfer && e.kind != ErrorKind::Curl && e.kind != ErrorKind::Other;
        if (own && curlCodeOf(e.number) >= 0)
            return false;
    }
    return true;
}
static_assert(ownCodesClearOfCurl(), "a component code lies in libcurl's ranges (see componentCodeForCurl)");

constexpr const ErrorInfo& errorInfo(ErrorKind kind)
{
    for (const ErrorInfo& e : kErrorTable) {
        if (e.kind == kind)
            return e;
    }
    return kErrorTable[0];
}

constexpr int errorNumber(ErrorKind kind)
{
    return errorInfo(kind).number;
}

// A run-time error's description, or a transfer error's fixed reason; empty
// where the table has none.
QString errorText(ErrorKind kind);

// The kind of a code the HTTP component reported: None for 0, Curl for any
// other code of libcurl's ranges (see componentCodeForCurl), Other for
// anything else.
ErrorKind transferErrorKind(int code);

// TransferError puts the description and code on the caption for these.
bool captionShowsTransferError(int code);

// What a command-line run ends with when an error of this kind ends a file
// or the Launch: the files not fetched count as failed. A run that cannot
// begin (no connection, a folder it cannot write or lock, a bad command
// line) or is stopped from outside says so on its own, not through a kind.
ExitStatus exitStatusFor(ErrorKind kind);

// libcurl's words for the codes a person is likely to meet ("host not
// found"); empty for the rest.
QString curlErrorReason(int curlCode);

// An error that abandons a command and goes to its caller, as a run-time
// error would: Launch reports it titled with its description, the page
// search as "Err#" text.
struct RunError : std::runtime_error {
    // The kind's own description.
    explicit RunError(ErrorKind k);
    // A description of the caller's in place of the kind's own.
    RunError(ErrorKind k, const QString& description);
    // The kind's description, ": " and what it concerns ("Path/File access
    // error: C:\x\Error.bad").
    static RunError about(ErrorKind k, const QString& subject);

    ErrorKind kind;
    int number;
    QString text;
};

} // namespace tnx
