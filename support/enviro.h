// Enviro: the value of a configuration variable, from the configuration file
// found from a directory upwards, the process environment or the user and
// system preferences, cached per object on first lookup. Also stores
// variables in the preferences and formats them for listing (secrets
// masked). Each object owns its cache; one thread at a time per object. The
// process-wide `enviro` exists from start-up to exit.

#ifndef QX_SUPPORT_ENVIRO_H
#define QX_SUPPORT_ENVIRO_H

#include "support/strbuf.h"

class Error;
class EnviroTable;

struct EnviroItem {
  StrBuf var;    // the name as asked
  StrBuf value;
  int type;      // Enviro::ItemType
};

class Enviro {
 public:
  enum ItemType {
    ItemNew = 0,          // not looked up yet
    ItemUnset = 1,        // looked up, found nowhere
    ItemUpdated = 2,      // set in this process by Update
    ItemEnvironment = 3,  // process environment
    ItemConfigFile = 4,   // configuration file
    ItemService = 5,      // service settings (none on this platform)
    ItemUserPrefs = 6,    // user preferences
    ItemSystemPrefs = 7   // system preferences
  };

  // Number of known variables; the index into them is part of the
  // interface (GetVarName, GetVarValue, FormatVariable, HasVariable).
  static const int NumKnown = 47;

  // Identifies this system's settings in the preferences stores.
  static const char prefsDomain[];

  Enviro();
  ~Enviro();
  Enviro(const Enviro&) = delete;
  Enviro& operator=(const Enviro&) = delete;

  // Lookup.
  EnviroItem* GetItem(const char* var);
  // The value, or null when it is empty or unset.
  char* Get(const char* var);
  int GetType(const char* var);
  // True when the value came from settings stored by Set.
  bool FromRegistry(const char* var);
  // Caches a value for this process without touching any store.
  void Update(const char* var, const char* value);
  // Drops the cache; later lookups read the sources again.
  void Reload();

  // Loads the configuration file that applies to a directory.
  void Config(const StrPtr& cwd);
  // Reports names that are neither variables nor tunables when checkSyntax.
  void LoadConfig(const StrPtr& cwd, int checkSyntax = 1);
  // The loaded file's path, "noconfig" when none was loaded.
  const StrPtr& GetConfig();

  static bool IsKnown(const char* var);
  static bool HasVariable(int i);
  static void GetVarName(int i, StrBuf& sb);
  void GetVarValue(int i, StrBuf& sb);

  // Storing into the preferences of this object's scope.
  void Set(const char* var, const char* value, Error* e);
  // Set of each name's current value; vars ends with a null entry.
  void Save(const char* const* vars, Error* e);

  // Listing: "name=value" and where the value came from.
  void Format(const char* var, StrBuf* sb);
  void Print(const char* var);
  void List();
  bool FormatVariable(int i, StrBuf* sb);

  // Makes this object read and write the system preferences and records the
  // process's server name.
  void BeServer(const StrPtr* name = nullptr);
  static const StrPtr* GetCachedServerName();
  const char* ServiceName();

  void SetCharSet(int) {}
  int GetCharSet() { return 0; }
  void OsServer() {}

 private:
  // Reads the sources for an item that is ItemNew.
  void Lookup(EnviroItem* item);
  // Whether a configuration file may be read (owned by us, not writable by
  // others); warns and refuses otherwise.
  bool TrustConfigFile(int fd, const StrPtr& path);

  EnviroTable* table;
  StrBuf configFile;
  StrBuf serviceName;
  int prefScope;

  static StrPtr* sServiceNameStrP;
};

extern Enviro enviro;

#endif
