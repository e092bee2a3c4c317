// Placeholder: to be built.
#include "run/normalize_text.h"
#include "app/tenaxo.h"

namespace tnx {

QByteArray normalizeText(const QByteArray& in)
{
    return in;
}

void Tenaxo::NormalizeTextFile(const QString&) {}

} // namespace tnx
