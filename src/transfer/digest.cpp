#include "transfer/digest.h"

#ifdef TENAXO_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace tnx::http {

namespace {
    struct Algorithm {
        const char* name;
        QCryptographicHash::Algorithm hash;
        int length; // bytes of its output
        bool structured; // allowed in Repr-Digest and Content-Digest
    };
    // Strongest first: a field naming several is checked by the first it names here.
    const Algorithm kAlgorithms[] = {
        { "sha-512", QCryptographicHash::Sha512, 64, true },
        { "sha-256", QCryptographicHash::Sha256, 32, true },
        { "sha", QCryptographicHash::Sha1, 20, false },
        { "md5", QCryptographicHash::Md5, 16, false },
    };

    QByteArray decode(QByteArray v)
    {
        v = v.trimmed();
        const auto r = QByteArray::fromBase64Encoding(v, QByteArray::AbortOnBase64DecodingErrors);
        return r ? r.decoded : QByteArray();
    }

    // One member of a field: "sha-256=:...:" (structured) or "SHA-256=..."; the
    // algorithm's entry and the hash bytes, or null when it cannot be checked.
    const Algorithm* readMember(const QByteArray& member, bool structured, QByteArray* expected)
    {
        const int eq = member.indexOf('=');
        if (eq <= 0)
            return nullptr;
        const QByteArray key = member.left(eq).trimmed().toLower();
        QByteArray value = member.mid(eq + 1).trimmed();
        if (structured) {
            // A byte sequence between colons, perhaps followed by parameters.
            const int close = value.indexOf(':', 1);
            if (!value.startsWith(':') || close < 0)
                return nullptr;
            value = value.mid(1, close - 1);
        } else if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        for (const Algorithm& a : kAlgorithms) {
            if (key != a.name || (structured && !a.structured))
                continue;
            *expected = decode(value);
            return expected->size() == a.length ? &a : nullptr;
        }
        return nullptr;
    }
} // namespace

QList<DeclaredDigest> declaredDigests(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    // Each field may come in several lines; its members are read together.
    const char* const fields[] = { "Repr-Digest", "Content-Digest", "Digest" };
    QList<DeclaredDigest> out;
    for (const char* field : fields) {
        const bool structured = qstrcmp(field, "Digest") != 0;
        QByteArray spelt;
        const Algorithm* best = nullptr;
        // Every value the field gives for its strongest algorithm: lines
        // that disagree cannot all be right, and the body must match each.
        QList<QByteArray> bestValues;
        for (const auto& h : headers) {
            if (h.first.compare(field, Qt::CaseInsensitive) != 0)
                continue;
            spelt = h.first;
            for (const QByteArray& member : h.second.split(',')) {
                QByteArray expected;
                const Algorithm* a = readMember(member, structured, &expected);
                if (!a || (best && a > best))
                    continue;
                if (a != best)
                    bestValues.clear();
                best = a;
                if (!bestValues.contains(expected))
                    bestValues << expected;
            }
        }
        if (!best)
            continue;
        for (const QByteArray& value : bestValues) {
            DeclaredDigest d;
            d.field = spelt;
            d.algorithm = best->name;
            d.hash = best->hash;
            d.expected = value;
            d.ofContent = qstrcmp(field, "Content-Digest") == 0;
            out << d;
        }
    }
    return out;
}

// One running hash: libcrypto's when the program was built with it (it uses
// the processor's SHA instructions), Qt's otherwise.
class BodyDigests::Hasher {
public:
    explicit Hasher(QCryptographicHash::Algorithm a)
        : algorithm(a)
    {
#ifdef TENAXO_HAVE_LIBCRYPTO
        const EVP_MD* md = a == QCryptographicHash::Sha512 ? EVP_sha512()
            : a == QCryptographicHash::Sha256              ? EVP_sha256()
            : a == QCryptographicHash::Sha1                ? EVP_sha1()
                                                           : EVP_md5();
        ctx_ = EVP_MD_CTX_new();
        if (ctx_ && EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
            EVP_MD_CTX_free(ctx_);
            ctx_ = nullptr;
        }
        if (!ctx_)
            qt_ = std::make_unique<QCryptographicHash>(a);
#else
        qt_ = std::make_unique<QCryptographicHash>(a);
#endif
    }
    ~Hasher()
    {
#ifdef TENAXO_HAVE_LIBCRYPTO
        EVP_MD_CTX_free(ctx_);
#endif
    }
    void add(const char* data, qsizetype len)
    {
#ifdef TENAXO_HAVE_LIBCRYPTO
        if (ctx_) {
            EVP_DigestUpdate(ctx_, data, size_t(len));
            return;
        }
#endif
        qt_->addData(QByteArrayView(data, len));
    }
    // The hash of everything added; asked once, at the end.
    QByteArray result()
    {
        if (done_)
            return result_;
        done_ = true;
#ifdef TENAXO_HAVE_LIBCRYPTO
        if (ctx_) {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            if (EVP_DigestFinal_ex(ctx_, out, &n) == 1)
                result_ = QByteArray(reinterpret_cast<const char*>(out), qsizetype(n));
            return result_;
        }
#endif
        result_ = qt_->result();
        return result_;
    }

    const QCryptographicHash::Algorithm algorithm;

private:
#ifdef TENAXO_HAVE_LIBCRYPTO
    EVP_MD_CTX* ctx_ = nullptr;
#endif
    std::unique_ptr<QCryptographicHash> qt_;
    bool done_ = false;
    QByteArray result_;
};

BodyDigests::BodyDigests() = default;
BodyDigests::~BodyDigests() = default;

void BodyDigests::declare(const QList<DeclaredDigest>& digests)
{
    declared_ = digests;
    hashes_.clear();
    mismatch_.clear();
    for (const DeclaredDigest& d : declared_) {
        bool have = false;
        for (const auto& h : hashes_)
            have = have || h->algorithm == d.hash;
        if (!have)
            hashes_.push_back(std::make_unique<Hasher>(d.hash));
    }
}

void BodyDigests::add(const char* data, qsizetype len)
{
    for (const auto& h : hashes_)
        h->add(data, len);
}

bool BodyDigests::matches(bool isPart, const std::function<QByteArray(qint64)>& readWhole) const
{
    mismatch_.clear();
    for (const DeclaredDigest& d : declared_) {
        QByteArray got;
        for (const auto& h : hashes_)
            if (h->algorithm == d.hash)
                got = h->result();
        if (got == d.expected)
            continue;
        if (isPart && !d.ofContent && readWhole) {
            // A representation digest in a part names the whole file: when
            // the file holds the data before this part, that is checked too.
            Hasher whole(d.hash);
            qint64 at = 0;
            for (QByteArray chunk; !(chunk = readWhole(at)).isEmpty(); at += chunk.size())
                whole.add(chunk.constData(), chunk.size());
            if (whole.result() == d.expected)
                continue;
        }
        mismatch_ = d.field + ' ' + d.algorithm;
        return false;
    }
    return true;
}

} // namespace tnx::http
