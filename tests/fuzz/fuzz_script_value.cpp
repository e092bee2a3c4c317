// Script lines and values: any text is taken apart without a crash, and a
// local name never leaves its folder.
#include "app/tenaxo.h"
#include "platform/text_codec.h"
#include "script/script_format.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = tnx::fromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringList lines = tnx::script::splitLines(text);
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')))
            abort(); // a CR always ends a line
        tnx::script::isKeyword(line, "site:");
        tnx::script::Value v;
        try {
            v = tnx::script::parseValue(line);
        } catch (const tnx::RunError& e) {
            // A size beyond 64 bits is the one error a value may raise.
            if (e.number != 6)
                abort();
            continue;
        }
        if (v.size < 0)
            abort();
        tnx::script::Resolved r;
        try {
            r = tnx::script::resolveFileValue(QStringLiteral("http://example.invalid/dir/"), v.url);
        } catch (const tnx::RunError& e) {
            if (e.number != 5) // an absolute address without "/"
                abort();
            continue;
        }
        const QString local = tnx::script::confineLocalName(v.localName, r.fileName);
        if (local.contains(QLatin1Char('/')) || local.contains(QLatin1Char('\\')) || local == QLatin1String("..")
            || local == QLatin1String("."))
            abort();
    }
    return 0;
}
