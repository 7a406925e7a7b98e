#include "client/clientresolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientmerge.h"
#include "client/clientresolvea.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgos.h"
#include "support/msgsupp.h"

namespace {

// Above this server level the open's base digest is used by two-way merges...
const int kDigestLevel = 15;
// ...and above this one an accepted edit is told as "edit".
const int kEditLevel = 10;

// Kind bits of a Unicode file type.
const int kKindMask = 0xF;

void Report(Client* client, Error* e) {
  if (!e->IsFatal()) client->OutputError(e);
}

// The installed driver of the handle; MsgOs::NoSuch for anything else.
ClientMerge* GetMerge(Client* client, const StrPtr* handle, Error* e) {
  LastChance* lc = client->GetHandlers()->Get(handle, e);
  if (e->Test()) return nullptr;
  ClientMerge* m = dynamic_cast<ClientMerge*>(lc);
  if (!m) e->Set(MsgOs::NoSuch) << handle;
  return m;
}

// Calls back with the function named by a variable's value, kept in a copy
// because the call rebuilds the message.
void Answer(Client* client, const StrBuf* func) {
  if (func) client->Confirm(func);
}

// The variable that names the file kept aside, sent with the answer and
// given back with "client-UndoMerge".
const char kMergeKept[] = "mergeKept";

// The workspace file as it was before a merge's choice replaced it: a
// second name for it beside it (a copy where the file system has no
// links), with its mode. Put back when the server's record of the resolve
// does not stand; otherwise removed when the next merge or the command's
// end drops it.
class MergeBackup : public LastChance {
 public:
  // Null when the file is not there to keep (nothing to put back then);
  // e set when it is and could not be kept. The file is taken, and later
  // put back, in its folder held in place when that is held (a descriptor
  // of that very folder kept meanwhile), else by path.
  static MergeBackup* Take(const StrPtr& path, const ClientPlace& place, Error* e) {
    const StrRef here(place.Held() ? place.at.c_str() : path.Text());
    struct stat st;
    if (lstat(here.Text(), &st) < 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::unique_ptr<MergeBackup> b(new MergeBackup);
    b->path.Set(path);
    b->mode = st.st_mode & 07777;
    if (place.Held()) {
      b->dir = fcntl(place.fd, F_DUPFD_CLOEXEC, 0);
      if (b->dir < 0) {
        e->Sys("dup", path);
        return nullptr;
      }
    }
    b->name = place.Held() ? place.leaf : std::string(path.Text(), static_cast<size_t>(path.Length()));
    std::unique_ptr<FileSys> temp(FileSys::Create(FileBinary));
    StrBuf beside(here);
    temp->MakeLocalTemp(beside.Text());
    // Kept under its name beside the file as the user knows it.
    const std::string made(temp->Path()->Text(), static_cast<size_t>(temp->Path()->Length()));
    const std::string named(path.Text(), static_cast<size_t>(path.Length()));
    b->kept.Set(StrRef((named.substr(0, named.rfind('/') + 1) + made.substr(made.rfind('/') + 1)).c_str()));
    b->keptName = place.Held() ? made.substr(made.rfind('/') + 1) : made;
    if (link(here.Text(), temp->Path()->Text()) < 0) {
      std::unique_ptr<FileSys> from(FileSys::Create(FileBinary));
      from->Set(here);
      from->Copy(temp.get(), PermReadWrite, e);
      if (e->Test()) {
        unlink(temp->Path()->Text());
        b->kept.Clear();
        return nullptr;
      }
    }
    return b.release();
  }
  ~MergeBackup() override {
    if (kept.Length()) unlinkat(Dir(), keptName.c_str(), 0);
    if (dir >= 0) close(dir);
  }
  const StrPtr& Name() const { return kept; }
  // Kept by a transfer whose acknowledgement is to name it (clientNameKept).
  bool awaitsName = false;
  void PutBack(Error* e) {
    if (!kept.Length()) return;
    // The copy itself, whatever its name comes to lead to: its mode is
    // set on it once it is back.
    ClientLeaf back;
    struct stat now;
    const bool there = back.Open(Dir(), keptName.c_str());
    const bool same = there && fstatat(Dir(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                      back.st.st_dev == now.st_dev && back.st.st_ino == now.st_ino;
    // Two names of one file: a rename between them would keep both.
    if (!there || (same ? unlinkat(Dir(), keptName.c_str(), 0) < 0
                        : renameat(Dir(), keptName.c_str(), Dir(), name.c_str()) < 0)) {
      // The copy stays where it is: it is the user's file.
      e->Sys("rename", kept);
      kept.Clear();
      return;
    }
    kept.Clear();
    if (back.Chmod(Dir(), name.c_str(), mode) < 0) e->Sys("chmod", path);
  }

 private:
  int Dir() const { return dir >= 0 ? dir : AT_FDCWD; }

  StrBuf path, kept;
  // The folder held (-1: none, the names are paths), and the file's and
  // the copy's names in it.
  int dir = -1;
  std::string name, keptName;
  mode_t mode = 0;
};

// The most files held aside at once, each with a descriptor of its folder;
// past it the oldest goes, whose record the server has most likely settled
// (each merge's, before the next file): an undo that names it later puts
// back nothing.
const size_t kMostKept = 32;

// Keeps b among the files the client holds aside; b itself (null stays so).
MergeBackup* Keep(Client* client, MergeBackup* b) {
  if (!b) return b;
  auto& held = client->MergeBackups();
  if (held.size() >= kMostKept) held.erase(held.begin());
  held.emplace_back(b);
  return b;
}

// Drops b, one of those held, its copy removed.
void Drop(Client* client, const MergeBackup* b) {
  auto& held = client->MergeBackups();
  held.erase(std::remove_if(held.begin(), held.end(), [b](const std::unique_ptr<LastChance>& k) { return k.get() == b; }),
             held.end());
}

// Each file held aside, in the order kept.
template <class Each>
void ForEachKept(Client* client, Each each) {
  for (const std::unique_ptr<LastChance>& k : client->MergeBackups())
    if (MergeBackup* b = dynamic_cast<MergeBackup*>(k.get())) each(b);
}

}  // namespace

void clientOpenMerge(Client* client, Error* e) {
  client->NewHandler();
  StrDict* names = client->GetTransFileNames();
  StrPtr* path = names->GetVar(QXTag::v_path, e);
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* func = client->GetVar(QXTag::v_func, e);
  StrPtr* type = client->GetVar(QXTag::v_type);
  StrPtr* type2 = client->GetVar(QXTag::v_type2);
  StrPtr* type3 = client->GetVar(QXTag::v_type3);
  StrPtr* type4 = client->GetVar(QXTag::v_type4);
  StrPtr* showAll = client->GetVar(QXTag::v_showAll);
  StrPtr* diffFlags = client->GetVar(QXTag::v_diffFlags);
  StrPtr* noBase = client->GetVar(QXTag::v_noBase);
  StrPtr* digest = client->GetVar(QXTag::v_digest);

  FileSys* check = clientLocalFile(client, QXTag::v_path, e);
  if (!check && !e->Test()) return;  // refused and reported
  delete check;
  if (e->Test()) {
    Report(client, e);
    return;
  }

  // Later lookups through the dictionaries may move these values.
  StrBuf pathV(*path), handleV(*handle);

  StrPtr* resultT = type2 ? type2 : type;
  FileSysType yourType = LookupType(type);
  FileSysType resultType = LookupType(resultT);
  FileSysType theirType = LookupType(type3 ? type3 : resultT);
  FileSysType baseType = LookupType(type4 ? type4 : type);

  MergeType mt = StrPtr::Same(func, QXTag::c_OpenMerge2) ? CMT_BINARY : noBase ? CMT_NOBASE : CMT_3WAY;
  ClientMerge* m =
      ClientMerge::Create(client->GetUi(), yourType, resultType, theirType, baseType, mt);

  if (showAll) m->SetShowAll();
  if (diffFlags) m->SetDiffFlags(diffFlags);
  if (digest && client->GetServerLevel() > kDigestLevel) {
    StrBuf d(*digest);
    m->CopyDigest(&d, e);
  }

  // Its choice is placed under the root held now.
  m->root = clientHeldRoot(client, pathV, yourType, &m->top, e);
  m->client = client;
  if (e->Test()) {
    delete m;
    Report(client, e);
    return;
  }
  client->GetHandlers()->Install(&handleV, m, e);
  if (e->Test()) {
    delete m;
    return;
  }

  // Names of Unicode files arrive as they are.
  StrDict* from = (yourType & kKindMask) == FileUnicode ? static_cast<StrDict*>(client) : names;
  StrBuf yourName, theirName, baseName;
  if (StrPtr* v = from->GetVar(QXTag::v_yourName)) yourName.Set(v);
  if (StrPtr* v = from->GetVar(QXTag::v_theirName)) theirName.Set(v);
  if (StrPtr* v = from->GetVar(QXTag::v_baseName)) baseName.Set(v);
  m->SetNames(&baseName, &theirName, &yourName);

  m->Open(&pathV, e, client->GetContentFromUtf8(), client->ContentCharset());
  if (e->Test()) m->SetError();
  clientNameTarget(m->GetYourFile(), e);
  Report(client, e);
}

void clientWriteMerge(Client* client, Error* e) {
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* data = client->GetVar(QXTag::v_data, e);
  StrPtr* bits = client->GetVar(QXTag::v_bits);
  if (e->Test()) return;

  ClientMerge* m = GetMerge(client, handle, e);
  if (!m || m->IsError()) return;
  m->Write(data, bits, e);
  if (e->Test()) {
    m->SetError();
    clientNameTarget(m->GetYourFile(), e);
    Report(client, e);
  }
}

void clientCloseMerge(Client* client, Error* e) {
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  StrPtr* confirm = client->GetVar(QXTag::v_mergeConfirm);
  StrPtr* decline = client->GetVar(QXTag::v_mergeDecline);
  StrPtr* perms = client->GetVar(QXTag::v_mergePerms);
  StrPtr* autoMode = client->GetVar(QXTag::v_mergeAuto);
  if (e->Test()) return;
  ClientMerge* m = GetMerge(client, handle, e);
  if (!m) return;

  StrBuf confirmFn, declineFn, permsV;
  if (confirm) confirmFn.Set(confirm);
  if (decline) declineFn.Set(decline);
  if (perms) permsV.Set(perms);
  const StrBuf* yes = confirm ? &confirmFn : nullptr;
  const StrBuf* no = decline ? &declineFn : nullptr;

  const bool interactive = !StrPtr::Same(autoMode, "safe") && !StrPtr::Same(autoMode, "force") && !StrPtr::Same(autoMode, "auto");
  const MergeForce force = StrPtr::Same(autoMode, "safe") ? CMF_SAFE : StrPtr::Same(autoMode, "force") ? CMF_FORCE : CMF_AUTO;

  const StrBuf* answer = nullptr;
  bool replaced = false;
  // Your file as it was, kept aside as this choice replaces it.
  MergeBackup* mine = nullptr;
  m->Close(e);
  if (e->Test()) {
    m->SetError();
    clientNameTarget(m->GetYourFile(), e);
    answer = no;
  } else if (m->IsError()) {
    answer = no;
  } else if (!yes) {
    Report(client, e);
    delete m;
    return;
  } else {
    // What the choice replaces, kept until the server has recorded it.
    answer = yes;
    // Your file is kept, changed and replaced through its folder held
    // when each is done (false with e set: refused).
    ClientPlace now;
    FileSys* y = m->GetYourFile();
    const auto hold = [&] {
      if (y) clientHoldAgain(m->root.get(), m->top, y, "rename", &now, e);
      return !e->Test();
    };
    if (y && hold()) {
      mine = Keep(client, MergeBackup::Take(*y->Path(), now, e));
      // A file of other names too keeps its mode: theirs as well.
      if (!e->Test() && perms) clientOtherLinksNow(client, y, now, e);
    }
    if (e->Test()) answer = no;
    for (; answer == yes;) {
      // The answer's variables are set only once the choice has held, so a
      // choice given up in the dialog leaves none of its values behind.
      StrBuf how, digest, forceV;
      answer = yes;

      // Your file must be writable while it is resolved; one that cannot
      // be made so (refused through its folder held now) is declined.
      if (perms) m->Chmod("rw", e);
      if (e->Test()) {
        answer = no;
        break;
      }

      MergeStatus s = interactive ? client->GetUi()->Resolve(m, e) : m->AutoResolve(force);

      if (s == CMS_EDIT && client->GetServerLevel() <= kEditLevel) s = CMS_MERGED;
      switch (s) {
        case CMS_EDIT:
          how.Set("edit");
          break;
        case CMS_MERGED:
          if (StrPtr* d = m->GetMergeDigest()) digest.Set(d);
          how.Set("merged");
          break;
        case CMS_THEIRS:
          if (StrPtr* d = m->GetTheirDigest()) digest.Set(d);
          how.Set("theirs");
          forceV.Set(m->GetYourChunks() || m->GetConflictChunks() ? "yes"
                     : m->GetTheirChunks()                        ? "theirs"
                                                                  : "no");
          break;
        case CMS_YOURS:
          if (StrPtr* d = m->GetYourDigest()) digest.Set(d);
          how.Set("yours");
          break;
        default:
          answer = no;
          break;
      }

      if (!e->Test()) {
        // Yours is replaced unless it is kept.
        const bool replaces = s == CMS_THEIRS || s == CMS_MERGED || s == CMS_EDIT;
        if (replaces) client->GetUi()->FileChange(*m->GetYourFile()->Path(), 0);
        if (replaces && hold()) {
          m->place = &now;
          m->Select(s, e);
          m->place = nullptr;
        }
        if (replaces) client->GetUi()->FileChange(*m->GetYourFile()->Path(), 1);
        if (!e->Test()) {
          replaced = s == CMS_MERGED || s == CMS_EDIT || s == CMS_THEIRS;
          if (perms) {
            m->Chmod(permsV.Text(), e);
            if (e->Test()) {
              answer = no;
              break;
            }
          }
          if (answer == yes) {
            // Named back by the server should its record not stand.
            if (mine) client->SetVar(kMergeKept, mine->Name());
            if (how.Length()) client->SetVar(QXTag::v_mergeHow, how);
            if (digest.Length()) client->SetVar(QXTag::v_digest, digest);
            if (forceV.Length()) client->SetVar(QXTag::v_force, forceV);
          }
          break;
        }
      }

      // The choice failed: the user may choose again; anything else declines.
      if (interactive && answer == yes) {
        client->OutputError(e);
        continue;
      }
      answer = no;
      break;
    }
  }

  // A declined merge leaves the file as it was.
  if (answer != yes && mine) {
    if (replaced) mine->PutBack(e);
    Drop(client, mine);
  }
  Answer(client, answer);
  if (e->IsError()) m->SetError();
  Report(client, e);
  delete m;
}

void clientKeepReplaced(Client* client, const StrPtr& path, const ClientPlace& place, Error* e) {
  // Only the last transfer's file is named by the acknowledgement next.
  ForEachKept(client, [](MergeBackup* b) { b->awaitsName = false; });
  if (MergeBackup* b = Keep(client, MergeBackup::Take(path, place, e))) b->awaitsName = true;
}

void clientNameKept(Client* client) {
  StrPtr* which = client->GetVar(kMergeKept);
  if (!which || which->Length()) return;
  MergeBackup* named = nullptr;
  ForEachKept(client, [&](MergeBackup* b) {
    if (b->awaitsName) named = b;
  });
  if (!named) return;
  named->awaitsName = false;
  // Ahead of the server's empty one, which the answer copies after it.
  client->SetVar(kMergeKept, named->Name());
}

void clientUndoMerge(Client* client, Error* e) {
  // Only the file the record that did not stand replaced, by the name the
  // answer gave it: any other held is another file's, or another choice's.
  StrPtr* which = client->GetVar(kMergeKept);
  MergeBackup* b = nullptr;
  if (which && which->Length())
    ForEachKept(client, [&](MergeBackup* k) {
      if (k->Name() == *which) b = k;
    });
  if (!b) return;
  b->PutBack(e);
  Drop(client, b);
  Report(client, e);
}

void clientActionResolve(Client* client, Error* e) {
  client->NewHandler();
  struct Msg {
    const char* var;
    Error& (ClientResolveA::*field)();
  };
  static const Msg kMsgs[] = {
      {QXTag::v_rActionMerge, &ClientResolveA::GetMergeAction},
      {QXTag::v_rActionTheirs, &ClientResolveA::GetTheirAction},
      {QXTag::v_rActionYours, &ClientResolveA::GetYoursAction},
      {QXTag::v_rOptAuto, &ClientResolveA::GetAutoOpt},
      {QXTag::v_rOptHelp, &ClientResolveA::GetHelpOpt},
      {QXTag::v_rOptMerge, &ClientResolveA::GetMergeOpt},
      {QXTag::v_rOptSkip, &ClientResolveA::GetSkipOpt},
      {QXTag::v_rOptTheirs, &ClientResolveA::GetTheirOpt},
      {QXTag::v_rOptYours, &ClientResolveA::GetYoursOpt},
      {QXTag::v_rPromptMerge, &ClientResolveA::GetMergePrompt},
      {QXTag::v_rPromptTheirs, &ClientResolveA::GetTheirPrompt},
      {QXTag::v_rPromptYours, &ClientResolveA::GetYoursPrompt},
      {QXTag::v_rPromptType, &ClientResolveA::GetTypePrompt},
      {QXTag::v_rUserError, &ClientResolveA::GetUsageError},
      {QXTag::v_rUserHelp, &ClientResolveA::GetHelp},
      {QXTag::v_rUserPrompt, &ClientResolveA::GetPrompt},
  };

  StrPtr* type = client->GetVar(QXTag::v_rActionType, e);
  StrPtr* suggest = client->GetVar(QXTag::v_rAutoResult, e);
  StrPtr* preview = client->GetVar(QXTag::v_preview);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm);
  StrPtr* decline = client->GetVar(QXTag::v_decline);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  if (!preview && (!confirm || !decline)) {
    e->Set(MsgSupp::NoParm) << "confirm/decline";
    client->OutputError(e);
    return;
  }
  StrBuf confirmFn, declineFn;
  if (confirm) confirmFn.Set(confirm);
  if (decline) declineFn.Set(decline);

  ClientUser* ui = client->GetUi();
  ClientResolveA r(ui);
  r.GetType().UnMarshall2(*type);
  r.GetType().Snap();
  for (const Msg& m : kMsgs) {
    if (StrPtr* v = client->GetVar(m.var)) {
      Error& into = (r.*m.field)();
      into.UnMarshall2(*v);
      into.Snap();
    }
  }

  MergeStatus s = StrPtr::Same(suggest, QXTag::v_rOptTheirs) ? CMS_THEIRS
                  : StrPtr::Same(suggest, QXTag::v_rOptMerge) ? CMS_MERGED
                  : StrPtr::Same(suggest, QXTag::v_rOptYours) ? CMS_YOURS
                                                    : CMS_SKIP;
  r.SetSuggest(s);

  s = ui->Resolve(&r, preview ? 1 : 0, e);
  if (e->Test()) {
    ui->Message(e);
    e->Clear();
    s = CMS_QUIT;
  }
  if (preview) return;

  const char* result = s == CMS_THEIRS   ? QXTag::v_rOptTheirs
                       : s == CMS_YOURS  ? QXTag::v_rOptYours
                       : s == CMS_MERGED ? QXTag::v_rOptMerge
                                         : QXTag::v_rOptSkip;
  client->SetVar(QXTag::v_rUserResult, StrRef(result));
  client->Confirm(result == QXTag::v_rOptSkip ? &declineFn : &confirmFn);
}
