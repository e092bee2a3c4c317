/*
 * Reads the command line before any window or QApplication exists. splitQtOptions strips the
 * options Qt handles and keeps the rest in order. parseCommandLine looks among the words for a
 * help, version or unknown option, and arrangesUnattendedRun decides whether the remaining text
 * starts a run with no window. usageText and versionText build what the two informational options
 * print, and libcurl is asked for its own version.
 */
#include "app/command_line.h"

#include <QtGlobal>

#include <curl/curl.h>

#ifndef TENAXO_VERSION
// Used when the build defines no version. versionText pastes it next to string literals, so it
// must itself be a string literal.
#define TENAXO_VERSION "2.0"
#endif

namespace tnx {

// Words that do not start with "-" (addresses, "lf") are skipped, and the first dash word decides.
// "--help --x" gives Help, while "--x --help" gives UnknownOption with option "--x". With no dash
// word at all, the default Run with an empty option comes back; a lone "-" counts as an unknown
// option.
CommandLineRequest parseCommandLine(const QStringList& args)
{
    for (const QString& a : args) {
        if (!a.startsWith(QLatin1Char('-')))
            continue;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return { CommandLineRequest::Kind::Help, {} };
        if (a == QLatin1String("--version") || a == QLatin1String("-V"))
            return { CommandLineRequest::Kind::Version, {} };
        return { CommandLineRequest::Kind::UnknownOption, a };
    }
    return {};
}

QtOptionSplit splitQtOptions(const QStringList& args)
{
    // Options that take a value, and those that stand alone (QApplication,
    // QGuiApplication and the X11 platform's, as Qt documents them).
    static const char* const withValue[]
        = { "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
              "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title", "visual" };
    static const char* const alone[] = { "reverse", "widgetcount", "nograb", "dograb", "sync", "testability" };
    static const char* const withEquals[] = { "qmljsdebugger", "dialogs", "fontengine" };
    QtOptionSplit split;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString name = a;
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        else {
            split.own << a;
            continue;
        }
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? name : name.left(eq);
        bool taken = false;
        for (const char* o : withValue) {
            if (key != QLatin1String(o))
                continue;
            taken = true;
            if (key == QLatin1String("platform"))
                split.platformNamed = true;
            // The value is taken from the next word only when the option carries no "=".
            if (eq < 0 && i + 1 < args.size())
                ++i; // the value is the next word
        }
        // Stand-alone options match only without "=", so "-reverse=1" stays with Tenaxo. The
        // options in withEquals match only with one: "-dialogs=xdg" is dropped, "-dialogs" is
        // kept.
        for (const char* o : alone)
            taken = taken || (eq < 0 && key == QLatin1String(o));
        for (const char* o : withEquals)
            taken = taken || (eq >= 0 && key == QLatin1String(o));
        // An unrecognised dash word stays in own, so parseCommandLine can still answer "--help" or
        // report it as unknown.
        if (!taken)
            split.own << a;
    }
    return split;
}

bool arrangesUnattendedRun(const QString& commandLine)
{
    const QString t = commandLine.trimmed();
    // The "lf" test is needed because it has only two characters. "  LF " gives true, "ab" gives
    // false, and "http" (four characters) gives true.
    return t.compare(QLatin1String("lf"), Qt::CaseInsensitive) == 0 || t.size() >= 4;
}

QString usageText()
{
    // The exit statuses listed at the end are the values of ExitStatus, 0 through 6.
    return QStringLiteral("Usage: tenaxo                 open the window\n"
                          "       tenaxo ADDRESS         fetch a web page's files unattended\n"
                          "       tenaxo lf              the same for the maker's site\n"
                          "       tenaxo --help | -h     show this text\n"
                          "       tenaxo --version | -V  show the versions of Tenaxo, Qt and libcurl\n"
                          "\n"
                          "ADDRESS is a web page, starting with http:// or https://. Tenaxo fetches the\n"
                          "page; a script embedded in it is run, otherwise a script made from the\n"
                          "page's links. \"lf\" (any case) stands for the maker's site, TENAXO_MAKER_SITE.\n"
                          "The command line is one address; words are joined with single spaces.\n"
                          "Qt's own options (-style, -stylesheet, -platform, -reverse, ...) are Qt's.\n"
                          "\n"
                          "An unattended run never asks anything and ends by itself. It needs no\n"
                          "display: without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM it uses Qt's\n"
                          "offscreen platform. The window itself needs a display.\n"
                          "\n"
                          "Files:\n"
                          "  download folder  TnxoDown in drive C, i.e. ~/TnxoDown (unattended runs)\n"
                          "  Error.bad        the run log, in the download folder: files that failed\n"
                          "                   after all their attempts, a stop, and what a box would\n"
                          "                   have said. Before a download folder is chosen (an address\n"
                          "                   Tenaxo cannot fetch, no connection at start-up) there is\n"
                          "                   none: standard error is the only record.\n"
                          "  program folder   the executable's folder, or ~/.local/share/tenaxo when that\n"
                          "                   is not writable: Settings.txt, Tenaxo.scr (the script that\n"
                          "                   ran), GrabFile.scr (addresses fetched), Running.flg (while\n"
                          "                   Tenaxo runs)\n"
                          "Standard error names each failed file with its address and the last reason,\n"
                          "and ends with a summary: fetched, already present, failed.\n"
                          "\n"
                          "Environment:\n"
                          "  TENAXO_APP_DIR          program folder\n"
                          "  TENAXO_DRIVE_C          folder that stands for drive C (default: home)\n"
                          "  TENAXO_DRIVE_X          folder for drive letter X; no other drive exists\n"
                          "  TENAXO_CLOCK_SPEED      run the program's clock this many times faster\n"
                          "  TENAXO_PROBE_PRIMARY    first connectivity probe (http://example.com/)\n"
                          "  TENAXO_PROBE_SECONDARY  second probe (http://www.wikipedia.org/)\n"
                          "  TENAXO_MAKER_SITE, TENAXO_LAUNCH_SITE, TENAXO_SHORT_URL, TENAXO_SEARCH_URL,\n"
                          "  TENAXO_MEMBER_HOST, TENAXO_SHORT_HOME, TENAXO_VENDOR_SITE,\n"
                          "  TENAXO_PRIVACY_INFO, TENAXO_PRIVACY_TOOL\n"
                          "                          the other addresses the program uses\n"
                          "  SSL_CERT_FILE, CURL_CA_BUNDLE, SSL_CERT_DIR\n"
                          "                          certificates trusted besides the system's store\n"
                          "  http_proxy, https_proxy, all_proxy, no_proxy\n"
                          "                          the proxy of every request, unless Settings.txt\n"
                          "                          names one (that one carries every request)\n"
                          "\n"
                          "Exit status of an unattended run (the window always ends with 0):\n"
                          "  0  nothing failed: every file is on disk whole, fetched now or already there\n"
                          "  1  at least one file failed after its attempts\n"
                          "  2  not an address Tenaxo can fetch, an unknown option, or no display\n"
                          "  3  no internet connection: the probes failed at start-up, or it was lost\n"
                          "  4  a folder Tenaxo must write (download or program folder) is unusable\n"
                          "  5  stopped from outside (SIGINT, SIGTERM, SIGHUP)\n"
                          "  6  another Tenaxo run holds this program folder, or Tenaxo.lck is unusable\n");
}

QString versionText()
{
    // Either the data or its version string may be null, and "unknown" is printed then. The result
    // has three lines, "Tenaxo …", "Qt …" and "libcurl …", each ending in "\n".
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    return QStringLiteral("Tenaxo " TENAXO_VERSION "\n") + QStringLiteral("Qt ") + QString::fromLatin1(qVersion())
        + QStringLiteral("\nlibcurl ") + QString::fromLatin1(curl && curl->version ? curl->version : "unknown")
        + QLatin1Char('\n');
}

} // namespace tnx
