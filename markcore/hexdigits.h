#pragma once

#include <QByteArray>

// Two lowercase hexadecimal digits of a byte at o; returns the position
// after them.
inline char* putHex2(char* o, uint value)
{
    static const char digits[] = "0123456789abcdef";
    *o++ = digits[(value >> 4) & 0xF];
    *o++ = digits[value & 0xF];
    return o;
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
