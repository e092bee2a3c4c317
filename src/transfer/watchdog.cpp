// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::TimerTick() {}

} // namespace tnx
