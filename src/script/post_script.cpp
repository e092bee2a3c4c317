// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::cmdPostTheScript_Click() {}

} // namespace tnx
