// TenaxoThisSite: run a page's own script, or one made from its links. The
// same pass serves an address given on the command line.
#include "app/tenaxo.h"

#include "platform/clipboard.h"
#include "script/url_functions.h"
#include "transfer/http_component.h"

namespace tnx {

void Tenaxo::TenaxoThisSite_Click()
{
    page.startPass();
    TenaxoThisSiteProc();
}

namespace {
    // Without an address there is nothing to do but say how. Nobody may be at
    // the keyboard in a command-line run, so there the hint goes to the run
    // log instead of waiting for an OK, and the run ends, saying why.
    void explainWithoutAddress(Tenaxo& w)
    {
        const QStringList hint = { QStringLiteral("To tenaxo a site, copy a site's url or type one into the textbox,"),
            QStringLiteral("and then try this button again. If there's a tenaxoscript built in"),
            QStringLiteral("Tenaxo will launch on it. Otherwise, it will do the best it can to"),
            QStringLiteral("create a script from all the links on the page, which you will get"),
            QStringLiteral("to edit, before you launch.") };
        if (w.CommandLineRun()) {
            w.ReportLine(QStringLiteral("tenaxo: not an address Tenaxo can fetch: ") + w.BoxText().trimmed()
                + QStringLiteral(" (an address starts with http:// or https://)"));
            w.EndCommandLineRun(ExitStatus::BadCommandLine, hint);
            return;
        }
        w.TellOrLog(hint);
    }
} // namespace

void Tenaxo::TenaxoThisSiteProc()
{
    // From now on every transfer saves into the confirmed download folder.
    page.markActive();

    // A copied address fills a text box that holds none; the clipboard
    // itself is left alone.
    if (!holdsWebAddress(BoxText())) {
        const QString clip = clipboard().text();
        if (holdsWebAddress(clip))
            SetBoxText(clip);
    }

    // A pointer to a page's script ("tenaxoscript=" and the address), found
    // only as written in lower case, leaves just the address: the keyword
    // goes in any case, the address keeps its own (its scheme and host,
    // which ignore case, in lower case).
    if (BoxText().contains(QLatin1String("tenaxoscript="))) {
        SetBoxText(lowerAddressHosts(BoxText()));
        SetBoxText(QString(BoxText()).remove(QStringLiteral("tenaxoscript="), Qt::CaseInsensitive));
        SetBoxText(QString(BoxText()).remove(QLatin1Char('"')));
    }

    if (!holdsWebAddress(BoxText())) {
        explainWithoutAddress(*this);
        return;
    }

    // The page is searched by a Launch of its own, in page mode. Launch
    // keeps only the first line of siteUrl.
    page.setPageMode(true);
    search.setSiteUrl(BoxText());
    // The address the user gave (typed, pasted or on the command line) may
    // receive the user's credentials; a link Launch followed from a page
    // may not.
    if (search.siteUrl().compare(run.lastFollowedLink(), Qt::CaseInsensitive) != 0)
        HTTP1->allowCredentialsFor(search.siteUrl());
    Launch(LaunchFrom::Page);
    search.end();

    // A command-line pass with nothing more pending ends the program. A
    // run on the way may have ended it already.
    if (run.programEnded())
        return;
    if (CommandLineRun() && !page.thisSitePending()) {
        DeleteRunningFlag();
        EndProgram();
        return;
    }
}

} // namespace tnx
