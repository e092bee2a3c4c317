// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::cmdLaunch_Click() {}

} // namespace tnx
