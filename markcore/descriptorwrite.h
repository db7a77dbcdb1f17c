#pragma once

#include <QByteArray>

// Writes all of data to a descriptor, going on after short writes and
// interrupted calls; false when the descriptor refuses it.
bool writeAll(int fd, const QByteArray& data);
