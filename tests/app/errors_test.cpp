#include "app/tenaxo.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

using namespace tnx;

namespace {
QString S(const char* s)
{
    return QString::fromLatin1(s);
}
} // namespace

// The caption tells every component error with its code, but for a reset and
// 20302; the transfer's last error keeps the code either way.
TEST(ErrorTable, TheCaptionShowsAllButTheQuietCodes)
{
    tnxtest::WindowFixture f;
    Tenaxo& w = f.make();
    const struct {
        int code;
        const char* caption;
    } cases[] = {
        { 10054, "before" },
        { 20302, "before" },
        { 10060, "failed 10060" },
        { 20006, "failed 20006" },
        { 9, "failed 9" },
    };
    for (const auto& c : cases) {
        w.SetCaption(S("before"));
        w.HTTP1_TransferError(c.code, S("failed"));
        EXPECT_EQ(w.Caption(), S(c.caption)) << c.code;
        EXPECT_EQ(w.transfer.lastErrorCode(), c.code);
        EXPECT_EQ(w.transfer.lastError(), QString::number(c.code) + S(": failed"));
    }
}
