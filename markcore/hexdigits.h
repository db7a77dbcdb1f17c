// Lowercase hexadecimal digits written straight into a buffer: the marks'
// texts and codes are written this way on every page.
#pragma once

#include <QByteArray>

#include <cstring>

// The two digits of every byte, so that a byte is written in one step.
struct HexPairs {
    char digits[256][2];
};

constexpr HexPairs makeHexPairs()
{
    HexPairs pairs{};
    const char digits[] = "0123456789abcdef";
    for (int byte = 0; byte < 256; ++byte) {
        pairs.digits[byte][0] = digits[byte >> 4];
        pairs.digits[byte][1] = digits[byte & 15];
    }
    return pairs;
}

inline constexpr HexPairs hexPairs = makeHexPairs();

// Two lowercase hexadecimal digits of the low byte of value at o; returns
// the position after them.
inline char* putHex2(char* o, uint value)
{
    memcpy(o, hexPairs.digits[value & 0xff], 2);
    return o + 2;
}

// Four lowercase hexadecimal digits at o; returns the position after them.
inline char* putHex4(char* o, uint value)
{
    return putHex2(putHex2(o, value >> 8), value);
}

inline void appendHex4(QByteArray& out, uint value)
{
    char digits[4];
    putHex4(digits, value);
    out.append(digits, 4);
}

// The value of a hexadecimal digit (either case), or -1.
inline int hexDigitValue(uint c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}
