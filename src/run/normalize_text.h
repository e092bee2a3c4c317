#pragma once
#include <QByteArray>

namespace tnx {

// The text rule of NormalizeTextFile: uniform CR LF line ends, linear in the
// size of the text.
QByteArray normalizeText(const QByteArray& in);

} // namespace tnx
