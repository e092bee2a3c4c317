#pragma once
#include <QString>

namespace tnx {

// The folder form of a URL: a final "/" dropped, lower-cased, and a page name
// (a page-like ending) cut off with the "/" before it. Also stored into the
// argument.
QString UrlFolder(QString& url);
// The normalized form of a URL: "/" appended, doubled slashes reduced in one
// pass (the scheme's "://" kept), lower-cased, and the "/" taken off again
// after a page name. Also stored into the argument.
QString NormalizeUrl(QString& url);

// True when the lower-cased `url` ends in one of the page-like endings
// (".html", ".htm", ".js", ".cgi", ".asp", ".txt", ".scr", ".bsc", ".log").
bool hasPageEnding(const QString& lowerUrl);

} // namespace tnx
