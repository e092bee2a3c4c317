// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::FetchHttpFile(QString&, qint64&, qint64) {}
void Tenaxo::AbortTransfer() {}

} // namespace tnx
