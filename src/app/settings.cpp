// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::ReadSettings() {}
void Tenaxo::cmdSettings_Click() {}

} // namespace tnx
