// NetDiscovery: service announcement on this machine, in place of a
// multicast discovery daemon. One record file per registered name in a
// private per-user folder; a record lives while its registration object
// and its process do. Calls are synchronous; results use the discovery
// error codes below. A registration object serves one thread.

#ifndef QX_NET_NETDISCOVERY_H
#define QX_NET_NETDISCOVERY_H

#include "support/strbuf.h"

class StrArray;

namespace NetDiscovery {

// Error codes as the discovery interface reports them.
enum Code {
  kNoError = 0,
  kUnknown = -65537,
  kNoSuchName = -65538,
  kBadParam = -65540,
  kNameConflict = -65548,
};

// Longest service name or type, as for a DNS label.
const int kMaxName = 63;

struct Found {
  StrBuf host;
  int port = 0;
  StrBuf txt;  // TXT record bytes: length-prefixed "key=value" strings
};

// The folder records live in: $XDG_RUNTIME_DIR/qx-discovery, or
// <tmpdir>/qx-discovery-<uid> when that is unset.
void RegistryDir(StrBuf& out);

// Lists the live names registered under a type, sorted bytewise.
int Browse(const char* type, StrArray& names);

// Looks up a live registration of name under type.
int Resolve(const char* type, const char* name, Found* out);

// A registration; its record is removed when this is destroyed.
class Registration {
 public:
  Registration() = default;
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  int Register(const char* type, const char* name, const char* host,
               int port, const StrPtr& txt);
  void Release();

 private:
  StrBuf file;  // record file name, empty when not registered
  int ownerPid = 0;
};

// TXT record helpers.
int TxtSet(StrBuf& txt, const char* key, const char* value);
// 1 and the value when key is present (value empty for a bare key).
int TxtGet(const StrPtr& txt, const char* key, StrBuf* value);

}  // namespace NetDiscovery

#endif
