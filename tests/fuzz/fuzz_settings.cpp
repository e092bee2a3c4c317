// The settings reader: any file gives settings whose values hold no line end.
#include "app/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<tnx::SettingLine> lines
        = tnx::parseSettings(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const tnx::SettingLine& l : lines) {
        if (l.text.isEmpty() || l.text.contains(QLatin1Char('\r')) || l.text.contains(QLatin1Char('\n')))
            abort();
        if (l.text.startsWith(QLatin1Char(' ')) || l.text.endsWith(QLatin1Char(' ')))
            abort();
    }
    return 0;
}
