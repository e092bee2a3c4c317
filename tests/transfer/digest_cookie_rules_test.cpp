// What is read from a response's digest fields, judged on the field texts
// alone.
#include "text_helpers.h"

#include "transfer/digest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace tnx;
using tnxtest::hashBase64;

TEST(DigestHeaders, WhatIsReadFromTheFields)
{
    const std::string body = "the body";
    const std::string s256 = hashBase64(body, QCryptographicHash::Sha256);
    const std::string s512 = hashBase64(body, QCryptographicHash::Sha512);
    const std::string md5 = hashBase64(body, QCryptographicHash::Md5);
    struct Case {
        std::string name, value;
        const char* algorithm; // "" when nothing can be checked
    };
    const Case cases[] = {
        { "Repr-Digest", "sha-256=:" + s256 + ":", "sha-256" },
        { "content-digest", "sha-512=:" + s512 + ":", "sha-512" },
        // The strongest of several, parameters and unknown members passed over.
        { "Repr-Digest", "unixsum=:AAA=:, sha-256=:" + s256 + ":;p=1, sha-512=:" + s512 + ":", "sha-512" },
        { "Digest", "MD5=" + md5 + ",SHA-256=" + s256, "sha-256" },
        { "Digest", "md5=" + md5, "md5" },
        { "Digest", "SHA=" + hashBase64(body, QCryptographicHash::Sha1), "sha" },
        // The legacy algorithms belong to the old field only.
        { "Repr-Digest", "md5=:" + md5 + ":", "" },
        // Not a byte sequence, not base-64, or not a hash's length: uncheckable.
        { "Repr-Digest", "sha-256=" + s256, "" },
        { "Content-Digest", "sha-256=:not base 64!:", "" },
        { "Digest", "SHA-256=" + md5, "" },
        { "Digest", "crc32c=AAAAAA==", "" },
    };
    for (const Case& c : cases) {
        const auto got
            = http::declaredDigests({ { QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value) } });
        if (!*c.algorithm) {
            EXPECT_TRUE(got.isEmpty()) << c.name << ": " << c.value;
            continue;
        }
        ASSERT_EQ(got.size(), 1) << c.name << ": " << c.value;
        EXPECT_EQ(got[0].algorithm, QByteArray(c.algorithm)) << c.value;
        EXPECT_EQ(got[0].ofContent, QByteArray::fromStdString(c.name).toLower() == "content-digest");
    }
}
