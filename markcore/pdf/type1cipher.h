// The cipher of Type 1 font programs (Adobe's Type 1 font format, chapter
// 7): the eexec section and each charstring are encrypted with it, the two
// told apart by their keys.
#pragma once

#include <QByteArray>

constexpr unsigned short EexecKey = 55665;
constexpr unsigned short CharStringKey = 4330;

QByteArray type1Decrypt(const char* data, int size, unsigned short key);
QByteArray type1Encrypt(const QByteArray& plain, unsigned short key);
