/*
 * These tests cover how tnx::fs maps drive-letter paths onto folders named by the TENAXO_DRIVE_
 * variables. They also check that file names match without regard to case, that writeAll replaces
 * a symbolic link instead of writing through it, and that collapseBackslashes makes a single pass.
 * Each test that touches files first builds a Drives value so the drive folders exist.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tnx;

namespace {
// C and D are fresh temporary folders; Q is unset so it stands for a drive that does not exist.
struct Drives {
    QTemporaryDir c, d;
    Drives()
    {
        qputenv("TENAXO_DRIVE_C", c.path().toUtf8());
        qputenv("TENAXO_DRIVE_D", d.path().toUtf8());
        qunsetenv("TENAXO_DRIVE_Q");
    }
};
} // namespace

TEST(Paths, DrivesAndSeparators)
{
    Drives dr;
    EXPECT_EQ(fs::native(QStringLiteral("C:\\DownTnxo\\a.zip")), dr.c.path() + QStringLiteral("/DownTnxo/a.zip"));
    EXPECT_EQ(fs::native(QStringLiteral("d:\\x")), dr.d.path() + QStringLiteral("/x"));
    // A leading backslash with no drive letter goes to drive C.
    EXPECT_EQ(fs::native(QStringLiteral("\\Error.bad")), dr.c.path() + QStringLiteral("/Error.bad"));
    // The bare root maps to the folder itself, with no trailing slash.
    EXPECT_EQ(fs::native(QStringLiteral("C:\\")), dr.c.path());
    EXPECT_TRUE(fs::native(QStringLiteral("Q:\\x")).isEmpty()) << "a drive that does not exist";
    EXPECT_FALSE(fs::createDir(QStringLiteral("Q:\\x")));
    // A host path keeps its folders; only its backslashes become slashes.
    EXPECT_EQ(fs::native(QStringLiteral("/home/me/Downloads\\f.zip")), QStringLiteral("/home/me/Downloads/f.zip"));
    EXPECT_TRUE(fs::isAbsolute(QStringLiteral("/home/me")));
    EXPECT_TRUE(fs::isAbsolute(QStringLiteral("C:\\x")));
    EXPECT_FALSE(fs::isAbsolute(QStringLiteral("index.htm")));
}

TEST(Paths, NamesMatchWithoutRegardToCase)
{
    Drives dr;
    // The folder is named "App", but writes through "app" and "APP" reach it. The second append
    // finds the file the first one made, so one file named Tenaxo.scr holds both lines.
    QDir(dr.c.path()).mkdir(QStringLiteral("App"));
    ASSERT_TRUE(fs::appendBytes(QStringLiteral("C:\\app\\Tenaxo.scr"), "one\r\n"));
    ASSERT_TRUE(fs::appendBytes(QStringLiteral("c:\\APP\\tenaxo.scr"), "two\r\n"));
    QByteArray all;
    ASSERT_TRUE(fs::readAll(QStringLiteral("C:\\App\\TENAXO.SCR"), &all));
    EXPECT_EQ(all, QByteArray("one\r\ntwo\r\n"));
    EXPECT_EQ(QDir(dr.c.path() + QStringLiteral("/App")).entryList(QDir::Files),
        QStringList { QStringLiteral("Tenaxo.scr") });
    EXPECT_TRUE(fs::removeFile(QStringLiteral("C:\\app\\TENAXO.scr")));
    EXPECT_FALSE(fs::fileExists(QStringLiteral("C:\\App\\Tenaxo.scr")));
}

TEST(Paths, WriteAllReplacesALinkInsteadOfFollowingIt)
{
    Drives dr;
    const QString target = dr.d.path() + QStringLiteral("/victim.txt");
    {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write("keep");
    }
    // The link on C points at a file on D. writeAll must leave that file as "keep" and put a plain
    // file where the link was.
    QFile::link(target, dr.c.path() + QStringLiteral("/planted.txt"));
    ASSERT_TRUE(fs::writeAll(QStringLiteral("C:\\planted.txt"), "new"));
    QFile f(target);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(dr.c.path() + QStringLiteral("/planted.txt")).isSymLink());
}

TEST(Paths, CollapseBackslashesIsOnePass)
{
    // Runs of backslashes are halved once and not rescanned: two become one and three become two,
    // since "\\\\\\" is a pair plus a single.
    EXPECT_EQ(fs::collapseBackslashes(QStringLiteral("C:\\\\a\\\\\\b")), QStringLiteral("C:\\a\\\\b"));
}
