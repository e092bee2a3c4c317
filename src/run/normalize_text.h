#pragma once
#include <QByteArray>

namespace tnx {

// The text rule of NormalizeTextFile, in one linear pass per step:
//  1. the text is read as lines ending at CR or CR LF (a lone LF stays in its
//     line) and the lines are joined, each followed by CR LF;
//  2. every LF becomes the placeholder "^%$#@", every CR becomes CR LF, and
//     every placeholder (one the text held already included) becomes CR LF;
//  3. every CR LF CR LF becomes CR LF in one left-to-right pass;
//  4. one more CR LF is added at the end.
// So CR LF and lone CR line ends stay one line end each, a lone LF becomes
// CR LF, two lone LFs in a row become one, and each pass adds an empty line.
QByteArray normalizeText(const QByteArray& in);

} // namespace tnx
