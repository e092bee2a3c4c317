// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::cmdStopTheRun_Click() {}
void Tenaxo::AppendErrorLog(const QString&) {}
void Tenaxo::TellOrLog(const QStringList&, const QString&) {}

} // namespace tnx
