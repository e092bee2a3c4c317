#pragma once
// Pure rules of the transfer engine, kept apart from the window so that they
// can be tested as tables.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tnx::transfer {

// Nearest whole number, halves to the even neighbour.
qint64 roundEven(double v);

// The stall allowance in seconds for `bytes` received: bytes / 1000 to the
// nearest whole number, at least 24 and at most 180.
int stallSecondsFor(qint64 bytes);

// Transfer rate in bytes per second from the millisecond tick counts; 0 when
// no time has passed yet.
double rateFor(qint64 bytes, qint64 nowTick, qint64 startTick);

// The progress lines: " <so far> out of <expected> bytes at <rate> bps" and,
// when the whole-number rate is above 0, CR LF and "<n> minutes to go".
QString progressText(qint64 bytesSoFar, qint64 expectedBytes, double rate);

// A file is read as text only when the extension of its own name is one of
// htm, html, asp, aspx, txt, bat, scr (any case); every other file is kept
// byte for byte, whatever its folder is called.
bool isTextTypeName(const QString& path);
// The narrower test of the file fetch: txt or bat.
bool isTxtOrBatName(const QString& path);

// Whether fetched bytes are text, so that the line-end rule and the page
// reading may touch them. Decided by what was fetched, not by the name it is
// saved under: bytes holding NUL or many other control characters are never
// text; a Content-Type, when given, decides (text/*, or an html, xml or json
// type); with none, or a generic one, the extension of the address fetched
// does (htm, html, asp, aspx, txt, bat, scr).
bool isTextBody(const QString& fetchedUrl, const QString& contentType, const QByteArray& head);

// The largest page the program reads for itself (site searches, page scans,
// redirect pages): 16 MiB. Anything larger is refused, not stored.
constexpr qint64 kPageLimit = 16 * 1024 * 1024;

// Where a local name lands, for the own-file rule.
enum LandsIn { kProgramFolder = 1, kDownloadFolder = 2 };
// True when `name` (a bare name, any case) is one of the program's own files
// in the folder(s) `where` names: the files it keeps or reads beside itself
// (custom, Settings.txt, the scripts, flags, help files, the site search
// files, its fallback files, its hidden working files), and in the download
// folder Error.bad, Test.flg and the hidden working files.
bool isOwnFileName(const QString& name, int where);
// The name the program saves such a file under instead.
QString ownFileSubstitute(const QString& name);

// A name taken from a script or address as bytes: when those bytes are
// UTF-8, its letters (café stays café on disk); otherwise unchanged.
QString diskName(const QString& byteName);

// The mends a request address gets before it is sent: a doubled "/" at the
// end becomes one, and a "/" after a page or text name (".htm/", ".html/",
// ".asp/", ".txt/", ".cgi/", ".scr/", in any case) goes. The recorder sees
// the address between the two.
QString withoutDoubledEndSlash(const QString& url);
QString withoutSlashAfterPage(const QString& url);
// Both mends: the address exactly as it is requested.
QString requestedUrl(const QString& url);

// The link target of a redirect page: the text after the first "<a href="
// up to the next ">", exactly as written (quotes kept); empty when the page
// does not mention "redirect" or holds no such target.
QString redirectTarget(const QString& pageText);

// True when a page fetched for an ".htm" address is a server's error page.
bool looksLikeErrorPage(const QString& pageText);

} // namespace tnx::transfer
