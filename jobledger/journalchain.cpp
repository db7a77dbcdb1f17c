// Record digests, chain links and copy seals.
#include "journalchain.h"

#include <algorithm>
#include <cstring>

// Lays out the exact bytes behind digests, links, seals and heads, and hashes them. recordDigest()
// reduces a record to 32 bytes, which link() and seal() take as content; a link then enters the
// next link and the head. Field order, widths and labels are part of what is stored: change one
// and values already kept no longer match.
const char ChainColumnList[] = "source, source_id, seq, previous_id, previous_link, link";

namespace {

const char DigestLabel[] = "jobledger record 1";
const char LinkLabel[] = "jobledger chain 1";
const char SealLabel[] = "jobledger copy 1";
const char IdentityLabel[] = "jobledger identity 1";
const char HeadLabel[] = "jobledger head 1";

// Highest byte first, whatever the machine's own order: 258 in four bytes gives 0, 0, 1, 2.
// Digests made on different machines therefore agree.
void putNumber(unsigned char* out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<unsigned char>(value);
}

template <typename Hash>
void addNumber(Hash& hash, qint64 value)
{
    unsigned char bytes[8];
    putNumber(bytes, quint64(value), 8);
    hash.add(bytes, sizeof bytes);
}

// The length in front keeps neighbouring fields apart: "ab" then "c" and "a" then "bc" would
// otherwise hash alike.
template <typename Hash>
void addBytes(Hash& hash, const char* data, int size)
{
    unsigned char length[4];
    putNumber(length, quint32(size), 4);
    hash.add(length, sizeof length);
    hash.add(data, size_t(size));
}

} // namespace

ChainDigest storedDigest(const char* data, int size)
{
    ChainDigest digest{};
    // A negative size copies nothing and a longer value is cut, so the copy never runs past
    // digest.
    std::memcpy(digest.data(), data, std::min(size_t(std::max(size, 0)), digest.size()));
    return digest;
}

ChainDigest identityDigest(const QByteArray& identity)
{
    Sha256 context;
    context.add(IdentityLabel, sizeof IdentityLabel - 1);
    addBytes(context, identity.constData(), identity.size());
    return context.result();
}

ChainDigest recordDigest(const std::array<StoredValue, JournalColumns.size()>& columns)
{
    Sha256 context;
    context.add(DigestLabel, sizeof DigestLabel - 1);
    for (size_t i = 0; i < columns.size(); ++i) {
        const StoredValue& value = columns[i];
        // The tag separates values that could look alike: NULL is N alone, an empty text is T and
        // four zero bytes.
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
        context.add(&tag, 1);
        if (tag == 'I') {
            addNumber(context, value.integer);
        } else if (tag == 'R') {
            // The bit pattern is hashed as it stands, with no rounding through decimal text.
            qint64 bits = 0;
            std::memcpy(&bits, &value.real, sizeof bits);
            addNumber(context, bits);
        } else if (tag != 'N') {
            addBytes(context, value.data, value.size);
        }
    }
    return context.result();
}

ChainKey::ChainKey(const QByteArray& key) : m_keyed(key.constData(), size_t(key.size()))
{
}

ChainDigest ChainKey::link(qint64 seq, qint64 previousId, const ChainDigest& previousLink, qint64 id,
                           const ChainDigest& content) const
{
    // Works on a copy, so m_keyed stays at its state just after the key and serves the next call.
    HmacSha256 context = m_keyed;
    context.add(LinkLabel, sizeof LinkLabel - 1);
    addNumber(context, seq);
    addNumber(context, previousId);
    context.add(previousLink.data(), previousLink.size());
    addNumber(context, id);
    context.add(content.data(), content.size());
    return context.result();
}

ChainDigest ChainKey::seal(const QByteArray& source, qint64 sourceId, qint64 recordId,
                           const ChainDigest& content) const
{
    HmacSha256 context = m_keyed;
    context.add(SealLabel, sizeof SealLabel - 1);
    addNumber(context, recordId);
    addNumber(context, sourceId);
    // source varies in length and needs its length in front; content has a fixed size and goes in
    // bare.
    addBytes(context, source.constData(), source.size());
    context.add(content.data(), content.size());
    return context.result();
}

ChainDigest ChainKey::head(const QByteArray& identity, qint64 seq, qint64 recordId, const ChainDigest& link,
                           qint64 made) const
{
    HmacSha256 context = m_keyed;
    context.add(HeadLabel, sizeof HeadLabel - 1);
    addBytes(context, identity.constData(), identity.size());
    addNumber(context, seq);
    addNumber(context, recordId);
    context.add(link.data(), link.size());
    // The time is signed as well, so a head whose time is changed no longer matches its signature.
    addNumber(context, made);
    return context.result();
}

bool ChainKey::same(const ChainDigest& a, const ChainDigest& b)
{
    // Both digests have one fixed-size type, so the length of a serves for b.
    return sameSecret(a.data(), b.data(), a.size());
}
