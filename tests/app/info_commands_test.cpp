// The credits screen's information commands on the real window, with
// scripted answers and the recording shell.
#include "demo_site.h"
#include "loopback_server.h"
#include "window_fixture.h"

#include "platform/addresses.h"
#include "transfer/http_component.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace tnx;
using tnxtest::ScriptedDialogs;
using tnxtest::WindowFixture;

namespace {

// Address overrides for one test, put back afterwards so other tests in this
// program see the table they expect.
struct AddressGuard {
    // Each entry pairs a variable name with its value at construction. qgetenv gives a null
    // QByteArray for an unset variable, so restoring can tell unset apart from set-to-empty.
    QList<QPair<const char*, QByteArray>> saved;
    AddressGuard()
    {
        // All eight names are saved, including three that InfoWorld never sets, so a test that
        // sets them itself also gets them put back.
        for (const char* v : { "TENAXO_VENDOR_SITE", "TENAXO_SHORT_HOME", "TENAXO_PRIVACY_INFO", "TENAXO_PRIVACY_TOOL",
                 "TENAXO_SHORT_URL", "TENAXO_MAKER_SITE", "TENAXO_LAUNCH_SITE", "TENAXO_SEARCH_URL" })
            saved.append({ v, qgetenv(v) });
    }
    ~AddressGuard()
    {
        // A null saved value means the variable was unset, so it is removed rather than set to an
        // empty string.
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        // The reload runs only after every variable is back, so it sees the restored values.
        tnx::reloadAddresses();
    }
};

// Each test builds a fresh window through this, so boxes, answers and opened links never carry
// from one case into the next.
struct InfoWorld {
    // Because it is declared before f, the guard is built first and destroyed last, so the
    // environment comes back only after the fixture is gone.
    AddressGuard guard;
    WindowFixture f;
    Tenaxo& w;
    InfoWorld()
        : w(f.make())
    {
        w.run.setAppDir(f.appDir);
        // These addresses are set after the window is made and before the about screen shows. The
        // tests below expect these exact strings in boxes and in the shell's opened list.
        tnxtest::setAddress("TENAXO_VENDOR_SITE", QStringLiteral("https://vendor.invalid/"));
        tnxtest::setAddress("TENAXO_SHORT_HOME", QStringLiteral("http://short.invalid/tnx"));
        tnxtest::setAddress("TENAXO_PRIVACY_INFO", QStringLiteral("https://info.invalid/"));
        tnxtest::setAddress("TENAXO_PRIVACY_TOOL", QStringLiteral("https://tool.invalid/"));
        tnxtest::setAddress("TENAXO_SHORT_URL", QStringLiteral("http://short.invalid/lumaflux"));
        w.ShowAboutMode();
    }
    // Callers assert the box count first, since at() takes no index past the end.
    const ScriptedDialogs::Box& box(int i) const { return f.dialogs.boxes().at(i); }
};

} // namespace

TEST(InfoCommands, CreditThanksLibcurlAndOpensItsSiteOnYes)
{
    // Each answer gets its own world. Yes opens the vendor site and No opens nothing.
    for (Answer a : { Answer::Yes, Answer::No }) {
        InfoWorld t;
        t.f.dialogs.answer(a);
        t.w.cmdIpWorks->click();
        // There is one box for both answers, so a No brings no follow-up box.
        ASSERT_EQ(t.f.dialogs.boxes().size(), 1);
        const auto& b = t.box(0);
        EXPECT_EQ(b.title, QStringLiteral("Bravo to libcurl!"));
        EXPECT_EQ(b.buttons, Buttons::YesNo);
        // The third line (index 2) goes unchecked, and the fourth is the blank separator before
        // the question.
        ASSERT_EQ(b.lines.size(), 5);
        EXPECT_EQ(b.lines[0], QStringLiteral("The internet technology used in this freeware application"));
        EXPECT_TRUE(b.lines[1].contains(QLatin1String("libcurl")));
        EXPECT_FALSE(b.text().contains(QLatin1String("IpWorks")));
        EXPECT_EQ(b.lines[3], QString());
        EXPECT_EQ(b.lines[4], QStringLiteral("Would you like to see their site?"));
        EXPECT_EQ(t.f.shell.opened,
            a == Answer::Yes ? QStringList { QStringLiteral("https://vendor.invalid/") } : QStringList {});
    }
}

TEST(InfoCommands, ShareOpensTheMailLinkOrSaysPerhapsLater)
{
    {
        InfoWorld t;
        t.f.dialogs.answer(Answer::Yes);
        t.w.cmdShare->click();
        ASSERT_EQ(t.f.dialogs.boxes().size(), 1);
        EXPECT_EQ(t.box(0).title, QStringLiteral("Send email about it?"));
        // The question quotes TENAXO_SHORT_HOME as InfoWorld set it, and the mailto subject below
        // carries the same address.
        EXPECT_EQ(t.box(0).lines,
            QStringList {
                QStringLiteral("Would you like to share \"http://short.invalid/tnx\" with a friend or two?") });
        EXPECT_EQ(t.f.shell.opened,
            QStringList { QStringLiteral(
                "mailto:Please_Paste_Friends_Address_Here?subject=check out http://short.invalid/tnx") });
    }
    {
        InfoWorld t;
        t.f.dialogs.answer(Answer::No);
        t.w.cmdShare->click();
        // A No adds a second box, titled Tenaxo, and opens nothing.
        ASSERT_EQ(t.f.dialogs.boxes().size(), 2);
        EXPECT_EQ(t.box(1).lines, QStringList { QStringLiteral("Perhaps later...") });
        EXPECT_EQ(t.box(1).title, QStringLiteral("Tenaxo"));
        EXPECT_TRUE(t.f.shell.opened.isEmpty());
    }
}

TEST(InfoCommands, PrivacyAsksBothQuestionsWhateverTheFirstAnswer)
{
    const QString info = QStringLiteral("https://info.invalid/"), tool = QStringLiteral("https://tool.invalid/");
    // Each row queues two answers and lists the pages expected, in order: the info page from the
    // first box, then the tool page from the second.
    const struct {
        Answer first, second;
        QStringList opened;
    } cases[] = {
        { Answer::Yes, Answer::Yes, { info, tool } },
        { Answer::Yes, Answer::No, { info } },
        { Answer::No, Answer::Yes, { tool } },
        { Answer::No, Answer::No, {} },
    };
    for (const auto& c : cases) {
        InfoWorld t;
        // Answers are taken in the order the boxes ask.
        t.f.dialogs.answer(c.first);
        t.f.dialogs.answer(c.second);
        t.w.cmdProtectYourPrivacy->click();
        // Every row gets two boxes, because a No to the first does not end the command.
        ASSERT_EQ(t.f.dialogs.boxes().size(), 2);
        EXPECT_EQ(t.box(0).title, QStringLiteral("Find out who's selling your secrets."));
        EXPECT_EQ(t.box(0).lines.last(), QStringLiteral("Would you like to read about it on the net?"));
        EXPECT_EQ(t.box(1).title, QStringLiteral("Stop letting the internet spy on you!"));
        EXPECT_EQ(t.box(1).lines.last(), QStringLiteral("Would you like to see it now?"));
        EXPECT_EQ(t.f.shell.opened, c.opened);
    }
}

TEST(InfoCommands, LumafluxNoEndsAtOnce)
{
    InfoWorld t;
    t.w.run.setOnline(true);
    t.w.SetCaption(QStringLiteral("kept"));
    t.f.dialogs.answer(Answer::No);
    t.w.cmdWhatIsLumaflux->click();
    ASSERT_EQ(t.f.dialogs.boxes().size(), 1);
    EXPECT_EQ(t.box(0).lines.size(), 6);
    EXPECT_EQ(t.box(0).lines.last(), QStringLiteral("Would you like to visit the Lumaflux site?"));
    EXPECT_TRUE(t.f.shell.opened.isEmpty());
    // A No leaves the caption as set, whereas the busy-transfer Yes below empties it.
    EXPECT_EQ(t.w.Caption(), QStringLiteral("kept"));
}

TEST(InfoCommands, LumafluxOfflineShowsOnlyTheOfflineMessage)
{
    InfoWorld t;
    // When offline, even a Yes opens nothing: the second box explains why, and no quiet search is
    // left on.
    t.w.run.setOnline(false);
    t.f.dialogs.answer(Answer::Yes);
    t.w.cmdWhatIsLumaflux->click();
    ASSERT_EQ(t.f.dialogs.boxes().size(), 2);
    EXPECT_EQ(t.box(1).lines,
        (QStringList { QStringLiteral("This is strictly an off-line session. To view the Tenaxo website,"),
            QStringLiteral("you'll need to exit Tenaxo long enough to log onto the internet.") }));
    EXPECT_TRUE(t.f.shell.opened.isEmpty());
    EXPECT_FALSE(t.w.search.quietSearch());
}

TEST(InfoCommands, LumafluxWithATransferBusyOpensTheShortAliasWithoutSearching)
{
    // This guard is built before TENAXO_MAKER_SITE is set, so it restores the outer value.
    // InfoWorld's own guard saves the server address and puts that back first.
    AddressGuard guard;
    tnxtest::LoopbackServer server;
    tnxtest::Response hang;
    // The headers never end, so the transfer on /busy stays running through the click.
    hang.neverEndHeaders = true;
    server.route("/busy", [&](const tnxtest::Request&, int) { return hang; });
    // The maker site points at this server, so any search would register hits under /maker, and
    // the last check expects none.
    tnxtest::setAddress("TENAXO_MAKER_SITE", QString::fromStdString(server.url("/maker")));

    InfoWorld t;
    t.w.run.setOnline(true);
    t.w.HTTP1->begin({ QString::fromStdString(server.url("/busy")), t.f.appFile(QStringLiteral("busy.bin")) });
    ASSERT_NE(t.w.HTTP1->RunState(), 0);
    const QString box = t.w.BoxText();
    t.w.SetCaption(QStringLiteral("caption"));

    t.f.dialogs.answer(Answer::Yes);
    t.w.cmdWhatIsLumaflux->click();
    // The reset comes only after the click, because the click must see the transfer busy.
    t.w.HTTP1->setRunState(0);

    ASSERT_EQ(t.f.dialogs.boxes().size(), 2);
    EXPECT_EQ(t.box(1).lines,
        (QStringList { QStringLiteral("I will take you to the last known Lumaflux site."),
            QStringLiteral("If it has moved, then next time you could try this"),
            QStringLiteral("before hitting launch, and I'll search for the site.") }));
    // With a transfer busy, the short alias from TENAXO_SHORT_URL is opened directly, the second
    // box says so, and the caption ends empty.
    EXPECT_EQ(t.f.shell.opened, QStringList { QStringLiteral("http://short.invalid/lumaflux") });
    EXPECT_EQ(t.w.BoxText(), box);
    EXPECT_EQ(t.w.Caption(), QString());
    EXPECT_FALSE(t.w.search.quietSearch());
    EXPECT_EQ(server.hits("/maker/index.html"), 0);
}

TEST(InfoCommands, LumafluxDemoSearchIsQuietAndSparedFromTheTick)
{
    tnxtest::DemoSite site;
    site.setAddresses();
    // The bitmap trickles in over many watchdog ticks; outside ModeRunning
    // the tick stops every transfer that is not spared.
    const std::string bitmap = WindowFixture::read(site.file(QStringLiteral("lumaflux/tenaxo.bmp"))).toStdString();
    // The test depends on this size. At 1024 bytes per chunk it makes 24 full chunks plus 104
    // bytes, or 25 chunks 40 ms apart, roughly a second of trickle.
    ASSERT_EQ(bitmap.size(), 24680u);
    site.server.route("/lumaflux/tenaxo.bmp", [bitmap](const tnxtest::Request&, int) {
        tnxtest::Response r;
        r.body = bitmap;
        r.trickleChunk = 1024;
        r.trickleMs = 40;
        return r;
    });
    // A slower clock than usual: about ten ticks pass while the bitmap
    // arrives, and a busy machine does not make the trickle look silent.
    WindowFixture f(10.0);
    Tenaxo& w = f.start(site.origin() + QStringLiteral("/"));
    ASSERT_TRUE(w.run.online());
    w.page.setPageMode(true); // left behind by a page command
    // Credits is clicked first so the Lumaflux command runs from that screen. Clearing the boxes
    // leaves only the ones the command itself shows.
    w.cmdTheCredits->click();
    f.dialogs.clear();

    f.dialogs.answer(Answer::Yes);
    w.cmdWhatIsLumaflux->click();

    // Only the question box appears; unlike the busy case, no second box follows.
    EXPECT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_EQ(f.shell.opened, QStringList { site.origin() + QStringLiteral("/lumaflux") });
    EXPECT_TRUE(w.search.scriptFound());
    // There is a single request for the bitmap, with scriptFound true above, even though the
    // trickle spans several watchdog ticks.
    EXPECT_EQ(site.server.hits("/lumaflux/tenaxo.bmp"), 1);
    // No stage text replaced the tour text (the fetch may add its dots).
    EXPECT_TRUE(w.BoxText().startsWith(QStringLiteral("I will now locate the Lumaflux site.\r\n"
                                                      "When you get there, please check out\r\n"
                                                      "the tour of Lumaflux. I think you \r\n"
                                                      "will find it very interesting.        \r\n"
                                                      "\r\n"
                                                      "(No need to bother with the downloads;\r\n"
                                                      "that's what we can easily do here.)")))
        << qPrintable(w.BoxText());
    EXPECT_FALSE(w.BoxText().contains(QLatin1String("Searching")));
    // After the search both search flags are off again, while thisSiteMode stays on and the window
    // remains in About mode.
    EXPECT_FALSE(w.search.quietSearch());
    EXPECT_FALSE(w.search.searchActive());
    EXPECT_TRUE(w.page.thisSiteMode());
    EXPECT_EQ(w.Caption(), QString());
    EXPECT_EQ(w.mode.current(), WindowMode::About);
}
