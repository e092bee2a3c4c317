#pragma once
// With Resume, what a transfer keeps on disk to be continued: the data
// under its resumable hidden name and the note beside it saying what the
// data is (its address and validator).

#include "transfer/http_component.h"

namespace tnx {

// Before the request: keeps the data held when its note names this address
// and a validator (the request then asks for the rest only); otherwise
// empties it, and the file starts again from byte 0.
void takeResumeData(HttpComponent::Job& job);

// How the final response answers a transfer whose data may be continued.
// False when the transfer must end here: a part that does not continue the
// data held, which is thrown away.
bool settleResumeAnswer(HttpComponent::Job& job, long code);

} // namespace tnx
