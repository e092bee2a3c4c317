#pragma once
#include <QByteArray>
#include <QString>

namespace tnx {

// Addresses keep their case wherever they travel: servers today tell
// /Files.htm from /files.htm. Only the tests made on them ignore case.
//
// The folder form of a URL: a final "/" dropped, and a page name (a page-like
// ending, in any case) cut off with the "/" before it; the scheme and host in
// lower case. Also stored into the argument.
QString UrlFolder(QString& url);
// The normalized form of a URL: "/" appended, doubled slashes reduced in one
// pass (the scheme's "://" kept), the scheme and host in lower case, and the
// "/" taken off again after a page name. Also stored into the argument.
QString NormalizeUrl(QString& url);

// `text` in lower case, one character for each: a position found in the copy
// is the same position in `text`, so a part found by a case-blind search is
// taken from the original as it was written.
QString lowerSameLength(const QString& text);
// The address with its scheme and host name in lower case (both are
// case-blind); user name, password, path and query keep their case. A text
// that does not start with a scheme and "://" is returned unchanged.
QString lowerSchemeAndHost(const QString& url);
// The same for every "http://" or "https://" address in `text`, found in any
// case; the rest of the text stays as written.
QString lowerAddressHosts(const QString& text);

// Web addresses in a text. "https://" counts like "http://" wherever the
// program looks for an address, since the web moved to it; these are the one
// place that rule is written. The schemes are matched as written: a caller
// that means any case lower-cases the text first.
//
// Where the first "http://" or "https://" in `text` at or after `from`
// starts; -1 when there is none.
qsizetype findWebAddress(const QString& text, qsizetype from = 0);
// True when `text` holds "http://" or "https://" anywhere.
bool holdsWebAddress(const QString& text);
// True when `text` begins with "http://" or "https://".
bool startsWithWebAddress(const QString& text);

// True when the lower-cased `url` ends in one of the page-like endings
// (".html", ".htm", ".js", ".cgi", ".asp", ".txt", ".scr", ".bsc", ".log").
bool hasPageEnding(const QString& lowerUrl);

// The address as a browser sends it: every byte of the path and query that may
// not stand in a request line (controls, space, '"', '<', '>', '`', '{', '}',
// and every byte above 127) becomes %XX; a "%" stays as it is, so an address
// that is already encoded is sent unchanged. Letters beyond ASCII are encoded
// as UTF-8: a text whose bytes are valid UTF-8 (as read from a page) is taken
// as it is, any other text (typed Latin-1 letters) is converted first. A host
// name beyond ASCII becomes its ASCII (punycode) form; a fragment is dropped.
QByteArray percentEncodeUrl(const QString& url);

// Whether an address a page or script named may be shown in the user's
// browser: only an http or https address with a host, nothing else. The
// opener hands anything else to whatever claims it (file:, smb:, a custom
// scheme's program) and reads a leading "-" as an option of its own.
bool isShowableWebAddress(const QString& address);

} // namespace tnx
