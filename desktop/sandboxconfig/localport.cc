/*
 * Tests a port by really listening on it, with one Error gathering what creating the endpoint and
 * listening report.
 */
#include "desktop/sandboxconfig/localport.h"

#include <memory>
#include <string>

#include "net/netendpoint.h"
#include "support/error.h"

bool BrokerCouldListen(int port) {
  // Port 0 would let the system pick any free port, proving nothing.
  if (port <= 0 || port > 65535) return false;
  const std::string address = "localhost:" + std::to_string(port);
  Error e;
  std::unique_ptr<NetEndPoint> endPoint(NetEndPoint::Create(address.c_str(), &e));
  if (!endPoint || e.Test()) return false;
  endPoint->Listen(&e);
  endPoint->Unlisten();
  return !e.Test();
}
