// SHA-256 and HMAC-SHA-256 over Nettle.
#include "digest.h"

#include <nettle/memops.h>

namespace {

// Nettle takes its input as uint8_t pointers, while callers hold char or unsigned char data.
const uint8_t* bytes(const void* data)
{
    return static_cast<const uint8_t*>(data);
}

}  // namespace

Sha256::Sha256()
{
    sha256_init(&m_context);
}

void Sha256::add(const void* data, size_t size)
{
    sha256_update(&m_context, size, bytes(data));
}

Sha256Digest Sha256::result()
{
    Sha256Digest digest;
    // Nettle reinitialises the context after writing the digest, which is what lets the object be
    // used again.
    sha256_digest(&m_context, digest.size(), digest.data());
    return digest;
}

Sha256Digest sha256(const void* data, size_t size)
{
    Sha256 hash;
    hash.add(data, size);
    return hash.result();
}

HmacSha256::HmacSha256(const void* key, size_t size)
{
    hmac_sha256_set_key(&m_context, size, bytes(key));
}

void HmacSha256::add(const void* data, size_t size)
{
    hmac_sha256_update(&m_context, size, bytes(data));
}

Sha256Digest HmacSha256::result()
{
    Sha256Digest digest;
    hmac_sha256_digest(&m_context, digest.size(), digest.data());
    return digest;
}

bool sameSecret(const void* a, const void* b, size_t size)
{
    // memeql_sec gives nonzero for equal, the reverse of memcmp; both buffers must hold size
    // bytes, so lengths are settled beforehand.
    return memeql_sec(a, b, size) != 0;
}
