// The script menu on the real window: a scripted clipboard and dialogs, the
// script file compared line for line.
#include "main_mode_window.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

struct Editing : tnxtest::MainModeWindow {
    void SetUp() override
    {
        MainModeWindow::SetUp();
        w->cmdWorkOnScript->click();
    }

    void paste(const QString& text, QPushButton* button)
    {
        fx.clipboard.setText(text);
        button->click();
    }
    // Through the program's own path rules, so any case of the name is found.
    QByteArray script() const
    {
        QByteArray b;
        fs::readAll(w->AppPath(QStringLiteral("Tenaxo.scr")), &b);
        return b;
    }
    bool scriptExists() const { return fs::fileExists(w->AppPath(QStringLiteral("Tenaxo.scr"))); }
};

} // namespace

TEST_F(Editing, SiteThenFilesBuildARunnableScript)
{
    paste(QStringLiteral("http://example.invalid/dl/"), w->cmdSite);
    EXPECT_EQ(fx.clipboard.text(), QString()) << "the clipboard is emptied";
    EXPECT_EQ(w->Caption(), QStringLiteral("Your content has been added."));
    paste(QStringLiteral("http://example.invalid/dl/a.zip*100"), w->cmdFile);
    // A second site: no second start keyword.
    paste(QStringLiteral("HTTP://OTHER.invalid/"), w->cmdSite);
    // A text of several lines is stored whole; only its first line is the value.
    paste(QStringLiteral("https://example.invalid/b.zip\r\nfrom the mirror"), w->cmdFile);
    EXPECT_EQ(script(),
        QByteArray("tenaxoscript:\r\n"
                   "SITE:\r\nhttp://example.invalid/dl/\r\n"
                   "FILE:\r\nhttp://example.invalid/dl/a.zip*100\r\n"
                   "SITE:\r\nHTTP://OTHER.invalid/\r\n"
                   "FILE:\r\nhttps://example.invalid/b.zip\r\nfrom the mirror\r\n"));
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty()) << fx.dialogs.titles().join(QLatin1Char('|')).toStdString();
}

TEST_F(Editing, AddAFileBeforeAnySiteIsRefusedAndKeepsTheClipboard)
{
    paste(QStringLiteral("http://example.invalid/a.zip"), w->cmdFile);
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("You need to add a site before you can add a file."),
            QStringLiteral("Most sites don't let you grab files from elsewhere;"),
            QStringLiteral("they want you to be on their site first.") }));
    EXPECT_EQ(fx.dialogs.boxes()[0].title, QStringLiteral("Tenaxo"));
    EXPECT_EQ(fx.clipboard.text(), QStringLiteral("http://example.invalid/a.zip"));
    EXPECT_FALSE(scriptExists());
}

TEST_F(Editing, NothingToPasteEmptiesTheClipboardAndWritesNothing)
{
    struct Case {
        bool site;
        const char* message;
    } cases[]
        = { { true, "Please copy a site url then try again" }, { false, "Please copy a file url then try again" } };
    w->page.noteAdded(true); // so that Add a File reads the clipboard
    for (const Case& c : cases) {
        fx.dialogs.clear();
        paste(QStringLiteral("www.example.invalid/no-scheme.zip"), c.site ? w->cmdSite : w->cmdFile);
        ASSERT_EQ(fx.dialogs.boxes().size(), 1);
        EXPECT_EQ(fx.dialogs.boxes()[0].title, QStringLiteral("Nothing to paste!"));
        EXPECT_EQ(fx.dialogs.boxes()[0].lines, QStringList { QString::fromLatin1(c.message) });
        EXPECT_EQ(fx.clipboard.text(), QString());
        EXPECT_FALSE(scriptExists());
    }
}

TEST_F(Editing, EraseQuestionYesStartsAfreshNoAppends)
{
    const QByteArray old("tenaxoscript:\r\nsite:\r\nhttp://old.invalid/\r\nendscript!\r\n");
    struct Case {
        Answer answer;
        QByteArray expected;
    } cases[] = {
        { Answer::Yes, "tenaxoscript:\r\nSITE:\r\nhttp://new.invalid/\r\n" },
        // After No the entry stands behind the old end keyword (it will not run).
        { Answer::No, old + "tenaxoscript:\r\nSITE:\r\nhttp://new.invalid/\r\n" },
    };
    for (const Case& c : cases) {
        WindowFixture::write(fx.appFile(QStringLiteral("tenaxo.scr")), old);
        SetUp(); // a fresh session: nothing added to the script yet
        fx.dialogs.clear();
        fx.dialogs.answer(c.answer);
        paste(QStringLiteral("http://new.invalid/"), w->cmdSite);
        ASSERT_EQ(fx.dialogs.boxes().size(), 1);
        EXPECT_EQ(fx.dialogs.boxes()[0].buttons, Buttons::YesNo);
        EXPECT_EQ(fx.dialogs.boxes()[0].lines,
            QStringList { QStringLiteral("Do you want to erase the old script and start a new script?") });
        EXPECT_EQ(script(), c.expected);
        // One name on disk, whatever case the program wrote it in.
        EXPECT_EQ(QDir(fx.appDir).entryList({ QStringLiteral("*.scr") }, QDir::Files, QDir::Name).size(), 1);

        // Asked once: the next addition appends without a question.
        fx.dialogs.clear();
        paste(QStringLiteral("http://new.invalid/b.zip"), w->cmdFile);
        EXPECT_TRUE(fx.dialogs.boxes().isEmpty());
        EXPECT_TRUE(script().endsWith("FILE:\r\nhttp://new.invalid/b.zip\r\n"));
        fs::removeFile(w->AppPath(QStringLiteral("Tenaxo.scr")));
    }
}

TEST_F(Editing, PastedBlockReplacesTheScriptWithoutAsking)
{
    WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), "tenaxoscript:\r\nsite:\r\nhttp://old.invalid/\r\n");
    const QString block = QStringLiteral("Site:\r\nhttp://example.invalid/dl/\r\nfile:\r\na.zip");
    paste(block, w->cmdSite);
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty());
    EXPECT_EQ(script(), QByteArray("tenaxoscript:\r\nSite:\r\nhttp://example.invalid/dl/\r\nfile:\r\na.zip\r\n"));

    // A block carrying its own start keyword gets no second one, also through
    // Add a File.
    const QString whole
        = QStringLiteral("my tools\r\nTenaxoScript:\r\nSITE:\r\nhttp://x.invalid/\r\nFILE:\r\nt.zip\r\nendscript!");
    paste(whole, w->cmdFile);
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty());
    EXPECT_EQ(script(),
        QByteArray("my tools\r\nTenaxoScript:\r\nSITE:\r\nhttp://x.invalid/\r\nFILE:\r\nt.zip\r\nendscript!\r\n"));
}

TEST_F(Editing, ClearScriptThenAddAFileStartsARunnableScript)
{
    paste(QStringLiteral("http://example.invalid/"), w->cmdSite);
    w->page.setPageMode(true);
    w->SetBoxText(QStringLiteral("something"));
    w->cmdClearScript->click();
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("Your existing script has been erased."),
            QStringLiteral("If you were to click \"Launch\" right now, this"),
            QStringLiteral("program would demo by downloading Lumaflux.") }));
    EXPECT_FALSE(scriptExists());
    EXPECT_FALSE(w->page.thisSiteMode());
    EXPECT_EQ(w->BoxText(), QString());

    // The site was added before: the file is accepted, nobody is asked, and
    // the new file begins with the start keyword.
    fx.dialogs.clear();
    paste(QStringLiteral("http://example.invalid/a.zip"), w->cmdFile);
    EXPECT_TRUE(fx.dialogs.boxes().isEmpty());
    EXPECT_EQ(script(), QByteArray("tenaxoscript:\r\nFILE:\r\nhttp://example.invalid/a.zip\r\n"));

    fx.dialogs.clear();
    fs::removeFile(w->AppPath(QStringLiteral("Tenaxo.scr")));
    w->cmdClearScript->click();
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines.value(0), QStringLiteral("There was no script to erase."));
}

TEST_F(Editing, PointerFormInAnyCaseStartsAPageRun)
{
    struct Case {
        bool site;
        QString clip;
        QString siteUrl;
    } cases[] = {
        { true, QStringLiteral("Tenaxoscript=\"http://example.invalid/Page.htm\""),
            QStringLiteral("http://example.invalid/Page.htm") },
        // Only the spelling of the first occurrence is removed.
        { false, QStringLiteral("TENAXOSCRIPT=\"http://example.invalid/p.htm\" tenaxoscript="),
            QStringLiteral("http://example.invalid/p.htm tenaxoscript=") },
    };
    w->page.noteAdded(true);
    for (const Case& c : cases) {
        w->page.setPageMode(false);
        paste(c.clip, c.site ? w->cmdSite : w->cmdFile);
        EXPECT_TRUE(w->page.thisSiteMode());
        EXPECT_EQ(w->search.siteUrl(), c.siteUrl);
        EXPECT_FALSE(w->search.searchActive());
        EXPECT_FALSE(scriptExists()) << "a pointer is not a script entry";
        EXPECT_EQ(fx.clipboard.text(), QString());
    }
}

TEST_F(Editing, EditScriptOpensTheEditorOrExplains)
{
    w->cmdEditScript->click();
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines,
        QStringList({ QStringLiteral("You don't have a script at this time."),
            QStringLiteral("If you were to click \"Launch\" right now, this"),
            QStringLiteral("this program would demo by downloading  Lumaflux.") }));
    EXPECT_TRUE(fx.shell.opened.isEmpty());

    WindowFixture::write(fx.appFile(QStringLiteral("TENAXO.SCR")), "tenaxoscript:\r\n");
    w->cmdEditScript->click();
    EXPECT_EQ(fx.shell.opened, QStringList { fx.appFile(QStringLiteral("TENAXO.SCR")) });
}

TEST_F(Editing, WorkOnScriptRunsTheCustomCommandFileAndMakesTheProgramInteractive)
{
    EXPECT_TRUE(fx.shell.commands.isEmpty()) << "no custom file, nothing started";
    EXPECT_EQ(w->mode.current(), WindowMode::Script);
    EXPECT_TRUE(w->run.scriptMenuOpened());

    w->cmdDoneWithScript->click();
    EXPECT_EQ(w->mode.current(), WindowMode::Main);

    WindowFixture::write(fx.appFile(QStringLiteral("custom")), "echo hello\n");
    w->run.setCommandUrl(QStringLiteral("http://example.invalid/page.htm"));
    w->cmdWorkOnScript->click();
    EXPECT_EQ(w->run.commandUrl(), QString());
    EXPECT_EQ(fx.shell.commands, QStringList { fx.appFile(QStringLiteral("custom")) });
    EXPECT_TRUE(w->cmdSite->isVisibleTo(w));
}

TEST_F(Editing, AScriptThatCannotBeWrittenIsReportedAndNothingIsLost)
{
    // A folder where the script file should be: nothing can be written there.
    QDir(fx.appDir).mkdir(QStringLiteral("Tenaxo.scr"));
    paste(QStringLiteral("http://example.invalid/"), w->cmdSite);
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines.value(0), QStringLiteral("Your script could not be written:"));
    EXPECT_NE(w->Caption(), QStringLiteral("Your content has been added."));
    EXPECT_TRUE(QFileInfo(fx.appFile(QStringLiteral("Tenaxo.scr"))).isDir());
    QDir(fx.appDir).rmdir(QStringLiteral("Tenaxo.scr"));

    // Replacing an old script fails before the old one is touched.
    const QByteArray old("tenaxoscript:\r\nsite:\r\nhttp://old.invalid/\r\n");
    WindowFixture::write(fx.appFile(QStringLiteral("Tenaxo.scr")), old);
    QDir(fx.appDir).mkdir(QStringLiteral(".Tenaxo.scr.tnxnew")); // blocks the new file beside it
    fx.dialogs.clear();
    fx.dialogs.answer(Answer::Yes);
    paste(QStringLiteral("http://new.invalid/"), w->cmdSite);
    ASSERT_EQ(fx.dialogs.boxes().size(), 2);
    EXPECT_EQ(fx.dialogs.boxes()[1].lines.value(0), QStringLiteral("Your script could not be written:"));
    EXPECT_EQ(script(), old);
}
