#pragma once
// Pure rules of the transfer engine, kept apart from the window so that they
// can be tested as tables.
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

// The link target of a redirect page: the text after the first "<a href="
// up to the next ">", exactly as written (quotes kept); empty when the page
// does not mention "redirect" or holds no such target.
QString redirectTarget(const QString& pageText);

// True when a page fetched for an ".htm" address is a server's error page.
bool looksLikeErrorPage(const QString& pageText);

} // namespace tnx::transfer
