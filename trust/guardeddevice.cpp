// Wrapping and unwrapping the device URI of a guarded queue.
#include "guardeddevice.h"

namespace GuardedDevice {

const char Scheme[] = "sheetseal";

bool isGuarded(const QByteArray& uri)
{
    return schemeOf(uri) == Scheme;
}

QByteArray wrap(const QByteArray& uri)
{
    return QByteArray(Scheme) + ':' + uri;
}

QByteArray unwrap(const QByteArray& uri)
{
    return isGuarded(uri) ? uri.mid(int(sizeof Scheme)) : QByteArray();
}

QByteArray schemeOf(const QByteArray& uri)
{
    const int colon = uri.indexOf(':');
    // Covers no colon (-1) and a leading one (0), so scheme[0] below exists.
    if (colon < 1)
        return {};
    const QByteArray scheme = uri.left(colon);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme[0]))
        return {};
    for (const char c : scheme) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return scheme;
}

}  // namespace GuardedDevice
