/*
 * Answers variable lookups from a per-object cache whose entries are filled on first use. Lookup
 * tries the process environment, then the user preferences, then the system preferences, and the
 * first hit wins. LoadConfig and Update write straight into the cache, so their values outrank
 * those sources until Reload, or a Set of the same name, drops them. Set writes to a preferences
 * store and marks the cached entry for a new lookup. BeServer switches the store that Set writes
 * to.
 */
#include "support/enviro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "support/debug.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/msgsupp.h"
#include "support/pathsys.h"
#include "support/prefs.h"
#include "support/secrets.h"
#include "support/tunable.h"
#include "support/vararray.h"

Enviro enviro;

const char Enviro::prefsDomain[] = "org.qx.enviro";

// Null until BeServer is given a name; then it points at a buffer shared by the whole process.
StrPtr* Enviro::sServiceNameStrP = nullptr;

// Holds the cache entries as untyped pointers. FindItem allocates them and Reload deletes them
// before clearing the table.
class EnviroTable : public VarArray {
 public:
  EnviroItem* Item(int i) const { return static_cast<EnviroItem*>(Get(i)); }
};

namespace {

// The known variables, in the order their index gives.
const char* const kKnown[Enviro::NumKnown + 1] = {
    "QXAUDIT", "QXAUTH", "QXBROKEROPTIONS", "QXCHANGE", "QXCHARSET", "QXCLIENT",
    "QXCLIENTPATH", "QXCOMMANDCHARSET", "QXCONFIG", "QXDEBUG", "QXDESCRIPTION", "QXDIFF",
    "QXDIFFUNICODE", "QXEDITOR", "QXFTPCHANGE", "QXFTPDEBUG", "QXFTPLOG", "QXFTPOPTIONS",
    "QXFTPPORT", "QXFTPPREFIX", "QXFTPSYSLOG", "QXFTPTEMPLATE", "QXHOST", "QXIGNORE",
    "QXJOURNAL", "QXLANGUAGE", "QXLOG", "QXLOGINSSO", "QXMERGE", "QXMERGEUNICODE", "QXNAME",
    "QXPAGER", "QXPASSWD", "QXPCACHE", "QXPFSIZE", "QXPOPTIONS", "QXPORT", "QXROOT",
    "QXSSLDIR", "QXTARGET", "QXTICKETS", "QXTRUST", "QXUSER", "QXWEBPORT",
    "QXWEBSERVICEFLAGS", "QXWEBVIEWER", "QXZEROCONF", nullptr};

// Bound of HasVariable: the known names and the null entry after them.
const int kKnownSlots = Enviro::NumKnown + 1;

const char kPasswordVar[] = "QXPASSWD";
const char kConfigVar[] = "QXCONFIG";
const char kNoConfig[] = "noconfig";
// Configuration files are text with any line ends.
const FileSysType kConfigFileType = FileText | FileLineWin;
// What a listing shows in place of a secret value.
const char kMasked[] = "********";

const char* Suffix(int type) {
  switch (type) {
    case Enviro::ItemConfigFile: return " (config)";
    case Enviro::ItemService: return " (set -S)";
    case Enviro::ItemUserPrefs: return " (set)";
    case Enviro::ItemSystemPrefs: return " (set -s)";
    default: return "";
  }
}

// Relies on the order of ItemType: unset values and those cached by Update fall below the range
// and are not listed.
bool Listed(int type) { return type >= Enviro::ItemEnvironment && type <= Enviro::ItemSystemPrefs; }

Prefs::Scope ScopeOf(int prefScope) {
  return prefScope == Enviro::ItemSystemPrefs ? Prefs::SystemScope : Prefs::UserScope;
}

}  // namespace

Enviro::Enviro() : table(nullptr), prefScope(ItemUserPrefs) {}

Enviro::~Enviro() {
  Reload();
  delete table;
}

// Pointers handed out by Get and GetItem die here. Values from Update and from a configuration
// file are dropped too, while configFile keeps its path.
void Enviro::Reload() {
  if (!table) return;
  for (int i = 0; i < table->Count(); ++i) delete table->Item(i);
  table->Clear();
}

// Finds or makes the cache entry without reading any source.
static EnviroItem* FindItem(EnviroTable*& table, const char* var, bool create) {
  if (!table) {
    if (!create) return nullptr;
    table = new EnviroTable;
  }
  for (int i = 0; i < table->Count(); ++i) {
    EnviroItem* item = table->Item(i);
    if (!StrPtr::SCompare(item->var.Text(), var)) return item;
  }
  if (!create) return nullptr;
  EnviroItem* item = new EnviroItem;
  item->var.Set(var);
  item->type = Enviro::ItemNew;
  table->Put(item);
  return item;
}

// A variable set to the empty string in the environment still ends the search; Get then returns
// null although a preference may hold a value.
void Enviro::Lookup(EnviroItem* item) {
  // Service settings have no source on this platform.
  if (const char* v = std::getenv(item->var.Text())) {
    item->value.Set(v);
    item->type = ItemEnvironment;
    return;
  }
  if (Prefs::Get(Prefs::UserScope, prefsDomain, item->var, item->value)) {
    item->type = ItemUserPrefs;
    return;
  }
  if (Prefs::Get(Prefs::SystemScope, prefsDomain, item->var, item->value)) {
    item->type = ItemSystemPrefs;
    return;
  }
  // Clears what an earlier lookup left, since Set resets only the type.
  item->value.Set("");
  item->type = ItemUnset;
}

EnviroItem* Enviro::GetItem(const char* var) {
  EnviroItem* item = FindItem(table, var, true);
  if (item->type == ItemNew) Lookup(item);
  return item;
}

// The pointer leads into the cached entry, so it holds only until that value changes or Reload
// runs.
char* Enviro::Get(const char* var) {
  EnviroItem* item = GetItem(var);
  return item->value.Length() ? item->value.Text() : nullptr;
}

int Enviro::GetType(const char* var) { return GetItem(var)->type; }

bool Enviro::FromRegistry(const char* var) {
  int t = GetType(var);
  return t == ItemService || t == ItemUserPrefs || t == ItemSystemPrefs;
}

// Skips the sources: the entry is no longer ItemNew, so later lookups take it as it is. A null
// value is cached as empty.
void Enviro::Update(const char* var, const char* value) {
  EnviroItem* item = FindItem(table, var, true);
  item->value.Set(value ? value : "");
  item->type = ItemUpdated;
}

bool Enviro::IsKnown(const char* var) {
  for (int i = 0; i < NumKnown; ++i)
    if (!StrPtr::SCompare(kKnown[i], var)) return true;
  return false;
}

// The bound is tested before the array is read. Index 47 reaches the null entry and 48 stops at
// the bound; both give false.
bool Enviro::HasVariable(int i) { return i >= 0 && i < kKnownSlots && kKnown[i]; }

void Enviro::GetVarName(int i, StrBuf& sb) {
  if (HasVariable(i)) sb.Set(kKnown[i]);
}

void Enviro::GetVarValue(int i, StrBuf& sb) {
  if (HasVariable(i)) sb.Set(GetItem(kKnown[i])->value);
}

// A null value deletes the key. A null name, the password and an unavailable store return without
// an error.
void Enviro::Set(const char* var, const char* value, Error* e) {
  if (!var) return;
  // A password is never written into a store.
  if (!StrPtr::CCompare(var, kPasswordVar)) return;

  Prefs::Scope scope = ScopeOf(prefScope);
  if (!Prefs::Available(scope)) return;

  if (!Prefs::Set(scope, prefsDomain, StrRef(var), value))
    e->Sys("preferences", value ? "set key" : "delete key");

  // Lookup reads the environment first, so the value just stored would stay unseen in this
  // process.
  if (value && std::getenv(var)) e->Set(MsgSupp::HidesVar) << var;

  // Forces the next lookup to read the sources again; a name that was never cached needs nothing.
  if (EnviroItem* item = FindItem(table, var, false)) item->type = ItemNew;

  // Tested after the store, so an unknown name is reported but has still been written.
  if (var[0] == 'Q' && var[1] == 'X' && !IsKnown(var)) e->Set(MsgSupp::NoSuchVariable) << var;
}

// Get returns null for an unset or empty variable, so saving such a name deletes its key.
void Enviro::Save(const char* const* vars, Error* e) {
  for (; *vars; ++vars) {
    Set(*vars, Get(*vars), e);
    if (e->Test()) return;
  }
}

void Enviro::Format(const char* var, StrBuf* sb) {
  // Emptied first, so an unlisted variable leaves sb empty; Print relies on that to write no line.
  sb->Set("");
  EnviroItem* item = GetItem(var);
  if (!Listed(item->type)) return;
  *sb << var << "=";
  // Secrets never appear in a listing, whatever store they came from.
  if (IsSecretName(var, static_cast<int>(std::strlen(var))))
    *sb << kMasked;
  else
    *sb << item->value;
  *sb << Suffix(item->type);
  if (!std::strcmp(var, kConfigVar)) *sb << " (config '" << GetConfig() << "')";
}

void Enviro::Print(const char* var) {
  StrBuf sb;
  Format(var, &sb);
  if (!sb.Length()) return;
  std::fwrite(sb.Text(), 1, sb.Length(), stdout);
  std::fputc('\n', stdout);
}

void Enviro::List() {
  for (int i = 0; i < NumKnown; ++i) Print(kKnown[i]);
}

// True means that the index is valid; sb may still be empty when the variable is not set.
bool Enviro::FormatVariable(int i, StrBuf* sb) {
  if (!HasVariable(i)) return false;
  Format(kKnown[i], sb);
  return true;
}

// A null name keeps the one recorded earlier, but the scope still changes.
void Enviro::BeServer(const StrPtr* name) {
  static StrBuf cachedName;
  if (name) {
    cachedName.Set(name);
    sServiceNameStrP = &cachedName;
  }
  prefScope = ItemSystemPrefs;
}

const StrPtr* Enviro::GetCachedServerName() { return sServiceNameStrP; }

const char* Enviro::ServiceName() { return serviceName.Length() ? serviceName.Text() : nullptr; }

const StrPtr& Enviro::GetConfig() {
  if (!configFile.Length()) configFile.Set(kNoConfig);
  return configFile;
}

void Enviro::Config(const StrPtr& cwd) { LoadConfig(cwd, 0); }

// Examines the open descriptor, not the path, so the file checked is the file read. Mode 0644
// owned by the effective user passes; 0664, or another owner, is refused with a logged warning.
// Something that is not a regular file is refused without one.
bool Enviro::TrustConfigFile(int fd, const StrPtr& path) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Anyone else who can write the file could set our tunables and
  // variables, so such a file is not read.
  if (st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH))) return true;
  Error w;
  w.Set(MsgSupp::ConfigNotTrusted) << path;
  AssertLog.Report(&w);
  return false;
}

// Tries the directory, then each parent: from /a/b it looks in /a/b, /a and /. A file that cannot
// be opened or is refused does not end the search, and when no parent is left, nothing changes.
void Enviro::LoadConfig(const StrPtr& cwd, int checkSyntax) {
  const char* name = Get(kConfigVar);
  if (!name) return;
  StrBuf fileName(name);

  std::unique_ptr<PathSys> dir(PathSys::Create());
  std::unique_ptr<PathSys> path(PathSys::Create());
  dir->Set(cwd);
  std::unique_ptr<FileSys> f;
  for (;;) {
    path->SetLocal(*dir, fileName);
    f.reset(FileSys::Create(kConfigFileType));
    f->Set(*path);
    Error e;
    f->Open(OpenRead, &e);
    if (!e.Test()) {
      if (TrustConfigFile(f->GetFd(), *path)) break;
      f->Close(&e);
    }
    f.reset();
    if (!dir->ToParent()) return;
  }

  configFile.Set(*path);

  Error e;
  StrBuf line;
  while (f->ReadLine(&line, &e) != 0 && !e.Test()) {
    line.TruncateBlanks();
    // The first "=" splits the line, so "A=b=c" sets A to "b=c". Lines without one are skipped.
    const char* eq = static_cast<const char*>(std::memchr(line.Text(), '=', line.Length()));
    if (!eq) continue;

    // A line may set a tunable or a debug level as well.
    qxdebug.SetLevel(line.Text());

    StrBuf var;
    var.Set(line.Text(), static_cast<int>(eq - line.Text()));
    if (checkSyntax && var.Text()[0] != '#' && !IsKnown(var.Text()) &&
        !qxtunable.IsKnown(var.Text())) {
      Error unknown;
      unknown.Set(MsgSupp::NoSuchVariable) << var;
      StrBuf msg;
      unknown.Fmt(&msg);
      msg << "\n";
      qxdebug.printf("%s", msg.Text());
    }

    // Overwrites whatever the lookup found, which is how the file outranks the environment; of two
    // lines with the same name, the later wins.
    EnviroItem* item = GetItem(var.Text());
    item->value.Set(eq + 1);
    item->type = ItemConfigFile;
  }
  Error closeErr;
  f->Close(&closeErr);
}
