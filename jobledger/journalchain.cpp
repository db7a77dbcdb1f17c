// Record digests, chain links and copy seals.
#include "journalchain.h"

#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

const char ChainColumnList[] = "source, source_id, seq, previous_id, previous_link, link";

namespace {

const char DigestLabel[] = "jobledger record 1";
const char LinkLabel[] = "jobledger chain 1";
const char SealLabel[] = "jobledger copy 1";
const char IdentityLabel[] = "jobledger identity 1";
const char HeadLabel[] = "jobledger head 1";

void putNumber(unsigned char* out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<unsigned char>(value);
}

template <typename Context, typename Update>
void addNumber(Context* context, Update update, qint64 value)
{
    unsigned char bytes[8];
    putNumber(bytes, quint64(value), 8);
    update(context, sizeof bytes, bytes);
}

template <typename Context, typename Update>
void addBytes(Context* context, Update update, const char* data, int size)
{
    unsigned char length[4];
    putNumber(length, quint32(size), 4);
    update(context, sizeof length, length);
    update(context, size_t(size), reinterpret_cast<const unsigned char*>(data));
}

} // namespace

ChainDigest storedDigest(const char* data, int size)
{
    ChainDigest digest{};
    std::memcpy(digest.data(), data, std::min(size_t(std::max(size, 0)), digest.size()));
    return digest;
}

ChainDigest identityDigest(const QByteArray& identity)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, sizeof IdentityLabel - 1, reinterpret_cast<const unsigned char*>(IdentityLabel));
    addBytes(&context, sha256_update, identity.constData(), identity.size());
    ChainDigest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

ChainDigest recordDigest(const std::array<StoredValue, JournalColumns.size()>& columns)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, sizeof DigestLabel - 1, reinterpret_cast<const unsigned char*>(DigestLabel));
    for (size_t i = 0; i < columns.size(); ++i) {
        const StoredValue& value = columns[i];
        unsigned char tag = 'N';
        switch (value.type) {
        case StoredType::Null:
            break;
        case StoredType::Integer:
            tag = 'I';
            break;
        case StoredType::Real:
            tag = 'R';
            break;
        case StoredType::Text:
            // The file keeps extra as bytes, the server as JSON text: the
            // same content either way, so copies keep their links.
            tag = JournalColumns[i].kind == ColumnKind::Extra ? 'B' : 'T';
            break;
        case StoredType::Blob:
            tag = 'B';
            break;
        }
        sha256_update(&context, 1, &tag);
        if (tag == 'I') {
            addNumber(&context, sha256_update, value.integer);
        } else if (tag == 'R') {
            qint64 bits = 0;
            std::memcpy(&bits, &value.real, sizeof bits);
            addNumber(&context, sha256_update, bits);
        } else if (tag != 'N') {
            addBytes(&context, sha256_update, value.data, value.size);
        }
    }
    ChainDigest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

ChainKey::ChainKey(const QByteArray& key)
{
    hmac_sha256_set_key(&m_keyed, size_t(key.size()), reinterpret_cast<const unsigned char*>(key.constData()));
}

ChainDigest ChainKey::link(qint64 seq, qint64 previousId, const ChainDigest& previousLink, qint64 id,
                           const ChainDigest& content) const
{
    hmac_sha256_ctx context = m_keyed;
    hmac_sha256_update(&context, sizeof LinkLabel - 1, reinterpret_cast<const unsigned char*>(LinkLabel));
    addNumber(&context, hmac_sha256_update, seq);
    addNumber(&context, hmac_sha256_update, previousId);
    hmac_sha256_update(&context, previousLink.size(), previousLink.data());
    addNumber(&context, hmac_sha256_update, id);
    hmac_sha256_update(&context, content.size(), content.data());
    ChainDigest link;
    hmac_sha256_digest(&context, link.size(), link.data());
    return link;
}

ChainDigest ChainKey::seal(const QByteArray& source, qint64 sourceId, qint64 recordId,
                           const ChainDigest& content) const
{
    hmac_sha256_ctx context = m_keyed;
    hmac_sha256_update(&context, sizeof SealLabel - 1, reinterpret_cast<const unsigned char*>(SealLabel));
    addNumber(&context, hmac_sha256_update, recordId);
    addNumber(&context, hmac_sha256_update, sourceId);
    addBytes(&context, hmac_sha256_update, source.constData(), source.size());
    hmac_sha256_update(&context, content.size(), content.data());
    ChainDigest seal;
    hmac_sha256_digest(&context, seal.size(), seal.data());
    return seal;
}

ChainDigest ChainKey::head(const QByteArray& identity, qint64 seq, qint64 recordId, const ChainDigest& link,
                           qint64 made) const
{
    hmac_sha256_ctx context = m_keyed;
    hmac_sha256_update(&context, sizeof HeadLabel - 1, reinterpret_cast<const unsigned char*>(HeadLabel));
    addBytes(&context, hmac_sha256_update, identity.constData(), identity.size());
    addNumber(&context, hmac_sha256_update, seq);
    addNumber(&context, hmac_sha256_update, recordId);
    hmac_sha256_update(&context, link.size(), link.data());
    addNumber(&context, hmac_sha256_update, made);
    ChainDigest mac;
    hmac_sha256_digest(&context, mac.size(), mac.data());
    return mac;
}

bool ChainKey::same(const ChainDigest& a, const ChainDigest& b)
{
    return memeql_sec(a.data(), b.data(), a.size()) != 0;
}
