// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::RecordGrab(const QString&) {}

} // namespace tnx
