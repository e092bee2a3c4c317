// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::cmdIpWorks_Click() {}
void Tenaxo::cmdShare_Click() {}
void Tenaxo::cmdProtectYourPrivacy_Click() {}
void Tenaxo::cmdWhatIsLumaflux_Click() {}

} // namespace tnx
