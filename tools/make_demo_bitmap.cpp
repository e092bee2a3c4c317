// Encodes a script into the demo bitmap "tenaxo.bmp" with Tenaxo's own token
// table, so that BuildDemoScript turns the bitmap back into that script.
//
//   make_demo_bitmap SCRIPT [OUT] [--set NAME=VALUE]...
//
// OUT defaults to "tenaxo.bmp" in the current folder. Every "@NAME@" in the
// script is replaced by VALUE first (the bundled demo site passes its
// loopback address this way, since its port changes from run to run). Line
// ends are made CR LF, as the program writes them. The result is a valid
// 8-bit BMP of exactly 24,680 bytes; the tool decodes it again and fails
// unless it gives back the script exactly.
#include "site/demo_script.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

QByteArray crlf(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + in.size() / 16);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: make_demo_bitmap SCRIPT [OUT] [--set NAME=VALUE]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QString scriptPath, outPath;
    QList<QPair<QByteArray, QByteArray>> sets;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--set") {
            if (++i >= argc)
                return usage();
            const QByteArray kv = argv[i];
            const qsizetype eq = kv.indexOf('=');
            if (eq <= 0)
                return usage();
            sets.append({ "@" + kv.left(eq) + "@", kv.mid(eq + 1) });
        } else if (scriptPath.isEmpty()) {
            scriptPath = QFile::decodeName(a);
        } else if (outPath.isEmpty()) {
            outPath = QFile::decodeName(a);
        } else {
            return usage();
        }
    }
    if (scriptPath.isEmpty())
        return usage();
    if (outPath.isEmpty())
        outPath = QStringLiteral("tenaxo.bmp");

    QFile in(scriptPath);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_demo_bitmap: cannot read %s\n", qPrintable(scriptPath));
        return 1;
    }
    QByteArray text = in.readAll();
    for (const auto& [name, value] : sets)
        text.replace(name, value);
    text = crlf(text);

    QByteArray stream;
    QString error;
    if (!tnx::demo::encodeScript(QString::fromLatin1(text), &stream, &error)) {
        std::fprintf(stderr, "make_demo_bitmap: %s: %s\n", qPrintable(scriptPath), qPrintable(error));
        return 1;
    }
    const QByteArray bitmap = tnx::demo::makeBitmap(stream);

    // The decoder always writes one empty line after the end keyword.
    QByteArray expected = text;
    if (!expected.endsWith("endscript!\r\n\r\n"))
        expected += "\r\n";
    const tnx::demo::Decoded back = tnx::demo::decodeBitmap(bitmap);
    if (!back.endReached || back.script != expected) {
        std::fprintf(stderr, "make_demo_bitmap: the bitmap does not decode to the script\n");
        return 1;
    }

    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bitmap) != bitmap.size() || !out.commit()) {
        std::fprintf(stderr, "make_demo_bitmap: cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    std::printf("%s: %d tokens of %d, %lld bytes\n", qPrintable(outPath), int(stream.size()),
        tnx::demo::kStreamCapacity, static_cast<long long>(bitmap.size()));
    return 0;
}
