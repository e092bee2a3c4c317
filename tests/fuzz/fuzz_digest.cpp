// The digest fields of a response: any header lines give only digests of a
// known algorithm with a hash of its length, and judging a body by them
// never fails in any other way than a mismatch.
#include "transfer/digest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({ line.left(colon), line.mid(colon + 1) });
    }
    const QList<tnx::http::DeclaredDigest> digests = tnx::http::declaredDigests(headers);
    for (const tnx::http::DeclaredDigest& d : digests) {
        const qsizetype length = d.algorithm == "sha-512" ? 64
            : d.algorithm == "sha-256"                    ? 32
            : d.algorithm == "sha"                        ? 20
            : d.algorithm == "md5"                        ? 16
                                                          : -1;
        if (length < 0 || d.expected.size() != length)
            abort();
    }
    // Each field is judged by one algorithm, its strongest: every value it
    // gives for that algorithm is listed, no other.
    QList<QPair<QByteArray, QByteArray>> algorithmOf;
    for (const tnx::http::DeclaredDigest& d : digests) {
        const QByteArray field = d.field.toLower();
        for (const auto& seen : algorithmOf)
            if (seen.first == field && seen.second != d.algorithm)
                abort();
        algorithmOf.append({ field, d.algorithm });
    }
    tnx::http::BodyDigests body;
    body.declare(digests);
    body.add(input.constData(), input.size());
    const bool ok = body.matches(true, [&](qint64 at) { return at == 0 ? input : QByteArray(); });
    if (!ok && body.firstMismatch().isEmpty())
        abort();
    return 0;
}
