// TenaxoThisSite on the real window: where the address comes from, the
// pointer form, the hint, and the end of a command-line pass. The window is
// offline, so Launch stops at once and only the pass itself is seen.
#include "main_mode_window.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace tnx;
using tnxtest::WindowFixture;

namespace {

struct ThisSite : tnxtest::MainModeWindow { };

} // namespace

TEST_F(ThisSite, TakesTheAddressFromTheTextBoxOrTheClipboard)
{
    const QString intro = w->BoxText();
    ASSERT_TRUE(intro.contains(QStringLiteral("http")));
    struct Case {
        const char* name;
        QString box, clip;
        QString shown, siteUrl;
    } cases[] = {
        { "help text, address copied", intro, QStringLiteral("http://Example.invalid/Dl.htm"),
            QStringLiteral("http://Example.invalid/Dl.htm"), QStringLiteral("http://Example.invalid/Dl.htm") },
        { "the text box wins", QStringLiteral("https://box.invalid/a.htm"), QStringLiteral("http://clip.invalid/"),
            QStringLiteral("https://box.invalid/a.htm"), QStringLiteral("https://box.invalid/a.htm") },
        // The keyword goes in any case; the address keeps its path's case.
        { "pointer form", QStringLiteral("tenaxoscript=\"http://X.invalid/P.htm\" and TenaxoScript="), QString(),
            QStringLiteral("http://x.invalid/P.htm and "), QStringLiteral("http://x.invalid/P.htm and ") },
        { "pointer, scheme in capitals", QStringLiteral("tenaxoscript=\"HTTP://X.invalid/P.htm\""), QString(),
            QStringLiteral("http://x.invalid/P.htm"), QStringLiteral("http://x.invalid/P.htm") },
        // Found only in lower case: the keyword stays in siteUrl, as written.
        { "pointer in capitals", QStringLiteral("TENAXOSCRIPT=\"http://x.invalid/P.htm\""), QString(),
            QStringLiteral("TENAXOSCRIPT=\"http://x.invalid/P.htm\""),
            QStringLiteral("TENAXOSCRIPT=\"http://x.invalid/P.htm\"") },
    };
    for (const Case& c : cases) {
        w->SetBoxText(c.box);
        fx.clipboard.setText(c.clip);
        w->TenaxoThisSite->click();
        EXPECT_EQ(w->BoxText(), c.shown) << c.name;
        EXPECT_TRUE(w->search.siteUrl().startsWith(c.siteUrl)) << c.name << ": " << w->search.siteUrl().toStdString();
        EXPECT_EQ(fx.clipboard.text(), c.clip) << c.name << ": the clipboard is left alone";
        EXPECT_TRUE(w->page.thisSiteMode() && w->page.thisSiteActive()) << c.name;
        EXPECT_FALSE(w->search.searchActive()) << c.name;
    }
    EXPECT_EQ(fx.endCalls, 0) << "an interactive program stays";
}

TEST_F(ThisSite, WithoutAnAddressGivesTheHint)
{
    w->SetBoxText(QStringLiteral("nothing here"));
    fx.clipboard.setText(QStringLiteral("ftp.example.invalid"));
    w->TenaxoThisSite->click();
    ASSERT_EQ(fx.dialogs.boxes().size(), 1);
    EXPECT_EQ(fx.dialogs.boxes()[0].title, QStringLiteral("Tenaxo"));
    EXPECT_EQ(fx.dialogs.boxes()[0].lines.size(), 5);
    EXPECT_EQ(fx.dialogs.boxes()[0].lines.value(4), QStringLiteral("to edit, before you launch."));
    EXPECT_TRUE(w->page.thisSiteActive());
    EXPECT_FALSE(w->page.thisSiteMode());
}

TEST_F(ThisSite, ACommandLinePassEndsTheProgramUnlessAnotherIsPending)
{
    WindowFixture::write(fx.appFile(QStringLiteral("Running.flg")), "Running\r\n");
    w->run.setCommandUrl(QStringLiteral("http://example.invalid/one.htm"));
    w->SetBoxText(w->run.commandUrl());
    w->page.askForPass(); // as after a followed single link
    w->TenaxoThisSite->click();
    EXPECT_EQ(fx.endCalls, 0);
    EXPECT_TRUE(WindowFixture::exists(fx.appFile(QStringLiteral("Running.flg"))));

    w->page.dropPendingPass();
    w->TenaxoThisSite->click();
    EXPECT_EQ(fx.endCalls, 1);
    EXPECT_FALSE(WindowFixture::exists(fx.appFile(QStringLiteral("Running.flg"))));
}
