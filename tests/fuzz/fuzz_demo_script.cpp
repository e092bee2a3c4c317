// The demo bitmap decoder on arbitrary files: nothing is read past the
// stream's end and every written line ends in CR LF.
#include "site/demo_script.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const tnx::demo::Decoded d = tnx::demo::decodeBitmap(file);
    if (!d.script.isEmpty() && !d.script.endsWith("\r\n"))
        abort();
    if (d.badOffset >= 0
        && (d.badOffset < tnx::demo::kStreamStart || d.badOffset >= tnx::demo::kStreamEnd
            || d.badOffset >= file.size()))
        abort();
    return 0;
}
