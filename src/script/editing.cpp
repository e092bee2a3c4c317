// Placeholder: to be built.
#include "app/tenaxo.h"

namespace tnx {

void Tenaxo::cmdWorkOnScript_Click() {}
void Tenaxo::cmdSite_Click() {}
void Tenaxo::cmdFile_Click() {}
void Tenaxo::AddToScript(bool) {}
void Tenaxo::cmdEditScript_Click() {}
void Tenaxo::OpenScriptEditor() {}
void Tenaxo::cmdClearScript_Click() {}
void Tenaxo::cmdDoneWithScript_Click() {}

} // namespace tnx
