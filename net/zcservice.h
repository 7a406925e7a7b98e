// ZCService: announces a server under a name, lists the names announced
// for a service type and turns a name into host, port and details, over
// the discovery layer in net/netdiscovery.h. Owns its browse lists and
// registration; a registration stays announced until Cleanup or
// destruction. An object serves one thread.

#ifndef QX_NET_ZCSERVICE_H
#define QX_NET_ZCSERVICE_H

#include "support/strarray.h"
#include "support/strbuf.h"

class Error;

bool LoadZeroConf();
void UnloadZeroConf();
bool IsZeroConfAvailable();

enum ZCGetDataItem {
  ZC_DESCRIPTION = 0,
  ZC_HOSTNAME = 1,
  ZC_SERVICENAME = 2,
  ZC_PORT = 3,
  ZC_TARGET = 4,
  ZC_VERSION = 5,
  ZC_UNICODE = 6,
};

// Parallel lists, one entry per service found.
struct ZCBrowse {
  StrArray names, ports, hosts, descriptions, versions, unicodes, targets;
};

struct ZCHandles;

class ZCService {
 public:
  static const char* const kServiceType;  // "_qx._tcp"

  static ZCService* CreateForRegistration(const char* name, const char* type,
                                          unsigned int port, Error* e,
                                          int interfaceIndex = 0);
  static ZCService* CreateForBrowse(const char* type, Error* e);
  static ZCService* CreateForResolution(const char* name, const char* type);

  ~ZCService();
  ZCService(const ZCService&) = delete;
  ZCService& operator=(const ZCService&) = delete;

  // Sets a TXT key; a null value sets the bare key. Returns a discovery
  // error code: entries over 255 bytes are refused.
  int AddTXTRecord(const char* key, const char* value);

  void Register(Error* e);
  void Browse(Error* e);
  int Resolve();

  int BrowseCount() const;
  const char* BrowseGetData(ZCGetDataItem item, int index) const;
  void BrowseOutput() const;
  void BrowseOutput(StrBuf& out) const;

  static void Validate(const char* name, Error* e);

  void Cleanup();

  const StrPtr& GetHost() const { return host; }
  const StrPtr& GetName() const { return serviceName; }
  const StrPtr& GetType() const { return serviceType; }
  const StrPtr& GetDescription() const { return description; }
  const StrPtr& GetVersion() const { return version; }
  const StrPtr& GetTarget() const { return target; }
  int GetPort() const { return port; }
  int GetUnicode() const { return unicode; }
  int GetError() const { return error; }

 private:
  ZCService();

  ZCBrowse* browse = nullptr;
  StrBuf serviceType;
  StrBuf host;
  StrBuf serviceName;
  StrBuf description, version, target;
  int port = 0;
  int unicode = 0;
  int error = 0;
  int done = 0;
  int interfaceIndex = 0;
  ZCHandles* handles = nullptr;
};

#endif
