// What a command-line run says of its files: each counted once, each with
// the reason that fits what the server did. The real program, on the wire.
#include "loopback_server.h"
#include "real_program.h"
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>

using tnxtest::LoopbackServer;
using tnxtest::Response;

TEST(RunCounts, EachFileIsCountedOnceWithTheReasonThatFits)
{
    tnxtest::RealProgram p;
    p.copyData({ "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" });
    p.installOpener(true);
    LoopbackServer srv;
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
    srv.serve("/files/good.zip", std::string(5000, 'g'));
    // A 200 whose page is a server's "not found".
    srv.serve("/files/notes.htm", "<html><body>Sorry, this page cannot be found.</body></html>", "text/html");
    // A header line beyond libcurl's limit.
    srv.route("/files/big.zip", [](const tnxtest::Request&, int) {
        Response r;
        r.body = "data";
        r.headers.push_back({ "X-Padding", std::string(200000, 'p') });
        return r;
    });
    // Two Repr-Digest lines that disagree: one of them is wrong, whichever.
    const std::string body(3000, 'd');
    const std::string right = tnxtest::hashBase64(body, QCryptographicHash::Sha256);
    const std::string wrong = tnxtest::hashBase64("other", QCryptographicHash::Sha256);
    srv.route("/files/twice.zip", [=](const tnxtest::Request&, int) {
        Response r;
        r.body = body;
        r.headers.push_back({ "Repr-Digest", "sha-256=:" + right + ":" });
        r.headers.push_back({ "Repr-Digest", "sha-256=:" + wrong + ":" });
        return r;
    });
    srv.serve("/dl.htm", tnxtest::scriptPage(srv.url("/files/"), { "notes.htm", "big.zip", "twice.zip", "good.zip" }),
        "text/html");
    // The run log cannot be written (as on a full disk): a failed file's
    // log line fails too, and the file is still counted once.
    ASSERT_TRUE(QDir().mkpath(p.down + QStringLiteral("/Error.bad")));

    ASSERT_TRUE(p.start(
        { QString::fromStdString(srv.url("/dl.htm")) }, p.environment(QString::fromStdString(srv.url("/probe.htm")))));
    EXPECT_EQ(p.finish(), 1) << p.err.toStdString();
    const QString files = QString::fromStdString(srv.url("/files"));
    QStringList failed = p.errLines().filter(QStringLiteral("tenaxo: failed: "));
    failed.sort();
    EXPECT_EQ(failed,
        (QStringList { QStringLiteral("tenaxo: failed: ") + files + QStringLiteral("/big.zip: header too large"),
            QStringLiteral("tenaxo: failed: ") + files + QStringLiteral("/notes.htm: error page"),
            QStringLiteral("tenaxo: failed: ") + files + QStringLiteral("/twice.zip: digest mismatch") }))
        << p.err.toStdString();
    EXPECT_EQ(p.errLines().last(), QStringLiteral("tenaxo: 1 fetched, 0 already present, 3 failed"));
    EXPECT_EQ(p.downloadFolder(), QStringList { QStringLiteral("good.zip") });
}
