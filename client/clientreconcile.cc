#include "client/clientreconcile.h"

#include <sys/stat.h>

#include <string>
#include <unordered_set>

#include "client/client.h"
#include "client/clientdigestqueue.h"
#include "client/clientfile.h"
#include "client/clientstatcache.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/filesys.h"
#include "support/ignore.h"
#include "support/mapapi.h"
#include "support/msgclient.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/strhash.h"
#include "support/strops.h"
#include "support/transdict.h"

namespace {

// The handle under which the paths checked by edits wait for the add.
const char kSkipAdd[] = "skipAdd";
// The numbered variables of the view, "mapTable0", "mapTable1", ...
const char kMapTable[] = "mapTable";
// Words of "client-ReconcileAdd" that are not among the shared ones.
const char kTraverse[] = "traverse";
const char kSkipIgnore[] = "skipIgnore";

// Up to this server level every answer carries the environment again.
const int kLevelEnvEveryAnswer = 5;

// StrArray::Sort's ASCII case-folding order.
const int kSortFolded = 0;

class ReconcileHandle : public LastChance {
 public:
  ReconcileHandle() : list(new StrArray) {}
  ~ReconcileHandle() override { delete list; }

  StrArray* list;
};

ReconcileHandle* FindSkipAdd(Client* client) {
  StrRef name(kSkipAdd);
  Handler* h = client->GetHandlers()->Find(&name);
  return h ? dynamic_cast<ReconcileHandle*>(h->lastChance) : nullptr;
}

void Report(Client* client, Error* e) {
  if (!e->IsFatal()) client->OutputError(e);
}

FileSys* NewFile(Client* client, const StrPtr& path) {
  FileSys* f = client->GetUi()->File(FileBinary);
  if (!f) f = FileSys::Create(FileBinary);
  f->contentCharSet = client->ContentCharset();
  f->Set(path);
  return f;
}

bool Maps(MapApi* map, const StrPtr& path) { return map->Maps(path, MapDirLeftToRight); }

// Sets a local name for the server; false when the name has no text in
// the server's set, which a warning then names by the file's path (in
// hexadecimal) and the caller leaves out: a gap in the numbered names
// would end the list there.
bool SetName(Client* client, StrDict* names, const StrPtr& var, const StrPtr& name,
             const StrPtr& path) {
  names->SetVar(var, name);
  const TransDict* t = names != client ? dynamic_cast<const TransDict*>(names) : nullptr;
  if (!t || !t->LastSetFailed()) return true;
  StrBuf hex;
  StrOps::OtoX(path, hex);
  Error w;
  w.Set(MsgClient::NoTransName) << hex;
  // A warning: the command still does the rest.
  client->GetUi()->HandleError(&w);
  return false;
}

// Old servers need the environment with every answer, and converted
// content shares the connection's converters: both are digested in turn.
// Other plain files and links are digested on the queue's workers.
bool DigestsBeside(Client* client, FileSys* f) {
  const int kind = f->type & 0xF;
  return client->GetServerLevel() > kLevelEnvEveryAnswer && !client->GetContentToUtf8() &&
         !(f->type & FileModApple) &&
         (kind == FileText || kind == FileBinary || kind == FileSymlink);
}

// The local entry and the server's type disagree on being a link.
bool LinkMismatch(int stat, FileSysType type) {
  return ((stat & StatSymlink) != 0) != ((type & 0xF) == FileSymlink);
}

}  // namespace

void clientScanDir(Client* client, Error* e) {
  client->NewHandler();
  StrDict* names = client->GetTransFileNames();
  StrPtr* dir = names->GetVar(QXTag::v_dir, e);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  StrBuf dirV(*dir), confirmFn(*confirm);
  // A folder outside the roots a caller pinned is not listed to the server.
  if (!clientPinnedRootHolds(client, dirV, true, true, e)) {
    client->OutputError(e);
    client->Confirm(&confirmFn);
    return;
  }

  FileSys* f = NewFile(client, dirV);
  StrArray* list = f->ScanDir(e);
  if (e->Test()) {
    delete list;
    delete f;
    client->OutputError(e);
  } else {
    list->Sort(kSortFolded);
    PathSys* p = PathSys::Create();
    p->SetCharSet(f->charSet);
    for (int i = 0; i < list->Count(); ++i) {
      const StrBuf* name = list->Get(i);
      p->SetLocal(dirV, *name);
      f->Set(*p);
      int st = f->Stat();
      if (st & StatDirectory)
        names->SetVar(QXTag::v_dir, *name);
      else if (st & StatExists)
        names->SetVar(QXTag::v_file, *name);
    }
    delete p;
    delete list;
    delete f;
  }
  client->Confirm(&confirmFn);
}

void clientTraverseDirs(Client* client, const char* path, int recurse, int noIgnore, MapApi* map,
                        StrArray* list, Error* e, const StrNameViewSet* skip) {
  // The server decides how names compare, for this walk and from now on.
  StrPtr::SetCaseUse(client->IsNocase() ? 1 : 0);

  Ignore* ignore = client->GetIgnore();
  const StrPtr& ignoreFile = client->GetIgnoreFile();
  auto add = [&](const StrPtr& p) {
    if (skip && skip->count(std::string_view(p.Text(), static_cast<size_t>(p.Length())))) return;
    if (noIgnore || !ignore->Reject(p, ignoreFile)) list->Put(p);
  };

  StrRef start(path);
  FileSys* f = NewFile(client, start);
  int st = f->Stat();

  // Not a directory, or a link to one: the path itself.
  if (!(st & StatDirectory) || (st & StatSymlink)) {
    if (st & (StatExists | StatSymlink)) add(start);
    delete f;
    return;
  }

  StrArray plainFiles;
  StrArray* names = f->ScanDir(e, &plainFiles);
  if (e->Test()) {
    delete names;
    delete f;
    client->OutputError(e);
    return;
  }
  names->Sort(kSortFolded);
  std::unordered_set<std::string> plain;
  for (int i = 0; i < plainFiles.Count(); ++i) plain.insert(plainFiles.Get(i)->Text());
  PathSys* p = PathSys::Create();
  p->SetCharSet(f->charSet);
  FileSys* entry = NewFile(client, start);
  for (int i = 0; i < names->Count(); ++i) {
    p->SetLocal(start, *names->Get(i));
    const StrPtr& joined = *p;  // left alone by the walk below it
    int est = StatExists;
    if (!plain.count(names->Get(i)->Text())) {
      entry->Set(joined);
      est = entry->Stat();
    }
    if (!(est & StatDirectory)) {
      if ((est & (StatExists | StatSymlink)) && Maps(map, joined)) add(joined);
    } else if (est & StatSymlink) {
      StrBuf asDir(joined);
      asDir << "/";
      if (Maps(map, asDir)) add(joined);
    } else if (recurse) {
      clientTraverseDirs(client, joined.Text(), recurse, noIgnore, map, list, e, skip);
    }
  }
  delete entry;
  delete p;
  delete names;
  delete f;
}

void clientReconcileAdd(Client* client, Error* e) {
  client->NewHandler();
  StrDict* names = client->GetTransFileNames();
  StrPtr* dir = names->GetVar(QXTag::v_dir, e);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* traverse = client->GetVar(kTraverse);
  StrPtr* skipIgnore = client->GetVar(kSkipIgnore);
  if (e->Test()) return;
  StrBuf dirV(*dir), confirmFn(*confirm);
  if (!clientPinnedRootHolds(client, dirV, true, true, e)) {
    client->OutputError(e);
    client->Confirm(&confirmFn);
    return;
  }

  MapApi map;
  for (int i = 0;; ++i) {
    StrBuf var;
    var << kMapTable << i;
    StrPtr* line = client->GetVar(var);
    if (!line) break;
    MapType t = MapTypeInclude;
    StrRef text(*line);
    if (text.Length() && (text.Text()[0] == '-' || text.Text()[0] == '+')) {
      t = text.Text()[0] == '-' ? MapTypeExclude : MapTypeOverlay;
      text.Set(text.Text() + 1, text.Length() - 1);
    }
    map.Insert(text, text, t);
  }

  // Paths the edits checked are not reported again. They are looked up by
  // the same comparison rather than merged in order: the walk's order (a
  // directory's contents right after its name) is not the list's sort order.
  // The set compares by the server's case rule, which the walk sets too.
  StrPtr::SetCaseUse(client->IsNocase() ? 1 : 0);
  ReconcileHandle* checked = FindSkipAdd(client);
  StrNameViewSet skip;
  if (checked) {
    skip.reserve(static_cast<size_t>(checked->list->Count()));
    for (int i = 0; i < checked->list->Count(); ++i) {
      const StrBuf* p = checked->list->Get(i);
      skip.emplace(p->Text(), static_cast<size_t>(p->Length()));
    }
  }

  StrArray found;
  clientTraverseDirs(client, dirV.Text(), traverse != nullptr, skipIgnore != nullptr, &map, &found,
                     e, checked ? &skip : nullptr);

  for (int i = 0, sent = 0; i < found.Count(); ++i) {
    StrBuf var;
    var << QXTag::v_file << sent;
    if (SetName(client, names, var, *found.Get(i), *found.Get(i))) ++sent;
  }
  client->Confirm(&confirmFn);
}

void clientReconcileEdit(Client* client, Error* e) {
  client->NewHandler();
  client->GetTransFileNames()->GetVar(QXTag::v_path, e);
  StrPtr* type = client->GetVar(QXTag::v_type);
  StrPtr* digest = client->GetVar(QXTag::v_digest);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* fileSize = client->GetVar(QXTag::v_fileSize);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  StrBuf answer(type ? type->Text() : "text"), confirmFn(*confirm), digestV;
  if (digest) digestV.Set(digest);
  const long long expected = fileSize ? fileSize->Atoi64() : 0;

  ClientLeafState leaf;
  FileSys* f = clientLocalFile(client, QXTag::v_path, e, &leaf);
  if (!f || e->Test()) {
    delete f;
    Report(client, e);
    return;
  }

  ReconcileHandle* checked = FindSkipAdd(client);
  if (!checked) {
    checked = new ReconcileHandle;
    StrRef name(kSkipAdd);
    client->GetHandlers()->Install(&name, checked, e);
    if (e->Test()) {
      delete checked;
      delete f;
      return;
    }
  }

  // One lstat answers for a plain file what the stat, the size and the
  // cache would each have asked again; links and forks ask their own.
  const char* status = "missing";
  bool toDigest = false;
  // The check of the path has made that lstat already.
  struct stat ls = leaf.st;
  const bool plain = dynamic_cast<FileIOBinary*>(f) &&
                     (leaf.taken ? leaf.there : lstat(f->Path()->Text(), &ls) == 0) &&
                     S_ISREG(ls.st_mode);
  int st = plain ? StatExists : f->Stat();
  if (st & (StatExists | StatSymlink)) {
    status = "exists";
    if (LinkMismatch(st, f->type)) {
      checked->list->Put(*f->Path());
    } else if (digest) {
      checked->list->Put(*f->Path());
      toDigest = !expected || expected == (plain ? static_cast<long long>(ls.st_size)
                                                 : f->GetSize());
    }
  }

  // A file still as it was when its digest was last taken is not read.
  ClientStatCache* cache = client->GetStatCache();
  const int kind = ClientStatCache::KindOf(client, f);
  if (toDigest) {
    StrBuf known;
    if (plain ? cache->Lookup(*f->Path(), kind, known, ls)
              : cache->Lookup(*f->Path(), kind, known)) {
      toDigest = false;
      if (known.Same(digestV)) status = "same";
    }
  }

  ClientDigestQueue* queue = client->GetDigestQueue();
  if (toDigest && DigestsBeside(client, f)) {
    queue->AnswerWithDigest({{StrBuf(QXTag::v_type), answer}}, f, digestV, "same", status,
                            confirmFn, cache, kind);
    Report(client, e);
    return;
  }
  if (toDigest) {
    f->Translator(client->GetContentToUtf8());
    struct stat before;
    const bool stated = lstat(f->Path()->Text(), &before) == 0;
    StrBuf local;
    Error de;
    f->Digest(&local, &de);
    if (!de.Test() && local.Length() == digestV.Length() && local == digestV) status = "same";
    if (!de.Test() && stated) cache->Record(*f->Path(), kind, local, before);
  }
  delete f;

  if (!queue->Empty()) {
    queue->Answer({{StrBuf(QXTag::v_type), answer}}, status, confirmFn);
  } else {
    client->SetVar(QXTag::v_type, answer);
    client->SetVar(QXTag::v_status, StrRef(status));
    client->Confirm(&confirmFn);
  }
  Report(client, e);
}

void clientReconcileFlush(Client* client, Error*) {
  // The handle's destructor uninstalls it and frees the list.
  delete FindSkipAdd(client);
}
