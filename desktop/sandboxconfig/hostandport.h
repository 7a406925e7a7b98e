// Splitting a server address into host and port for the wizard's fields,
// and telling two addresses of one server.

#ifndef QX_DESKTOP_SANDBOXCONFIG_HOSTANDPORT_H
#define QX_DESKTOP_SANDBOXCONFIG_HOSTANDPORT_H

#include <QString>
#include <QStringList>

// [host, port] split at the last colon followed only by digits (other
// colons stay with the host, as in "ssl:central"); a bare number is a port
// on "localhost". The port is written anew, without leading zeros. Empty
// when the address is neither.
QStringList toHostAndPort(const QString& address);

// Whether the host (a transport prefix such as "tcp:" allowed) names this
// machine: "localhost", a loopback address or the machine's name.
bool NamesThisMachine(QString host);
// Whether two addresses name one server: the same port, and the same host
// (case aside) or each a name of this machine; a transport prefix aside.
bool SameServerAddress(const QString& one, const QString& other);

#endif
