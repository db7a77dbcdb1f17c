// The device URI of a guarded queue: "sheetseal:" and the URI of the device
// it wraps. CUPS then runs our guard backend, which runs the wrapped device's
// own backend only for jobs our filter marked. sheetseal-enable-queue wraps
// and unwraps; the filter proves its runs only to a guarded device.
#pragma once

#include <QByteArray>

namespace GuardedDevice {

// "sheetseal": the guard backend's name and scheme.
extern const char Scheme[];

bool isGuarded(const QByteArray& uri);
QByteArray wrap(const QByteArray& uri);
// The wrapped URI; empty when uri is not a guarded one.
QByteArray unwrap(const QByteArray& uri);
// A URI's scheme (a letter, then letters, digits, "+", "-", "."), the name
// of its backend; empty when it has none.
QByteArray schemeOf(const QByteArray& uri);

}  // namespace GuardedDevice
