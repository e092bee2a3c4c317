// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

int Tenaxo::FetchFile(QString&, QString&, QString&) { return 0; }

} // namespace tnx
