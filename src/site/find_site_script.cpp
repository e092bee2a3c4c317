// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::FindSiteScript() {}
void Tenaxo::ExtractPageScript() {}
bool Tenaxo::DemoBitmapComplete() { return false; }

} // namespace tnx
