#pragma once

#include <QByteArray>

// Four lowercase hexadecimal digits at o; returns the position after them.
inline char* putHex4(char* o, uint value)
{
    static const char digits[] = "0123456789abcdef";
    *o++ = digits[(value >> 12) & 0xF];
    *o++ = digits[(value >> 8) & 0xF];
    *o++ = digits[(value >> 4) & 0xF];
    *o++ = digits[value & 0xF];
    return o;
}

inline void appendHex4(QByteArray& out, uint value)
{
    char digits[4];
    putHex4(digits, value);
    out.append(digits, 4);
}
