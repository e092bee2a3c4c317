// Origins of addresses as libcurl reads them: what the credentials are
// matched by, compared as text.
#include "transfer/origin.h"

#include <gtest/gtest.h>

using namespace tnx;

TEST(CredentialOrigin, OriginsAreComparedAsLibcurlReadsThem)
{
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        { "http://127.0.0.1/x", "http://127.0.0.1:80" },
        { "HTTP://127.1:80/x", "http://127.0.0.1:80" },
        { "http://0x7f000001/", "http://127.0.0.1:80" },
        { "http://2130706433:8080", "http://127.0.0.1:8080" },
        { "https://Files.Example.ORG./a?b", "https://files.example.org:443" },
        { "http://me:secret@host.example:81/", "http://host.example:81" },
        { "ftp://host.example/pub", "ftp://host.example:21" },
        { "http://[::1]:99/", "http://[::1]:99" },
        { "", "" },
        { "http://", "" },
        { "not an address at all", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::origin(QString::fromLatin1(c.url)), QString::fromLatin1(c.origin)) << c.url;
}
