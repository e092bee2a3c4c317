#pragma once
// Digests a response declares for its body, and the check of the body
// against them while it arrives.
//
// Three header fields are read: Repr-Digest and Content-Digest (structured
// dictionaries such as `sha-256=:<base64>:`; sha-256 and sha-512) and the
// older Digest (`SHA-256=<base64>`; SHA-256, SHA-512, and the legacy SHA and
// MD5). Algorithms not listed, and values that do not decode to a hash of
// the algorithm's length, are passed over: they cannot be checked.
#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPair>

#include <functional>
#include <memory>
#include <vector>

namespace tnx::http {

struct DeclaredDigest {
    QByteArray field; // the header field it came in, as the server spelt it
    QByteArray algorithm; // "sha-256", "sha-512", "sha", "md5"
    QCryptographicHash::Algorithm hash = QCryptographicHash::Sha256;
    QByteArray expected; // the raw hash bytes
    // Content-Digest covers this message's bytes alone; Repr-Digest and
    // Digest cover the representation, the whole file even when this
    // message carries a part of it.
    bool ofContent = false;
};

// The checkable digests of one response's header fields; for each field its
// strongest algorithm only, once for every distinct value given for it.
QList<DeclaredDigest> declaredDigests(const QList<QPair<QByteArray, QByteArray>>& headers);

// Hashes a body as it arrives, once per algorithm, and judges it at the end.
// Does nothing at all when no digest is declared.
class BodyDigests {
public:
    BodyDigests();
    ~BodyDigests();
    void declare(const QList<DeclaredDigest>& digests);
    bool active() const { return !declared_.isEmpty(); }
    void add(const char* data, qsizetype len);
    // True when every declared digest matches. `isPart` is set for a 206:
    // then a representation digest also passes when it matches the whole
    // file, read back through `readWhole` (bytes from offset 0; empty at
    // the end); the part alone was hashed while it arrived.
    bool matches(bool isPart, const std::function<QByteArray(qint64 offset)>& readWhole) const;
    // The first digest that did not match, for the error text: "Repr-Digest sha-256".
    QByteArray firstMismatch() const { return mismatch_; }

private:
    QList<DeclaredDigest> declared_;
    class Hasher;
    // One hash per distinct algorithm.
    std::vector<std::unique_ptr<Hasher>> hashes_;
    mutable QByteArray mismatch_;
};

} // namespace tnx::http
