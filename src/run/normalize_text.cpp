// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::NormalizeTextFile(const QString&) {}

} // namespace tnx
