/*
 * Sets up each program test: the data files, Settings.txt, the opener and a probe page on the test
 * server. TearDown stops the program before the server. The slow-page helper gives downloads a
 * body that arrives over several seconds.
 */
#include "program_fixture.h"

#include "text_helpers.h"

#include <QFile>
#include <QFileInfo>

namespace tnxtest {

void ProgramTest::SetUp()
{
    copyData({ "Main.txt", "Running.txt", "About.txt", "Script.txt" });
    // An empty settingsText means the bundled Settings.txt; any other text replaces it.
    if (settingsText.isEmpty()) {
        copyData({ "Settings.txt" });
    } else {
        QFile f(app + QStringLiteral("/Settings.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(settingsText);
    }
    ASSERT_TRUE(installOpener(recordOpener));
    srv.serve("/probe.htm", "<html><body>probe</body></html>", "text/html");
}

void ProgramTest::TearDown()
{
    stop();
    srv.stop();
}

bool ProgramTest::flagLeft() const
{
    return QFileInfo::exists(app + QStringLiteral("/Running.flg"));
}

void ProgramTest::serveSlowPage()
{
    Response slow;
    // 400000 bytes in 2000-byte chunks every 50 ms make 200 chunks, about 10 s of sending.
    slow.body = std::string(400000, 's');
    slow.trickleMs = 50;
    slow.trickleChunk = 2000;
    srv.route("/files/slow.zip", [slow](const Request&, int) { return slow; });
    servePage("/dl.htm", { "slow.zip" });
}

void ProgramTest::servePage(const std::string& path, const std::vector<std::string>& files)
{
    srv.serve(path, scriptPage(srv.url("/files/"), files), "text/html");
}

} // namespace tnxtest
