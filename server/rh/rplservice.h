// RplService: a replica's way to its master (QXTARGET) for one request
// handler: at most one connection, made on first use and dropped when it
// breaks, announcing itself as a replica and, in mode 1, with the protocol
// variables of the handler's client. Forward relays one client command to
// the master and every message of the conversation back and forth until
// the master releases it. Owns its connection; borrows the handler and
// the listening service. One thread.

#ifndef QX_SERVER_RH_RPLSERVICE_H
#define QX_SERVER_RH_RPLSERVICE_H

#include "rpc/rpcservice.h"

class Error;
class Rh;
class RhService;
class Rpc;
class StrDict;

class RplService : public RpcService {
 public:
  // mode 0: the server's own requests; 1: forwarding a client's command.
  RplService(Rh* rh, RhService* listening, int mode);
  ~RplService() override;

  int Mode() const { return mode; }
  // Connects when not connected; drops a connection found broken (its
  // error into e) so that the next call connects afresh.
  void Connect(Error* e);
  // vars null: the handler's current message, arguments and variables
  // up to "func". Otherwise vars' variables up to its "func", whose value
  // names the function.
  void Forward(StrDict* vars, Error* e);

  Rpc* GetRpl() { return rpl; }

 private:
  Rh* rh;
  RhService* listening;
  int mode;
  Rpc* rpl;
};

#endif
