// Whether a sandbox's broker could listen on a port of this machine: the
// listen it makes there ("localhost:N", through the network library the
// broker uses), made and given up at once. A port another program holds
// without listening (a connection of its own, one that has just ended)
// refuses it as it refuses the broker. Any thread; nothing is kept.

#ifndef QX_DESKTOP_SANDBOXCONFIG_LOCALPORT_H
#define QX_DESKTOP_SANDBOXCONFIG_LOCALPORT_H

bool BrokerCouldListen(int port);

#endif
