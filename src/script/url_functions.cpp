#include "script/url_functions.h"

#include "script/script_format.h"

namespace tnx {

namespace {
const char* const kPageEndings[] = {".html", ".htm", ".js", ".cgi", ".asp", ".txt", ".scr", ".bsc", ".log"};
} // namespace

bool hasPageEnding(const QString& lowerUrl)
{
    for (const char* e : kPageEndings)
        if (lowerUrl.endsWith(QLatin1String(e)))
            return true;
    return false;
}

QString UrlFolder(QString& url)
{
    QString u = url;
    if (u.endsWith(QLatin1Char('/')))
        u.chop(1);
    u = u.toLower();
    // Without any "/" there is no folder to cut back to; the text stays.
    const int slash = int(u.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0 && hasPageEnding(u))
        u.truncate(slash);
    url = u;
    return u;
}

QString NormalizeUrl(QString& url)
{
    QString u = script::collapseSlashes(url + QLatin1Char('/')).toLower();
    // Only the page name loses the "/" again; ".html/" is caught by ".html".
    if (u.endsWith(QLatin1Char('/')) && hasPageEnding(u.left(u.size() - 1)))
        u.chop(1);
    url = u;
    return u;
}

} // namespace tnx
