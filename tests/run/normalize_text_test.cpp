// NormalizeTextFile: uniform CR LF line ends, odd results included.
#include "run/normalize_text.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tnx;
using tnxtest::WindowFixture;

TEST(NormalizeTextFile, RewritesInPlaceAndIgnoresAMissingFile)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    // From here on, AppPath resolves names inside the fixture's application folder.
    w.run.setAppDir(fx.appDir);

    WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\nsite:\nhttp://x.invalid/");
    // The expected bytes follow the literal steps: each LF becomes CR LF, the last line gets a
    // line end, and one empty line is added after it.
    w.NormalizeTextFile(w.AppPath(QStringLiteral("tenaxo.scr"))); // found without regard to case
    EXPECT_EQ(WindowFixture::read(fx.appFile(QStringLiteral("Tenaxo.scr"))),
        QByteArray("tenaxoscript:\r\nsite:\r\nhttp://x.invalid/\r\n\r\n"));

    // A missing file is left missing, both under its own name and in lower case.
    w.NormalizeTextFile(w.AppPath(QStringLiteral("Missing.scr")));
    EXPECT_FALSE(WindowFixture::exists(fx.appFile(QStringLiteral("Missing.scr"))));
    EXPECT_FALSE(WindowFixture::exists(fx.appFile(QStringLiteral("missing.scr"))));
}

TEST(NormalizeTextFile, DoesNotWriteThroughAPlantedLink)
{
    WindowFixture fx;
    Tenaxo& w = fx.make();
    w.run.setAppDir(fx.appDir);
    const QString outside = fx.cFile(QStringLiteral("victim.txt"));
    WindowFixture::write(outside, "keep\n");
    // Tenaxo.scr is made a symbolic link to a file in another folder.
    ASSERT_TRUE(QFile::link(outside, fx.appFile(QStringLiteral("Tenaxo.scr"))));

    w.NormalizeTextFile(w.AppPath(QStringLiteral("Tenaxo.scr")));
    EXPECT_EQ(WindowFixture::read(outside), QByteArray("keep\n"));
    // The link itself is replaced by a plain file holding the normalised bytes. "keep\n" gives the
    // same result as the case where the last line ends in a lone LF.
    EXPECT_FALSE(QFileInfo(fx.appFile(QStringLiteral("Tenaxo.scr"))).isSymLink());
    EXPECT_EQ(WindowFixture::read(fx.appFile(QStringLiteral("Tenaxo.scr"))), QByteArray("keep\r\n\r\n\r\n"));
}
