// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::HTTP1_TransferStarted() {}
void Tenaxo::HTTP1_HeaderReceived(const QString&, const QString&) {}
void Tenaxo::HTTP1_HeadersComplete() {}
void Tenaxo::HTTP1_TransferProgress(qint64) {}
void Tenaxo::HTTP1_TransferEnded() {}
void Tenaxo::HTTP1_TransferError(int, const QString&) {}
void Tenaxo::ShowStep(const QString&) {}

} // namespace tnx
