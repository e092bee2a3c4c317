#pragma once
// A test of the real program against one loopback server: the program folder
// holds the help texts and a settings file, the desktop's opener is a
// stand-in, and the server answers the probe at /probe.htm.
#include "loopback_server.h"
#include "real_program.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <string>
#include <vector>

namespace tnxtest {

struct ProgramTest : ::testing::Test, RealProgram {
    LoopbackServer srv;
    // Settings.txt as written here; empty: the installed form.
    QByteArray settingsText;
    // Whether the opener writes down what it is asked to open, or only exits.
    bool recordOpener = true;

    void SetUp() override;
    void TearDown() override;

    QString qurl(const std::string& path) const { return QString::fromStdString(srv.url(path)); }
    // Whether a run left its running flag in the program folder.
    bool flagLeft() const;
    // The test world's environment with both probes at this server.
    QProcessEnvironment probedEnvironment() const { return environment(qurl("/probe.htm")); }
    // A page at `path` whose embedded script lists `files` (names below /files/).
    void servePage(const std::string& path, const std::vector<std::string>& files);
    // The page /dl.htm with the one file `file`.
    void servePage(const std::string& file) { servePage("/dl.htm", { file }); }
    // The page /dl.htm with the one file slow.zip: 400,000 bytes arriving
    // 2,000 at a time every 50 ms, ten seconds in all.
    void serveSlowPage();
};

} // namespace tnxtest
