// The line-end normaliser: the output ends in CR LF and holds no lone CR or LF.
#include "run/normalize_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray out = tnx::normalizeText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!out.endsWith("\r\n"))
        abort();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n'))
            abort();
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
            abort();
    }
    return 0;
}
