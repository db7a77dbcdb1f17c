// The digest wrapper against published vectors: SHA-256 from FIPS 180-2's
// examples, HMAC-SHA-256 from RFC 4231; fed whole, byte by byte, and (the
// keyed hash) again from a copy of the keyed state, as the sheet codes and
// the journal's chain use it.
#include <gtest/gtest.h>

#include "digest.h"

#include <string>

namespace {

std::string hex(const Sha256Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

const struct {
    std::string message;
    const char* digest;
} Sha256Cases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectors)
{
    for (const auto& c : Sha256Cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(hex(sha256(c.message.data(), c.message.size())), c.digest);
        Sha256 pieces;
        for (const char byte : c.message)
            pieces.add(&byte, 1);
        EXPECT_EQ(hex(pieces.result()), c.digest);
        // result() starts a new message.
        pieces.add("abc", 3);
        EXPECT_EQ(hex(pieces.result()), Sha256Cases[1].digest);
    }
}

const struct {
    const char* name;
    std::string key;
    std::string message;
    const char* mac;
} HmacCases[] = {
    {"RFC 4231 case 1", std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"RFC 4231 case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    // A key longer than the block is hashed first.
    {"RFC 4231 case 6", std::string(131, '\xaa'),
     "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"RFC 4231 case 7", std::string(131, '\xaa'),
     "This is a test using a larger than block-size key and a larger than block-size data. The "
     "key needs to be hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

TEST(HmacSha256, PublishedVectors)
{
    for (const auto& c : HmacCases) {
        SCOPED_TRACE(c.name);
        const HmacSha256 keyed(c.key.data(), c.key.size());
        // Twice from a copy of the keyed state, then twice from one object.
        HmacSha256 reused = keyed;
        for (int round = 0; round < 2; ++round) {
            HmacSha256 copy = keyed;
            copy.add(c.message.data(), c.message.size());
            EXPECT_EQ(hex(copy.result()), c.mac);
            for (const char byte : c.message)
                reused.add(&byte, 1);
            EXPECT_EQ(hex(reused.result()), c.mac);
        }
    }
}

TEST(SameSecret, ComparesEveryByte)
{
    const char a[] = "0123456789abcdef";
    for (size_t at = 0; at < sizeof a - 1; ++at) {
        char b[sizeof a];
        std::copy(a, a + sizeof a, b);
        EXPECT_TRUE(sameSecret(a, b, sizeof a - 1));
        b[at] ^= 1;
        EXPECT_FALSE(sameSecret(a, b, sizeof a - 1)) << at;
    }
    EXPECT_TRUE(sameSecret(a, "x", 0));
}

}  // namespace
