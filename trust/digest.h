// SHA-256, HMAC-SHA-256 and the comparison of secrets: the one place the
// suite calls its cryptographic library (Nettle). Sheet codes, job proofs,
// the journal's chain links and the hash of a job's output all go through
// here, so each has the same implementation and the same speed.
#pragma once

#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <array>
#include <cstddef>

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 of a message fed in pieces.
class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t size);
    // The digest of everything added; the object starts a new message.
    Sha256Digest result();

private:
    sha256_ctx m_context;
};

Sha256Digest sha256(const void* data, size_t size);

// HMAC-SHA-256 under one key. The keyed state is computed once: a copy
// starts a message under the same key without hashing the key again, and
// result() leaves the object ready for the next message.
class HmacSha256 {
public:
    HmacSha256(const void* key, size_t size);
    void add(const void* data, size_t size);
    Sha256Digest result();

private:
    hmac_sha256_ctx m_context;
};

// Whether a and b hold the same size bytes, in a time that does not depend
// on where they differ: for checking a keyed hash against a given one.
bool sameSecret(const void* a, const void* b, size_t size);
