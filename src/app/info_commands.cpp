// The credits screen's commands: the HTTP library credit, sharing by e-mail,
// privacy advice and the tour of the demo product's site.
#include "app/tenaxo.h"

#include "platform/addresses.h"
#include "platform/shell.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"

#include <QScopeGuard>

namespace tnx {

namespace {
    QStringList lines(std::initializer_list<const char*> l)
    {
        QStringList out;
        for (const char* s : l)
            out << QString::fromLatin1(s);
        return out;
    }
} // namespace

void Tenaxo::cmdIpWorks_Click()
{
    // The credit goes to the library that really carries every transfer.
    const Answer a = Msg(lines({ "The internet technology used in this freeware application",
                             "was provided by the curl project's libcurl. I have found no other",
                             "way to reach the internet from C++ and Qt that is as dependable.", "",
                             "Would you like to see their site?" }),
        Buttons::YesNo, QStringLiteral("Bravo to libcurl!"));
    if (a == Answer::Yes)
        shell().open(addresses().vendorSite);
}

void Tenaxo::cmdShare_Click()
{
    const QString home = addresses().shortHome;
    const Answer a
        = Msg({ QStringLiteral("Would you like to share \"") + home + QStringLiteral("\" with a friend or two?") },
            Buttons::YesNo, QStringLiteral("Send email about it?"));
    if (a == Answer::Yes)
        shell().open(QStringLiteral("mailto:Please_Paste_Friends_Address_Here?subject=check out ") + home);
    else
        Msg({ QStringLiteral("Perhaps later...") });
}

void Tenaxo::cmdProtectYourPrivacy_Click()
{
    if (Msg(lines({ "Tenaxo is simple and non-intrusive. It will not do things",
                "on the internet behind your back. Some download managers",
                "and other 'free' programs may already be spying on you.", "",
                "Would you like to read about it on the net?" }),
            Buttons::YesNo, QStringLiteral("Find out who's selling your secrets."))
        == Answer::Yes)
        shell().open(addresses().privacyInfo);
    // The second offer comes whatever the first answer was.
    if (Msg(lines({ "You can find out more, and protect yourself, by visiting",
                "the website of some good folks offering the cure for free.", "", "Would you like to see it now?" }),
            Buttons::YesNo, QStringLiteral("Stop letting the internet spy on you!"))
        == Answer::Yes)
        shell().open(addresses().privacyTool);
}

void Tenaxo::cmdWhatIsLumaflux_Click()
{
    if (Msg(lines({ "Lumaflux is Quorvane's light-painting studio: it turns",
                "your photographs into slowly shifting pictures of light",
                "and colour that you can play full screen, print, or keep",
                "running as a calm screen saver on any of your machines.", "",
                "Would you like to visit the Lumaflux site?" }),
            Buttons::YesNo)
        != Answer::Yes)
        return;
    if (!run.online()) {
        Msg(lines({ "This is strictly an off-line session. To view the Tenaxo website,",
            "you'll need to exit Tenaxo long enough to log onto the internet." }));
        return;
    }

    // quietSearch also tells the transfer engine to spare this search's
    // transfers from the tick that stops every transfer outside ModeRunning:
    // the window is in ModeAbout here. It is cleared on every way out.
    search.setQuiet(true);
    auto done = qScopeGuard([this] {
        if (!run.programEnded())
            SetCaption(QString());
        search.setQuiet(false);
    });

    if (Inet1->StillExecuting() || Inet2->StillExecuting() || HTTP1->RunState() != 0) {
        Msg(lines(
            { "I will take you to the last known Lumaflux site.", "If it has moved, then next time you could try this",
                "before hitting launch, and I'll search for the site." }));
        shell().open(addresses().shortUrl);
        return;
    }

    SetBoxText(QStringLiteral("I will now locate the Lumaflux site.\r\n"
                              "When you get there, please check out\r\n"
                              "the tour of Lumaflux. I think you \r\n"
                              "will find it very interesting.        \r\n"
                              "\r\n"
                              "(No need to bother with the downloads;\r\n"
                              "that's what we can easily do here.)"));
    // A demo search whatever the page commands left in thisSiteMode.
    const bool pageMode = page.thisSiteMode();
    page.setPageMode(false);
    auto restore = qScopeGuard([this, pageMode] { page.setPageMode(pageMode); });
    FindSiteScript();
    if (run.programEnded())
        return;
    // The address comes from a page: only a web page is shown.
    if (isShowableWebAddress(search.siteUrl()))
        shell().open(search.siteUrl());
    search.end();
}

} // namespace tnx
