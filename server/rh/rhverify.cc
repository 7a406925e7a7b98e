// "user-verify": the archive content of revisions checked against the
// digest and size their rows record, missing digests and sizes recorded
// (-u) or all of them recomputed (-v), and on a replica the master's copy
// of a damaged or missing archive fetched again (-t). Each argument is read in batches
// under short lock sets; archives are read between them, with no lock
// held.

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <cctype>
#include <algorithm>
#include <climits>
#include <cstring>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpverify.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhstart.h"
#include "server/lbr/lbrstranded.h"
#include "server/dm/dmrows.h"
#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmtables.h"
#include "server/rh/rplhooks.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

constexpr int kLevelTaggedVerify = 57;
constexpr int kDefaultBatch = 10000;
// A file type flag: a revision whose archive may vanish with a purge.
constexpr int kTypeMayPurge = 0x80;

struct VerifySettings {
  int mode = kDmpVerifyAll;
  int recompute = 0;   // -v or -t
  int transfer = 0;    // -t
  int record = 0;      // -u or -v
  int perArchive = 0;  // -z
  int quiet = 0;
  int skipScripts = 0;  // -X
  int max = 0;
  int batch = kDefaultBatch;
  int tagged = 0;
};

// Whether the row now in db.rev has no content (purged since the batch).
bool NowContentless(Rh* rh, const DmrRev& row) {
  DmrRev now;
  now.REdfile = row.REdfile;
  now.RErev = row.RErev;
  Error ge;
  rh->GetDm()->GetRev(now, &ge);
  return !ge.Test() && now.REdfile == row.REdfile && DmtIsDeleting(now.REaction);
}

void Output(Rh* rh, const VerifySettings& s, DmpVerify& v, const DmrRev& shown,
            const StrBuf& status, const StrBuf& computed) {
  if (s.quiet && !status.Length()) return;
  if (s.tagged) {
    StrBuf digest;
    DmtFmtDigest(shown.REdigest, digest);
    rh->SetVar("depotFile", shown.REdfile);
    rh->SetVar("rev", DmtFmtIntOrNone(&shown.RErev));
    rh->SetVar("action", DmtFmtAction(shown.REaction, rh->ActionNameLevel()));
    rh->SetVar("change", DmtFmtChange(&shown.REchange));
    rh->SetVar("type", DmtFmtFileType(&shown.REtype, 0));
    rh->SetVar("digest", digest);
    if (status.Length()) rh->SetVar("status", status);
    if (computed.Length()) rh->SetVar("computedDigest", computed);
    rh->Invoke(QXTag::c_FstatInfo);
    // A damaged revision fails in tagged form too: a script must be able to
    // tell damage from health by the exit status.
    if (!status.Length()) return;
  }
  // Scripts parse this line: the computed digest goes only to tagged output.
  Error msg;
  v.FormatRow(shown, status.Length() ? &status : nullptr, rh->ActionNameLevel(), &msg);
  rh->ReportError(&msg);
}

void VerifyRevision(Rh* rh, const VerifySettings& s, DmpVerify& v, DmrRev row) {
  if (s.skipScripts && (row.REatype & 0xf) == LbrKindScript) return;
  const DmrRev shown = row;
  StrBuf status, computed;
  if (DmtIsDeleting(row.REaction)) {
    Output(rh, s, v, shown, status, computed);
    return;
  }
  Error oe;
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(row, 2, kAuditDigest, &oe));
  if (oe.Test()) {
    rh->ReportError(&oe);
    return;
  }
  a->CheckWhole();

  const int hadDigest = DmtDigestIsSet(row.REdigest);
  unsigned char digest[kDmtDigestSize] = {};
  long long size = row.REsize;
  Error re;
  if (s.mode == kDmpVerifyAll && s.quiet && !hadDigest) {
    // Only whether the archive is there.
    a->Open(LbrRead, &re);
    Error ce;
    if (!re.Test()) a->Close(&ce);
  } else {
    // The size, when wanted, comes from the read that makes the digest.
    long long* wantSize =
        s.mode != kDmpVerifyAll && (row.REsize == -1 || s.recompute) ? &size : nullptr;
    if (s.mode == kDmpVerifyMissing && hadDigest) {
      memcpy(digest, row.REdigest, sizeof digest);
      if (wantSize) size = Lbr::FileSize(a.get(), &re);
    } else {
      Lbr::Digest(a.get(), nullptr, digest, &re, wantSize);
    }
  }

  // What stops the archive being read, when it is there: said after the
  // revision's line.
  Error damage;
  bool replaced = false;
  if (re.Test()) {
    if ((row.REtype & 0xff & kTypeMayPurge) && NowContentless(rh, row)) {
      Output(rh, s, v, shown, status, computed);
      return;
    }
    // The file system refusing the archive is a missing one; an archive
    // read that fails on what it holds (an RCS file with text after its
    // last "@") is a damaged one.
    if (re.CheckId(MsgOs::Sys)) {
      status = "MISSING!";
    } else {
      status = "BAD!";
      damage = re;
    }
  } else if (!(s.mode == kDmpVerifyAll && s.quiet && !hadDigest)) {
    if (s.mode != kDmpVerifyAll && row.REsize != -1 && row.REsize != size) {
      status = "BAD (filesize)!";
      row.REsize = -1;
    }
    if (hadDigest && memcmp(row.REdigest, digest, sizeof digest)) {
      status = "BAD!";
      DmtFmtDigest(digest, computed);
      memset(row.REdigest, 0, sizeof row.REdigest);
    }
    DmCommandEnv* env = rh->GetCommandEnv();
    int depotType = env->DepotTypeOf(row.REdfile);
    if (s.record && depotType != kDmDepotRemote &&
        (!DmtDigestIsSet(row.REdigest) || row.REsize == -1)) {
      memcpy(row.REdigest, digest, sizeof digest);
      row.REsize = size;
      Error pe;
      rh->GetDm()->PutRev(row, depotType == kDmDepotSpec, &pe);
      replaced = !rh->ReportIfError(&pe) && hadDigest && computed.Length();
    }
  }
  if (s.transfer && status.Length()) {
    // The master's copy replaces it: the row keeps the digest to check.
    Error te;
    ReplicaHook::ScheduleTransfer(shown, &te);
    if (!rh->ReportIfError(&te)) status << " (Transfer scheduled)";
  }
  Output(rh, s, v, shown, status, computed);
  if (damage.Test()) rh->ReportError(&damage);
  if (replaced) {
    // Never without a word: the old digest may have been the right one.
    StrBuf before;
    DmtFmtDigest(shown.REdigest, before);
    Error said;
    said.Set(MsgServer::VerifyDigestReplaced) << shown.REdfile << DmtFmtIntOrNone(&shown.RErev)
                                              << before << computed;
    rh->ReportError(&said);
  }
}

// The name of the depot of a depot path.
std::string DepotOf(const StrPtr& path) {
  const char* p = path.Text();
  if (strncmp(p, "//", 2) != 0) return "";
  const char* slash = strchr(p + 2, '/');
  return slash ? std::string(p + 2, static_cast<size_t>(slash - p - 2)) : std::string();
}

// The archive folders verify looks in, each with the archive path prefix
// that names its files ("depot/a" and "//depot/a/"): beneath the fixed
// part of an argument that reaches below its own folder ("..."), and the
// folders of the revisions verified by the others, each without the
// folders beneath it, so that a verify costs its own paths', not the
// depot's. Where a depot's map renames its files, or an argument is no
// depot path, its depot's whole folder.
struct VerifiedFolders {
  std::map<std::string, std::string> below;  // folder on disk -> its prefix, walked down
  std::map<std::string, std::string> own;    // folder on disk -> its prefix, alone
  std::set<std::string> depots;              // the whole folders of these
};

struct Folder {
  std::string dir, prefix;
  bool below;
};

// The depot row of that name; null when there is none (or it is remote:
// it keeps no archives here).
const DmrDepot* LocalDepot(Rh* rh, const std::string& name) {
  DbArray* rows = rh->GetCommandEnv()->Depots();
  for (int k = 0; rows && k < rows->Count(); ++k) {
    const DmrDepot* d = reinterpret_cast<const DmrDepot*>(rows->Get(k));
    if (d->DPname.Text() == name) return d->DPtype == kDmDepotRemote ? nullptr : d;
  }
  return nullptr;
}

// The folder beneath which an argument that reaches below its own folder
// finds its archives: its fixed part up to its last '/', in the folder of
// its depot. False when it has none (no depot path, a depot whose map
// renames its files); every depot's for "//...".
bool NoteBelow(Rh* rh, const StrPtr& arg, VerifiedFolders* v) {
  const std::string path = arg.Text();
  if (path.compare(0, 2, "//")) return false;
  const size_t wild = path.find_first_of("*%.", 2);
  const size_t slash = path.find('/', 2);
  if (slash == std::string::npos || (wild != std::string::npos && wild < slash)) {
    if (path != "//...") return false;
    DbArray* rows = rh->GetCommandEnv()->Depots();
    for (int k = 0; rows && k < rows->Count(); ++k) {
      const DmrDepot* d = reinterpret_cast<const DmrDepot*>(rows->Get(k));
      if (d->DPtype != kDmDepotRemote) v->depots.insert(d->DPname.Text());
    }
    return true;
  }
  if (!LocalDepot(rh, path.substr(2, slash - 2))) return false;
  // A '.' is a wildcard only as "...".
  size_t fixed = path.find_first_of("*%", slash);
  fixed = std::min(fixed, path.find("...", slash));
  const std::string prefix = path.substr(0, path.rfind('/', fixed) + 1);
  // Where the depot keeps a file of that folder: its map and the server's
  // case rule place it, as they place every archive.
  const std::string probe = "x";
  Error me;
  std::unique_ptr<Lbr> a(rh->GetCommandEnv()->MapToArchive(StrRef((prefix + probe).c_str()),
                                                           StrRef("1.1"), LbrKindRcs, &me));
  if (!a || me.Test()) return false;
  const std::string disk = a->file.Text();
  if (disk.size() <= probe.size() + 1 || disk.compare(disk.size() - probe.size() - 1, std::string::npos, "/" + probe))
    return false;
  v->below.emplace(disk.substr(0, disk.size() - probe.size() - 1), prefix);
  return true;
}

// Each folder once: one beneath another walked down, or in a depot walked
// whole, is left to it.
std::vector<Folder> Folders(Rh* rh, const VerifiedFolders& v) {
  std::vector<Folder> all;
  for (const std::string& name : v.depots) {
    const DmrDepot* d = LocalDepot(rh, name);
    const std::string dir = d ? LbrDepotFolder(d->DPmap.Text()) : std::string();
    if (!dir.empty()) all.push_back({dir, "//" + name + "/", true});
  }
  for (const auto& f : v.below) all.push_back({f.first, f.second, true});
  for (const auto& f : v.own) all.push_back({f.first, f.second, false});
  auto inside = [](const std::string& dir, const Folder& o) {
    return o.below && dir.size() > o.dir.size() && !dir.compare(0, o.dir.size(), o.dir) &&
           dir[o.dir.size()] == '/';
  };
  std::vector<Folder> out;
  for (size_t i = 0; i < all.size(); ++i) {
    bool covered = false;
    for (size_t j = 0; j < all.size() && !covered; ++j)
      covered = j != i && (inside(all[i].dir, all[j]) ||
                           (all[j].dir == all[i].dir && (all[j].below > all[i].below ||
                                                         (all[j].below == all[i].below && j < i))));
    if (!covered) out.push_back(all[i]);
  }
  return out;
}

// The archive folder of a revision verified, with the archive path that
// names its files ("depot/a" and "//depot/a/" for //depot/a/f.txt's).
void NoteFolder(Rh* rh, const DmrRev& r, VerifiedFolders* v) {
  Error me;
  std::unique_ptr<Lbr> a(rh->GetCommandEnv()->MapToArchive(r.REafile, r.REarev, r.REatype, &me));
  if (!a || me.Test()) return;
  const std::string disk = a->file.Text();
  const std::string lbr = r.REafile.Text();
  const size_t d = disk.rfind('/'), l = lbr.rfind('/');
  if (d == std::string::npos || l == std::string::npos) return;
  // The names below the folder are the archive path's own when both end
  // in the same file name (a map that renames files keeps the whole walk).
  if (disk.compare(d, std::string::npos, lbr, l, std::string::npos)) {
    v->depots.insert(DepotOf(r.REdfile));
    return;
  }
  v->own.emplace(disk.substr(0, d), lbr.substr(0, l + 1));
}

// Temporary archives beside the archives verified that no command will
// rename in: no live process holds them. A temporary of a command still
// running is left out.
void ReportStranded(Rh* rh, const VerifiedFolders& v) {
  for (const Folder& f : Folders(rh, v)) {
    std::vector<std::string> found;
    LbrStrandedTemps(f.dir, false, &found, nullptr, nullptr, f.below);
    for (const std::string& path : found) {
      Error msg;
      msg.Set(MsgDm::VerifyStranded) << path.c_str();
      rh->ReportError(&msg);
    }
  }
}

// The local stem of an archive file, as an archive object names it
// ("depot/a.txt" for depot/a.txt,v, depot/a.txt,d/1.2 or depot/a.txt,t);
// empty for a file that is no archive.
std::string ArchiveStem(const std::string& path) {
  auto ends = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return path.size() > n && !path.compare(path.size() - n, n, suffix);
  };
  if (ends(",v") || ends(",t")) return path.substr(0, path.size() - 2);
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 2 && !path.compare(slash - 2, 2, ",d"))
    return path.substr(0, slash - 2);
  return std::string();
}

std::string Folded(std::string s, bool fold) {
  if (fold)
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every archive file under dir (not through links), by its path; without
// below, dir's own.
void ArchiveFiles(const std::string& dir, std::vector<std::string>* out, bool below, int depth = 0) {
  if (depth > kLbrFolderDepth) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* ent = readdir(d)) {
    const std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    // A binary archive's folder of revisions (",d") is part of its
    // archive, not a folder beneath.
    if (S_ISDIR(st.st_mode)) {
      if (below || ArchiveStem(path + "/x").size()) ArchiveFiles(path, out, below, depth + 1);
    }
    else if (S_ISREG(st.st_mode) && !ArchiveStem(path).empty()) out->push_back(path);
  }
  closedir(d);
}

// Archive files in the verified depots' folders that no revision names:
// what a submit cut short wrote for a change it never committed (its
// change, submitted again, takes them up).
// Every table whose rows name archives: revisions, shelved, pending,
// spec and archived ones.
const int kArchiveNamers[] = {kDmtTabRev, kDmtTabRevsh, kDmtTabRevpx, kDmtTabRevsx, kDmtTabRevbx};

// Whether a revision of the archive path's own file (in any of those
// tables, read-locked in q) keeps its content in that archive: the usual
// namer, read by the file's key rather than by reading every revision.
bool NamedByItsOwnFile(Rh* rh, DbQuery& q, const std::string& lbrFile, const std::string& disk) {
  DmCommandEnv* env = rh->GetCommandEnv();
  for (int table : kArchiveNamers) {
    Error e;
    DbCursor c(q.GetDb(table, 0));  // held since the caller's lock
    DmrRev r;
    r.REdfile.Set(lbrFile.c_str());
    // Revisions sort newest first: the file's rows begin past the highest.
    r.RErev = INT_MAX;
    c.Pos(reinterpret_cast<char*>(&r));
    while (c.Scan(reinterpret_cast<char*>(&r), &e) && !StrPtr::SCompare(r.REdfile.Text(), lbrFile.c_str())) {
      Error me;
      std::unique_ptr<Lbr> a(env->MapToArchive(r.REafile, r.REarev, r.REatype, &me));
      if (a && !me.Test() && Folded(a->file.Text(), a->caseFold) == Folded(disk, a->caseFold)) return true;
    }
  }
  return false;
}

// Of archive files no revision's archive path spells, those out that one
// opens all the same: a disk that folds names lists one entry, in one
// spelling, for every spelling it takes for one (README and readme, or a
// name in either normal form), and removing it would lose each one's
// history. The disk decides, by the entry a path opens; the key (which
// folds more than any disk) picks the paths worth asking.
void DropReached(const std::set<std::string>& named, std::vector<std::string>* unnamed) {
  struct Listed {
    std::string suffix;  // ",v", ",t" or ",d/1.2"
    dev_t dev;
    ino_t ino;
    size_t at;
  };
  std::unordered_map<std::string, std::vector<Listed>> byKey;
  for (size_t i = 0; i < unnamed->size(); ++i) {
    const std::string& path = (*unnamed)[i];
    const std::string stem = ArchiveStem(path);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    byKey[RhCaseTwins::Key(StrRef(stem.c_str(), static_cast<int>(stem.size())))].push_back(
        {path.substr(stem.size()), st.st_dev, st.st_ino, i});
  }
  if (byKey.empty()) return;
  std::vector<bool> reached(unnamed->size(), false);
  for (const std::string& n : named) {
    const auto it = byKey.find(RhCaseTwins::Key(StrRef(n.c_str(), static_cast<int>(n.size()))));
    if (it == byKey.end()) continue;
    for (const Listed& l : it->second) {
      struct stat st;
      if (!reached[l.at] && lstat((n + l.suffix).c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino)
        reached[l.at] = true;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < unnamed->size(); ++i)
    if (!reached[i]) (*unnamed)[kept++] = (*unnamed)[i];
  unnamed->resize(kept);
}

void ReportUnnamedArchives(Rh* rh, const VerifiedFolders& v) {
  DmCommandEnv* env = rh->GetCommandEnv();
  std::vector<std::string> candidates;
  for (const Folder& f : Folders(rh, v)) {
    std::vector<std::string> found;
    ArchiveFiles(f.dir, &found, f.below);
    // The archive's own file names it almost always; only the others need
    // every revision.
    DbQuery q(rh->GetDm()->Tables());
    for (int table : kArchiveNamers) q.GetDb(table, 1);
    Error le;
    const bool probe = !found.empty() && q.LockAll(&le);
    for (const std::string& path : found) {
      const std::string stem = ArchiveStem(path);
      if (probe && NamedByItsOwnFile(rh, q, f.prefix + stem.substr(f.dir.size() + 1), stem)) continue;
      candidates.push_back(path);
    }
  }
  if (candidates.empty()) return;
  // Only names that may be a candidate's are kept (their key is one's),
  // and the scan ends once each candidate is named as it is spelled (or
  // folded, by a server that folds).
  auto key = [](const std::string& n) { return RhCaseTwins::Key(StrRef(n.c_str(), static_cast<int>(n.size()))); };
  std::set<std::string> keys, pending;
  std::map<std::string, std::vector<std::string>> pendingFolded;
  for (const std::string& path : candidates) {
    const std::string stem = ArchiveStem(path);
    keys.insert(key(stem));
    if (pending.insert(stem).second) pendingFolded[Folded(stem, true)].push_back(stem);
  }
  std::set<std::string> files, named;
  bool fold = false;
  for (int table : kArchiveNamers) {
    if (pending.empty()) break;
    DbQuery q(rh->GetDm()->Tables());
    DbTable* t = q.GetDb(table, 1);
    // A table that cannot be read leaves the archives unjudged, and says so.
    Error e;
    if (!q.LockAll(&e)) {
      rh->ReportError(&e);
      return;
    }
    DbCursor c(t);
    DmrRev r;
    while (!pending.empty() && c.Scan(reinterpret_cast<char*>(&r), &e)) {
      if (!files.insert(r.REafile.Text()).second) continue;
      Error me;
      std::unique_ptr<Lbr> a(env->MapToArchive(r.REafile, r.REarev, r.REatype, &me));
      if (!a || me.Test()) continue;
      fold = fold || a->caseFold;
      const std::string n = a->file.Text();
      if (!keys.count(key(n))) continue;
      named.insert(n);
      pending.erase(n);
      if (!a->caseFold) continue;
      const auto same = pendingFolded.find(Folded(n, true));
      if (same == pendingFolded.end()) continue;
      for (const std::string& stem : same->second) pending.erase(stem);
    }
    if (e.Test()) {
      rh->ReportError(&e);
      return;
    }
  }
  std::set<std::string> folded;
  for (const std::string& n : named) folded.insert(Folded(n, fold));
  std::vector<std::string> unnamed;
  for (const std::string& path : candidates)
    if (!folded.count(Folded(ArchiveStem(path), fold))) unnamed.push_back(path);
  DropReached(named, &unnamed);
  for (const std::string& path : unnamed) {
    Error msg;
    msg.Set(MsgServer::VerifyArchiveUnnamed) << path.c_str();
    rh->ReportError(&msg);
  }
}

}  // namespace

void userVerify(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("verify"), Options::OPT_SOME, MsgServer::UseVerify, e);
  if (e->Test()) return;
  int kinds = (opts['t'] != nullptr) + (opts['u'] != nullptr) + (opts['v'] != nullptr) +
              (opts['z'] != nullptr);
  if (kinds > 1) {
    e->Set(MsgServer::UseVerify);
    return;
  }
  if (opts['t'] && !(rh->GetServer()->ReplicaFlags() & DmServer::ReplicaArchive)) {
    e->Set(MsgServer::TransferNotReplica);
    return;
  }

  VerifySettings s;
  if (opts['u']) s.mode = kDmpVerifyMissing;
  if (opts['v'] || opts['t']) s.mode = kDmpVerifyContent;
  s.recompute = s.mode == kDmpVerifyContent;
  s.record = opts['u'] || opts['v'];
  s.transfer = opts['t'] != nullptr;
  s.perArchive = opts['z'] != nullptr;
  s.quiet = opts['q'] != nullptr;
  s.skipScripts = opts['X'] != nullptr;
  if (const StrPtr* m = opts['m']) s.max = m->Atoi() > 0 ? m->Atoi() : 0;
  if (const StrPtr* b = opts['b']) s.batch = b->Atoi() < 0 ? kDefaultBatch : b->Atoi();
  if (s.perArchive) s.batch = 0;

  int needs = Rh::kNeedReadMeta | Rh::kNeedReadArchive;
  if (s.record) needs |= Rh::kNeedWriteMeta;
  if (rh->ForwardIfReplica(needs, e)) return;
  DmFileMapper* mapper = nullptr;
  bool ok = rh->CheckPermContext(kDmAccessAdmin, &mapper, e);
  std::unique_ptr<DmFileMapper> fm(mapper);
  if (!ok) return;
  s.tagged = rh->Tagged() && rh->ClientLevel() > kLevelTaggedVerify;
  VerifiedFolders folders;

  for (int i = 0; i < args.Count() && !e->Test() && !rh->Cancelled(0); ++i) {
    const StrPtr* arg = args.Arg(i);
    const bool deep = strstr(arg->Text(), "...") != nullptr;
    // One that cannot be placed so is walked in its depots' whole folders.
    const bool placed = deep && NoteBelow(rh, *arg, &folders);
    Error ae;
    fm->SetArg(arg, kDmArgPlain, &ae);
    if (rh->ReportIfError(&ae)) continue;
    int left = s.max;
    DmrRev at;
    bool resume = false;
    for (;;) {
      DmrRev next;
      DmpVerify v(fm.get(), s.mode, s.perArchive, left, s.batch, resume ? &at : nullptr, &next,
                  e);
      if (e->Test()) break;
      while (!rh->Cancelled(0)) {
        DmrRev* r = v.Next();
        if (!r) break;
        if (!deep) NoteFolder(rh, *r, &folders);
        else if (!placed) folders.depots.insert(DepotOf(r->REdfile));
        VerifyRevision(rh, s, v, *r);
      }
      if (!s.quiet && !v.Count()) {
        Error empty;
        v.EmptyResult(arg, &empty);
        rh->ReportError(&empty);
      }
      if (!v.More() || rh->Cancelled(0)) break;
      rh->WaitWhilePaused(e);
      if (e->Test()) break;
      if (s.max) left -= s.batch;
      at = next;
      resume = true;
    }
  }
  if (!e->Test() && !rh->Cancelled(0)) ReportStranded(rh, folders);
  if (!e->Test() && !rh->Cancelled(0)) ReportUnnamedArchives(rh, folders);
  rh->EndCommand(e);
}
