// Splitting a server address into host and port for the wizard's fields.

#ifndef QX_DESKTOP_SANDBOXCONFIG_HOSTANDPORT_H
#define QX_DESKTOP_SANDBOXCONFIG_HOSTANDPORT_H

#include <QString>
#include <QStringList>

// [host, port] split at the last colon followed only by digits (other
// colons stay with the host, as in "ssl:central"); a bare number is a port
// on "localhost". The port is written anew, without leading zeros. Empty
// when the address is neither.
QStringList toHostAndPort(const QString& address);

#endif
