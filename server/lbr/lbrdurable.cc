#include "server/lbr/lbrdurable.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "server/db/btcache.h"
#include "server/db/dbcrashpoint.h"
#include "server/db/dbspilllist.h"
#include "support/error.h"
#include "support/fdcloser.h"
#include "support/iofault.h"
#include "support/md5.h"

namespace {

// Past this many files a batch is made durable by one flush of its file
// system instead of a sync of each file.
constexpr size_t kWholeFlush = 4096;

using Names = std::vector<std::pair<std::string, std::string>>;  // temp, target

// The held files of a batch of a million take a few bytes each in memory:
// their names wait in a spill list, "temp\0target" each, and are read
// back a part at a time.
void PutHeld(DbSpillList& held, const std::string& temp, const std::string& target) {
  std::string entry(temp);
  entry.push_back('\0');
  entry.append(target);
  held.Append(entry);
}

// Entries from..to-1 of held (all, or those before the first that cannot
// be read back: e says why).
Names GetHeld(const DbSpillList& held, size_t from, size_t to, Error* e) {
  Names out;
  std::string entry;
  for (size_t i = from; i < to && held.Get(i, entry, e); ++i) {
    const size_t nul = entry.find('\0');
    out.emplace_back(entry.substr(0, nul), entry.substr(nul + 1));
  }
  return out;
}

// Held names are read back this many at a time: a part takes a few
// hundred bytes a name, so it follows the held pages' bound (16384 at the
// default, fewer under a small bound).
size_t Part() { return std::clamp<size_t>(BTCache::MemoryBound() / 512, 64, 16384); }

struct Batch {
  bool open = false;
  bool whole = false;  // known at Begin to pass kWholeFlush
  DbSpillList held{"archive-names.spill"};
  std::set<std::string> dirs;
  std::set<std::string> made;  // folders missing until the batch made them
  FdCloser closer;

  ~Batch() { Drop(); }
  void Drop() {
    closer.Finish();
    const size_t part = Part();
    for (size_t from = 0; from < held.Size(); from += part) {
      Error ignored;
      for (auto& h : GetHeld(held, from, std::min(held.Size(), from + part), &ignored))
        IoUnlink(h.first.c_str());
    }
    held.Clear();
    dirs.clear();
    made.clear();
    open = false;
    whole = false;
  }
};

Batch& TheBatch() {
  static Batch batch;
  return batch;
}

// The replacements held back, replacement name and archive file each.
struct Replacements {
  bool open = false;
  std::vector<std::pair<std::string, std::string>> held;
  std::vector<LbrDurable::Settle> elsewhere;

  ~Replacements() { Drop(); }
  void Drop() {
    for (auto& h : held) IoUnlink(h.first.c_str());
    for (auto& settle : elsewhere) {
      Error ignored;
      settle(false, &ignored);
    }
    held.clear();
    elsewhere.clear();
    open = false;
  }
};

Replacements& TheReplacements() {
  static Replacements r;
  return r;
}

const char kReplacementMark[] = ",new.";
// The most digits of a process id in a replacement's name, and the hex
// digits of the digest that ends a key cut short.
constexpr long kPidDigits = 10;
constexpr long kKeyDigest = 16;

LbrDurable::Observer observer = nullptr;

void Tell(const char* step, const std::string& path) {
  if (observer) observer(step, path.c_str());
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash ? path.substr(0, slash) : "/";
}

// At most this many syncs or renames of a batch run at once.
constexpr size_t kSyncThreads = 8;
// Fewer files than this a thread are synced or renamed by the caller
// alone: a thread costs about as much as that many small renames.
constexpr size_t kPerThread = 64;

// What a sync that failed reports: the call and its errno.
struct SyncFailure {
  const char* op = nullptr;
  int err = 0;
};

// Opens path and applies sync (fsync or fdatasync) to it; touches nothing
// shared, so that several may run at once.
SyncFailure SyncRaw(const std::string& path, int flags, bool dataOnly) {
  SyncFailure f;
  int fd = IoOpen(path.c_str(), O_RDONLY | flags, 0);
  if (fd < 0) {
    f.op = "open";
    f.err = errno;
    return f;
  }
  if (IoSync(fd, !dataOnly, path.c_str()) < 0) {
    f.op = dataOnly ? "fdatasync" : "fsync";
    f.err = errno;
  }
  close(fd);
  return f;
}

void Report(const SyncFailure& f, const std::string& path, Error* e) {
  errno = f.err;
  e->Sys(f.op, StrRef(path.c_str()));
}

void SyncPath(const std::string& path, int flags, bool dataOnly, Error* e) {
  Tell(dataOnly ? "fdatasync" : "fsync", path);
  SyncFailure f = SyncRaw(path, flags, dataOnly);
  if (f.op) Report(f, path, e);
}

size_t Depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

// Runs work(i) for every i below count, on this thread and up to
// threads - 1 others (at most kSyncThreads in all): each call waits mostly
// on the disk or the file system's own locks, so several go at once.
// work touches nothing shared but its own item.
template <class Work>
void EachAtOnce(size_t count, size_t threads, Work work) {
  std::atomic<size_t> next(0);
  auto run = [&]() {
    for (size_t i; (i = next++) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  threads = std::min({threads, count, kSyncThreads});
  // Without a thread to be had, this one does what is left.
  try {
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
  }
  run();
  for (std::thread& t : helpers) t.join();
}

// Syncs the directories, deepest first as Directories orders them. Each
// sync waits mostly on the disk, so the directories of one depth are
// synced together, on a few threads; none is synced before every deeper
// one is done. The error is that of the first failing directory in the
// order, as when they are synced one by one.
void SyncDirectories(const std::vector<std::string>& dirs, Error* e) {
  for (size_t from = 0; from < dirs.size() && !e->Test();) {
    size_t to = from + 1;
    while (to < dirs.size() && Depth(dirs[to]) == Depth(dirs[from])) ++to;
    if (to - from == 1) {
      SyncPath(dirs[from], O_DIRECTORY, false, e);
      from = to;
      continue;
    }
    for (size_t i = from; i < to; ++i) Tell("fsync", dirs[i]);
    std::vector<SyncFailure> failed(to - from);
    EachAtOnce(to - from, kSyncThreads,
               [&](size_t i) { failed[i] = SyncRaw(dirs[from + i], O_DIRECTORY, false); });
    for (size_t i = from; i < to; ++i)
      if (failed[i - from].op) {
        Report(failed[i - from], dirs[i], e);
        break;
      }
    from = to;
  }
}

// Syncs the content of each held temporary file. The error is that of the
// first failing file in the batch's order.
void SyncContents(const Names& held, Error* e) {
  for (const auto& h : held) Tell("fdatasync", h.first);
  std::vector<SyncFailure> failed(held.size());
  EachAtOnce(held.size(), held.size() / kPerThread,
             [&](size_t i) { failed[i] = SyncRaw(held[i].first, 0, true); });
  for (size_t i = 0; i < held.size(); ++i)
    if (failed[i].op) {
      Report(failed[i], held[i].first, e);
      return;
    }
}

// Renames the held files of a part into place, those of one folder on one
// thread (renames in a folder wait on its lock), and takes the renamed
// ones off the part; a failure is reported for the last failing file of
// the part, the first a rename from the back would meet.
void RenamePart(Names& held, Error* e) {
  const size_t upto = 0;
  std::vector<std::vector<size_t>> folders;
  {
    std::map<std::string, size_t> byFolder;
    for (size_t i = held.size(); i-- > upto;) {
      auto at = byFolder.emplace(Parent(held[i].second), folders.size());
      if (at.second) folders.emplace_back();
      folders[at.first->second].push_back(i);
    }
  }
  std::vector<int> err(held.size(), -1);  // errno of a failed rename, 0 when done
  EachAtOnce(folders.size(), (held.size() - upto) / kPerThread, [&](size_t f) {
    for (size_t i : folders[f])
      err[i] = IoRename(held[i].first.c_str(), held[i].second.c_str()) < 0 ? errno : 0;
  });
  size_t failed = held.size();
  for (size_t i = held.size(); i-- > upto;) {
    if (err[i] == 0) Tell("rename", held[i].second);
    else if (failed == held.size()) failed = i;
  }
  if (failed < held.size() && !e->Test()) {
    errno = err[failed];
    e->Sys("rename", StrRef(held[failed].second.c_str()));
  }
  size_t kept = 0;
  // Never one onto itself: a string moved onto itself comes out empty, and
  // its temporary would then stay.
  for (size_t i = 0; i < held.size(); ++i)
    if (err[i] != 0) {
      if (kept != i) held[kept] = std::move(held[i]);
      ++kept;
    }
  held.resize(kept);
}

// Renames the held files into place, a part at a time from the back, and
// leaves on the list those not renamed. The renames a fault point stands
// for a failure of are decided first, in the order the batch renames, so
// that the files before it are renamed and it and those after are not; a
// real failure is reported for the last failing file of the list.
void RenameHeld(DbSpillList& held, Error* e) {
  size_t upto = 0;  // the renames from the back down to this index are tried
  Error fault;
  std::string entry;
  for (size_t i = held.Size(); i-- > 0;) {
    if (!held.Get(i, entry, e)) return;
    if (DbFaultPoint("rename", "rename", entry.c_str() + entry.find('\0') + 1, &fault)) {
      upto = i + 1;
      break;
    }
  }
  Error failed, lost;
  const size_t partSize = Part();
  std::vector<Names> left;  // of each part from the back, those not renamed
  for (size_t to = held.Size(); to > upto && !lost.Test();) {
    const size_t from = to - std::min(to - upto, partSize);
    Names part = GetHeld(held, from, to, &lost);
    if (lost.Test()) break;
    Error pe;
    RenamePart(part, &pe);
    if (pe.Test() && !failed.Test()) failed = pe;
    // Only those not renamed, in room of their own size: a whole part's
    // room kept for each would grow with the batch.
    if (!part.empty())
      left.emplace_back(std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    to = from;
  }
  if (!e->Test()) *e = fault.Test() ? fault : lost.Test() ? lost : failed;
  if (lost.Test()) return;
  // What stays held: those not tried, then those whose rename failed.
  DbSpillList kept("archive-names.spill");
  for (size_t from = 0; from < upto; from += partSize)
    for (auto& h : GetHeld(held, from, std::min(upto, from + partSize), e)) PutHeld(kept, h.first, h.second);
  for (size_t k = left.size(); k-- > 0;)
    for (auto& h : left[k]) PutHeld(kept, h.first, h.second);
  held.Swap(kept);
}

// The directories whose entries the batch changed, with the ancestors a
// new archive's folder may have been made in, deepest first so that no
// entry is made durable before what it names.
std::vector<std::string> Directories(const std::set<std::string>& dirs) {
  std::set<std::string> all;
  for (std::string d : dirs) {
    while (all.insert(d).second) {
      std::string up = Parent(d);
      if (up == d) break;
      d = up;
    }
  }
  std::vector<std::string> out(all.begin(), all.end());
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return out;
}

// One syncfs per file system that holds one of the directories: the data
// and entries of every file written there reach the disk in one flush.
void SyncFileSystems(const std::set<std::string>& dirs, Error* e) {
  std::set<dev_t> done;
  for (const std::string& d : dirs) {
    struct stat st;
    if (stat(d.c_str(), &st) < 0) {
      e->Sys("stat", StrRef(d.c_str()));
      return;
    }
    if (!done.insert(st.st_dev).second) continue;
    int fd = IoOpen(d.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) {
      e->Sys("open", StrRef(d.c_str()));
      return;
    }
    Tell("syncfs", d);
    int rc = IoSyncfs(fd, d.c_str());
    close(fd);
    if (rc < 0) {
      e->Sys("syncfs", StrRef(d.c_str()));
      return;
    }
  }
}

}  // namespace

void LbrDurable::Begin(int expected) {
  Batch& b = TheBatch();
  b.Drop();
  b.open = true;
  b.whole = expected > 0 && static_cast<size_t>(expected) > kWholeFlush;
}

int LbrDurable::Active() { return TheBatch().open; }

bool LbrDurable::StartsWriteBack() {
  const Batch& b = TheBatch();
  return b.open && !b.whole;
}

bool LbrDurable::Hold(const StrPtr& temp, const StrPtr& target, bool knownAbsent) {
  Batch& b = TheBatch();
  if (!b.open) return false;
  struct stat st;
  if (!knownAbsent && lstat(target.Text(), &st) == 0) return false;
  PutHeld(b.held, temp.Text(), target.Text());
  b.dirs.insert(Parent(target.Text()));
  return true;
}

bool LbrDurable::FolderMissing(const StrPtr& file) {
  struct stat st;
  return stat(Parent(file.Text()).c_str(), &st) < 0 && errno == ENOENT;
}

void LbrDurable::FolderMade(const StrPtr& file) {
  Batch& b = TheBatch();
  if (b.open) b.made.insert(Parent(file.Text()));
}

bool LbrDurable::InFolderMade(const StrPtr& file) {
  const Batch& b = TheBatch();
  return b.open && !b.made.empty() && b.made.count(Parent(file.Text()));
}

void LbrDurable::Renamed(const StrPtr& file) {
  Batch& b = TheBatch();
  if (!b.open) return;
  Tell("rename", file.Text());
  b.dirs.insert(Parent(file.Text()));
}

void LbrDurable::CloseLater(int fd) {
  Batch& b = TheBatch();
  if (b.open)
    b.closer.Add(fd);
  else
    close(fd);
}

void LbrDurable::SyncFile(const StrPtr& path, Error* e) { SyncPath(path.Text(), 0, false, e); }

void LbrDurable::SyncContent(const StrPtr& path, Error* e) { SyncPath(path.Text(), 0, true, e); }

void LbrDurable::SyncDirectoryOf(const StrPtr& path, Error* e) {
  SyncPath(Parent(path.Text()), O_DIRECTORY, false, e);
}

void LbrDurable::Observe(Observer o) { observer = o; }

void LbrDurable::Commit(Error* e) {
  Batch& b = TheBatch();
  if (!b.open) return;
  // Each file's own sync costs about a tenth of a millisecond even on an
  // idle disk; one flush of the file system costs what other programs left
  // unwritten (about half a second per gigabyte). Past this many files the
  // flush wins whatever the others write. The names need no second flush:
  // syncing each directory commits them, as for a smaller batch.
  const bool whole = b.held.Size() > kWholeFlush;
  // The contents first, so that no name ever points at unsynced data.
  if (whole) SyncFileSystems(b.dirs, e);
  else SyncContents(GetHeld(b.held, 0, b.held.Size(), e), e);
  if (!e->Test()) RenameHeld(b.held, e);
  if (!e->Test()) SyncDirectories(Directories(b.dirs), e);
  b.Drop();
}

void LbrDurable::Abandon() { TheBatch().Drop(); }

void LbrDurable::HoldReplacements() {
  Replacements& r = TheReplacements();
  r.Drop();
  r.open = true;
}

bool LbrDurable::HoldReplacement(const StrPtr& temp, const StrPtr& target, Error* e) {
  Replacements& r = TheReplacements();
  struct stat st;
  if (!r.open || lstat(target.Text(), &st) != 0) return false;
  std::string name = ReplacementName(target.Text(), static_cast<long>(getpid()));
  if (IoRename(temp.Text(), name.c_str()) < 0) {
    e->Sys("rename", StrRef(name.c_str()));
    return true;
  }
  r.held.emplace_back(std::move(name), target.Text());
  return true;
}

void LbrDurable::PutReplacements(Error* e) {
  Replacements& r = TheReplacements();
  for (auto& h : r.held) {
    Error re;
    if (IoRename(h.first.c_str(), h.second.c_str()) < 0) re.Sys("rename", StrRef(h.second.c_str()));
    // One that failed is left for recovery to put in.
    if (re.Test() && !e->Test()) *e = re;
  }
  for (auto& settle : r.elsewhere) {
    Error re;
    settle(true, &re);
    if (re.Test() && !e->Test()) *e = re;
  }
  r.held.clear();
  r.elsewhere.clear();
  r.open = false;
}

void LbrDurable::DropReplacements() { TheReplacements().Drop(); }

bool LbrDurable::HoldsReplacements() { return TheReplacements().open; }

void LbrDurable::HoldElsewhere(Settle settle) { TheReplacements().elsewhere.push_back(std::move(settle)); }

std::string LbrDurable::ReplacementKey(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  long nameMax = pathconf(Parent(target).c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  // Room for the mark and the longest process id, whichever id it is, so
  // that one target always gives one key.
  const long room = nameMax - static_cast<long>(sizeof kReplacementMark - 1) - kPidDigits;
  const long length = static_cast<long>(target.size() - from);
  if (length <= room) return target;
  // An archive's name may come within a few bytes of the limit (",t" and
  // ".gz" of a file at it): the start of the name, and a digest of all of
  // it to tell one such name from another.
  MD5 md5;
  md5.Update(target.data() + from, static_cast<int>(length));
  StrBuf hex;
  md5.Final(hex);
  size_t keep = static_cast<size_t>(std::max(0L, room - 1 - kKeyDigest));
  // Not inside a UTF-8 character.
  while (keep > 0 && (static_cast<unsigned char>(target[from + keep]) & 0xc0) == 0x80) --keep;
  return target.substr(0, from + keep) + "~" + std::string(hex.Text(), kKeyDigest);
}

std::string LbrDurable::ReplacementName(const std::string& target, long pid) {
  return ReplacementKey(target) + kReplacementMark + std::to_string(pid);
}

bool LbrDurable::ReplacementOf(const std::string& name, std::string* key, long* pid) {
  const size_t at = name.rfind(kReplacementMark);
  if (at == std::string::npos || at == 0) return false;
  const std::string digits = name.substr(at + sizeof kReplacementMark - 1);
  if (digits.empty() || digits.size() > static_cast<size_t>(kPidDigits) ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *key = name.substr(0, at);
  *pid = std::atol(digits.c_str());
  return true;
}
