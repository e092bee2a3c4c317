// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::TenaxoThisSite_Click() {}
void Tenaxo::TenaxoThisSiteProc() {}

} // namespace tnx
