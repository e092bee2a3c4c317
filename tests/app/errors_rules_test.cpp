#include "app/errors.h"
#include "app/run_report.h"
#include "transfer/http_component.h"

#include <gtest/gtest.h>

#include <set>

using namespace tnx;

namespace {
QString S(const char* s)
{
    return QString::fromLatin1(s);
}
} // namespace

// The numbers and texts a person or a script sees: a box title, "Err#" in
// the text box, the caption, the run log, standard error.
TEST(ErrorTable, ShownNumbersAndTextsStay)
{
    const struct {
        ErrorKind kind;
        int number;
        const char* text;
    } shown[] = {
        { ErrorKind::InvalidCall, 5, "Invalid procedure call or argument" },
        { ErrorKind::Overflow, 6, "Overflow" },
        { ErrorKind::SubscriptOutOfRange, 9, "Subscript out of range" },
        { ErrorKind::FileNotFound, 53, "File not found" },
        { ErrorKind::DeviceIO, 57, "Device I/O error" },
        { ErrorKind::InputPastEnd, 62, "Input past end of file" },
        { ErrorKind::PathFileAccess, 75, "Path/File access error" },
        { ErrorKind::ConnectionReset, 10054, "connection reset" },
        { ErrorKind::TimedOut, 10060, "timed out" },
        { ErrorKind::ConnectionRefused, 10061, "connection refused" },
        { ErrorKind::BadUrl, 20100, "not an http or https address" },
        { ErrorKind::TooLarge, 20101, "" },
        { ErrorKind::DigestMismatch, 20102, "digest mismatch" },
        { ErrorKind::ResumeRefused, 20103, "" },
        { ErrorKind::PartEndedShort, 20104, "" },
        { ErrorKind::CantOpenFile, 20105, "the local file could not be created" },
        { ErrorKind::WriteFailed, 20106, "the local file could not be written" },
        { ErrorKind::ProxyFailed, 20110, "" },
        { ErrorKind::Uncaptioned, 20302, "" },
    };
    for (const auto& s : shown) {
        EXPECT_EQ(errorNumber(s.kind), s.number) << s.text;
        EXPECT_EQ(errorText(s.kind), S(s.text)) << s.number;
    }
    // The component's names are the table's numbers.
    EXPECT_EQ(HttpComponent::kConnectionReset, 10054);
    EXPECT_EQ(HttpComponent::kSubscriptOutOfRange, 9);
    EXPECT_EQ(HttpComponent::kProxyFailed, 20110);
}

// One row a kind; within a family no number names two kinds, or a code
// would read as the wrong error. Run-time errors end the command; transfer
// errors end one attempt, which FetchFile repeats.
TEST(ErrorTable, EveryKindOnceAndEachNumberOneKind)
{
    std::set<int> kinds;
    std::set<std::pair<ErrorFamily, int>> numbers;
    for (const ErrorInfo& e : kErrorTable) {
        EXPECT_TRUE(kinds.insert(int(e.kind)).second) << int(e.kind);
        EXPECT_TRUE(numbers.insert({ e.family, e.number }).second) << e.number;
        EXPECT_EQ(&errorInfo(e.kind), &e);
        if (e.family == ErrorFamily::RunTime) {
            EXPECT_FALSE(e.retryable) << e.number;
            EXPECT_NE(e.text, nullptr) << e.number;
        }
        if (e.family == ErrorFamily::Transfer) {
            EXPECT_TRUE(e.retryable) << e.number;
        }
    }
    EXPECT_EQ(kinds.size(), size_t(ErrorKind::Other) + 1);
}

TEST(ErrorTable, EveryLibcurlCodeHasAComponentCodeOfItsOwn)
{
    // Codes a newer libcurl may add included: none is read as one of the
    // component's own codes, and each is read back as itself.
    for (int curl = 1; curl < 400; ++curl) {
        const int code = componentCodeForCurl(curl);
        EXPECT_EQ(curlCodeOf(code), curl) << curl;
        EXPECT_EQ(transferErrorKind(code), ErrorKind::Curl) << curl;
    }
}

TEST(ErrorTable, ComponentCodesReadAsTheirKinds)
{
    const struct {
        int code;
        ErrorKind kind;
        bool captioned;
    } cases[] = {
        { 0, ErrorKind::None, true },
        { 10054, ErrorKind::ConnectionReset, false },
        { 20302, ErrorKind::Uncaptioned, false },
        { 10060, ErrorKind::TimedOut, true },
        { 20106, ErrorKind::WriteFailed, true },
        { 20105, ErrorKind::CantOpenFile, true },
        { 20110, ErrorKind::ProxyFailed, true },
        { 20006, ErrorKind::Curl, true }, // host not found
        // libcurl's own, not the component's: a reply that is not HTTP, a
        // server that could not be reached.
        { 20008, ErrorKind::Curl, true },
        { 20007, ErrorKind::Curl, true },
        { 20000, ErrorKind::Other, true },
        { 20150, ErrorKind::Other, true }, // in the component's range, but no code of it
        // A newer libcurl's code 100 and up keeps clear of the component's own.
        { 21100, ErrorKind::Curl, true },
        { 21099, ErrorKind::Other, true },
        { 9, ErrorKind::Other, true }, // a run-time number is no component code
        { 12345, ErrorKind::Other, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferErrorKind(c.code), c.kind) << c.code;
        EXPECT_EQ(captionShowsTransferError(c.code), c.captioned) << c.code;
    }
    EXPECT_EQ(exitStatusFor(ErrorKind::None), ExitStatus::Ok);
    for (const ErrorKind k : { ErrorKind::PathFileAccess, ErrorKind::ConnectionReset, ErrorKind::Curl })
        EXPECT_EQ(exitStatusFor(k), ExitStatus::FilesFailed) << int(k);
}

TEST(ErrorTable, RunErrorCarriesItsNumberAndText)
{
    const RunError own(ErrorKind::InputPastEnd);
    EXPECT_EQ(own.number, 62);
    EXPECT_EQ(own.text, S("Input past end of file"));
    EXPECT_STREQ(own.what(), "Input past end of file");

    const RunError about = RunError::about(ErrorKind::PathFileAccess, S("C:\\x\\Error.bad"));
    EXPECT_EQ(about.kind, ErrorKind::PathFileAccess);
    EXPECT_EQ(about.number, 75);
    EXPECT_EQ(about.text, S("Path/File access error: C:\\x\\Error.bad"));

    const RunError custom(ErrorKind::InvalidCall, S("No address on the line"));
    EXPECT_EQ(custom.number, 5);
    EXPECT_EQ(custom.text, S("No address on the line"));
}

// Codes without a text of their own give the component's description, and a
// code nobody names gives its number.
TEST(ErrorTable, ReasonsFallBackToTheComponentsWords)
{
    const struct {
        AttemptFacts facts;
        const char* reason;
    } cases[] = {
        { { 20101, S("Response too large: over 10 bytes"), {}, 11, 0 }, "Response too large: over 10 bytes" },
        { { 20103, S("The server's part does not continue the data held: starting again"), {}, 0, 0 },
            "The server's part does not continue the data held: starting again" },
        { { 20110, S("proxy refused the connection"), {}, 0, 0 }, "proxy refused the connection" },
        { { 20105, S("Can't open local file for writing: x"), {}, 0, 0 }, "the local file could not be created" },
        { { 20106, S("Can't write local file: disk full or write error"), {}, 0, 0 },
            "the local file could not be written" },
        { { 20008, S("Illegal Content-Length: header"), {}, 0, 0 }, "the server's reply was not HTTP" },
        { { 20007, S("Failed to connect to 127.0.0.1 port 9: Connection refused"), {}, 0, 0 },
            "Failed to connect to 127.0.0.1 port 9: Connection refused" },
        { { 20100, {}, {}, 0, 0 }, "not an http or https address" },
        { { 20060, S("certificate not trusted for example.org"), {}, 0, 0 },
            "certificate not trusted for example.org" },
        { { 9, {}, {}, 0, 0 }, "error 9" },
        { { 20000, {}, {}, 0, 0 }, "error 20000" },
        // Out of memory after data came is no header refusal.
        { { 20027, S("Out of memory"), {}, 100, 0 }, "Out of memory" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureReason(c.facts), S(c.reason)) << c.reason;
}
