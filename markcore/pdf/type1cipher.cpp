// Encryption and decryption of Type 1 font program sections.
#include "type1cipher.h"

namespace {

constexpr unsigned C1 = 52845;
constexpr unsigned C2 = 22719;

// The next key depends on the cipher byte, never the plain one, so both directions step through
// the same keys. Unsigned arithmetic may wrap; the mask keeps the low 16 bits.
unsigned nextKey(unsigned cipher, unsigned key)
{
    return ((cipher + key) * C1 + C2) & 0xffffu;
}

}  // namespace

QByteArray type1Decrypt(const char* data, int size, unsigned short key)
{
    QByteArray plain(size, Qt::Uninitialized);
    char* out = plain.data();
    unsigned r = key;
    for (int i = 0; i < size; ++i) {
        // Through unsigned char, since a negative char would spoil the key's arithmetic.
        const unsigned c = static_cast<unsigned char>(data[i]);
        out[i] = char(c ^ (r >> 8));
        r = nextKey(c, r);
    }
    return plain;
}

QByteArray type1Encrypt(const QByteArray& plain, unsigned short key)
{
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    unsigned r = key;
    for (int i = 0; i < plain.size(); ++i) {
        const unsigned c = (static_cast<unsigned char>(plain[i]) ^ (r >> 8)) & 0xffu;
        cipher[i] = char(c);
        r = nextKey(c, r);
    }
    return cipher;
}
