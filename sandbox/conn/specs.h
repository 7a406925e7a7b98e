// Spec lists of one server connection, for each spec type: the ids, whether one
// exists, one spec or all of them, each answer optionally remembered
// (mode 0 nothing, 1 which ids exist, 2 the fetched specs too) until the
// caller changes the mode, clears the cache or changes that spec through
// the list. Conn::Specs keeps one list per type word. One caller at a time.

#ifndef QX_SANDBOX_CONN_SPECS_H
#define QX_SANDBOX_CONN_SPECS_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/conn/connection.h"
#include "sandbox/pdict.h"
#include "sandbox/specinfo.h"

namespace Conn {

class SpecListAccess;
typedef std::shared_ptr<SpecListAccess> PSpecListAccess;

class SpecListAccess {
 public:
  SpecListAccess(const PConnection& conn, const std::string& type);

  const PConnection& Conn() const { return conn; }
  // Later reads and writes run on c; the cache stays.
  void SetConn(const PConnection& c) { conn = c; }
  API::SpecInfo Info() const { return info; }
  int CacheMode() const { return mode; }
  // A new mode empties the cache; the same mode keeps it.
  void SetCacheMode(int newMode);
  void ClearCache();
  void Forget(const std::string& id);

  // In the server's order; asked of the server every time.
  std::vector<std::string> IDList();
  bool Exists(const std::string& id);
  API::PDict One(const std::string& id);
  // The spec, or an empty one when there is none: a type whose existence is
  // probed with its own -o asks the server once for both.
  API::PDict OneIfExists(const std::string& id);
  API::PDict operator[](const std::string& id);
  VDict All(const std::string& reason);

  void Delete(const std::string& id, const std::string& option);
  // The dictionary as it stands.
  void Write(const API::PDict& spec, const std::string& option);
  // Laid over the server's current spec of its id.
  void WriteNamed(const API::PDict& spec, const std::string& option);

  // Writes the new spec now and, when armed, the previous one back at the end.
  class TempSpec {
   public:
    TempSpec(const PSpecListAccess& list, const API::PDict& newSpec, const API::PDict& previous,
             bool armed);
    ~TempSpec();
    TempSpec(const TempSpec&) = delete;
    TempSpec& operator=(const TempSpec&) = delete;

   private:
    PSpecListAccess list;
    API::PDict previous;
    bool armed;
  };

 private:
  bool Probe(const std::string& id);
  // The spec by its -o alone, existence judged from the answer; null when
  // there is none. Notes both in the caches the mode keeps.
  API::PDict FetchIfStored(const std::string& id);

  PConnection conn;
  std::string type;
  API::SpecInfo info;
  int mode;
  std::map<std::string, bool> exists;
  std::map<std::string, API::PDict> specs;
};

class Specs {
 public:
  Specs() = default;
  explicit Specs(const PConnection& conn) : conn(conn) {}

  const PConnection& Conn() const { return conn; }
  // Lists made before keep their connection.
  void SetConn(const PConnection& c) { conn = c; }
  PSpecListAccess Get(const std::string& type);
  PSpecListAccess Users() { return Get("user"); }
  PSpecListAccess Streams() { return Get("stream"); }
  PSpecListAccess Labels() { return Get("label"); }
  PSpecListAccess Depots() { return Get("depot"); }
  PSpecListAccess Clients() { return Get("client"); }
  PSpecListAccess Changes() { return Get("change"); }
  PSpecListAccess Branches() { return Get("branch"); }
  void ClearAll();

  // One record per configurable: "ServerName", "Name", "Value".
  VDict ShowAllServers();
  // The value of the configurable, or "".
  std::string ServiceUserName(const std::string& serverName, const std::string& name);

 private:
  PConnection conn;
  std::map<std::string, PSpecListAccess> lists;
};

typedef std::shared_ptr<Specs> PSpecs;

}  // namespace Conn

#endif
