// Ticket: reading, matching and private rewriting of ticket files.

#include "support/ticket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "support/error.h"
#include "support/fileio.h"
#include "support/filesys.h"
#include "support/iofault.h"
#include "support/lockfile.h"
#include "support/signaler.h"

namespace {

const char kAnyUser[] = "******";
const int kTempAttempts = 10;
// Times a lock is taken again after the file it was on was replaced.
const int kLockAttempts = 100;
// The ticket file is the owner's, and read-only so no editor saves over it.
const mode_t kTicketMode = 0400;

// The temporary a rewrite made beside the ticket file, removed by an
// interrupt or a stop that ends the process before the rename: left, it
// would stay in the user's folder for good.
class PendingTemp {
 public:
  PendingTemp() { signaler.OnIntr(Remove, this); }
  ~PendingTemp() { signaler.DeleteOnIntr(this); }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

  // Creates the file exclusively, unless the clean-up ran already (the
  // process is ending); the clean-up waits for a creation under way.
  int Create(const char* name) {
    std::lock_guard<std::mutex> hold(lock);
    if (ending) {
      errno = EINTR;
      return -1;
    }
    path = name;
    const int fd = IoOpen(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    made = fd >= 0;
    return fd;
  }
  // Renamed or removed: nothing left to remove.
  void Done() {
    std::lock_guard<std::mutex> hold(lock);
    made = false;
  }

 private:
  static void Remove(void* self) {
    PendingTemp* t = static_cast<PendingTemp*>(self);
    std::lock_guard<std::mutex> hold(t->lock);
    t->ending = true;
    if (t->made) IoUnlink(t->path.c_str());
  }
  std::mutex lock;
  bool made = false;
  bool ending = false;
  std::string path;
};

bool UserMatch(const StrPtr& a, const StrPtr& b) {
  return !std::strcmp(a.Text(), kAnyUser) || !std::strcmp(b.Text(), kAnyUser) ||
         !a.SCompare(b);
}

void ParseLine(const char* s, const char* end, TicketTable* table) {
  const char* eq = static_cast<const char*>(std::memchr(s, '=', static_cast<size_t>(end - s)));
  if (!eq) return;
  const char* colon =
      static_cast<const char*>(std::memchr(eq + 1, ':', static_cast<size_t>(end - eq - 1)));
  if (!colon) return;
  table->AddItem(StrRef(s, static_cast<int>(eq - s)),
                 StrRef(eq + 1, static_cast<int>(colon - eq - 1)),
                 StrRef(colon + 1, static_cast<int>(end - colon - 1)));
}

// An exclusive lock on the file at the path from the read to the rename of
// its rewrite, so that two updates at once each see the other's entry. A
// rewrite puts a new file at the path: a lock won on the one it replaced is
// let go and taken again. A missing file is created empty to be locked.
// -1 when the file cannot be opened (the rewrite then reports why) or the
// lock not taken (with e set).
int LockTicketFile(const StrPtr& path, Error* e) {
  for (int i = 0; i < kLockAttempts; ++i) {
    int fd = IoOpen(path.Text(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT)
      fd = IoOpen(path.Text(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return -1;
    }
    if (lockFile(fd, LockExclusive) < 0) {
      e->Sys("lock", path);
      ::close(fd);
      return -1;
    }
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(path.Text(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  e->Sys("lock", path);
  return -1;
}

}  // namespace

TicketTable::~TicketTable() {
  for (int i = 0; i < Count(); ++i) delete Item(i);
}

TicketItem* TicketTable::GetItem(const StrRef& port, const StrRef& user) {
  StrBuf p;
  Ticket::NormalPort(port, p);
  for (int i = 0; i < Count(); ++i) {
    TicketItem* t = Item(i);
    if (!t->port.CCompare(p) && UserMatch(t->user, user)) return t;
  }
  return nullptr;
}

void TicketTable::AddItem(const StrRef& port, const StrRef& user, const StrRef& ticket) {
  TicketItem* t = new TicketItem;
  Ticket::NormalPort(port, t->port);
  t->user.Set(user);
  t->ticket.Set(ticket);
  Put(t);
}

void TicketTable::PutItem(const StrRef& port, const StrRef& user, const StrRef& ticket) {
  TicketItem* t = GetItem(port, user);
  if (!t) {
    AddItem(port, user, ticket);
    return;
  }
  t->ticket.Set(ticket);
  t->user.Set(user);
}

void TicketTable::DeleteItem(const StrRef& port, const StrRef& user) {
  if (TicketItem* t = GetItem(port, user)) t->deleted = 1;
}

void Ticket::NormalPort(const StrPtr& port, StrBuf& out) {
  out.Clear();
  if (!std::memchr(port.Text(), ':', static_cast<size_t>(port.Length())))
    out.Append("localhost:");
  out.Append(&port);
}

Ticket::~Ticket() {
  delete table;
  delete file;
}

int Ticket::Init() {
  if (file || !path || !path->Length()) return 1;
  struct stat st;
  if (::stat(path->Text(), &st) == 0 && S_ISDIR(st.st_mode)) return 1;
  if (!table) table = new TicketTable;
  file = FileSys::Create(static_cast<FileSysType>(FileText | FileLineShare));
  file->Set(*path);
  return 0;
}

void Ticket::ReadTicketFile(Error* e) {
  if (!(file->Stat() & StatExists)) return;
  file->Open(OpenRead, e);
  if (e->Test()) return;
  StrBuf line;
  while (file->ReadLine(&line, e) && !e->Test()) {
    // The line reader leaves a lone CR inside the line; it ends an entry too.
    const char* s = line.Text();
    const char* end = s + line.Length();
    while (s < end) {
      const char* cr = static_cast<const char*>(std::memchr(s, '\r', static_cast<size_t>(end - s)));
      const char* stop = cr ? cr : end;
      ParseLine(s, stop, table);
      s = stop + (cr ? 1 : 0);
    }
  }
  Error ce;
  file->Close(e->Test() ? &ce : e);
}

void Ticket::WriteTicketFile(Error* e) {
  StrBuf content;
  for (int i = 0; i < table->Count(); ++i) {
    TicketItem* t = table->Item(i);
    if (t->deleted) continue;
    content.Append(&t->port);
    content.Append("=");
    content.Append(&t->user);
    content.Append(":");
    content.Append(&t->ticket);
    content.Append("\n");
  }

  // Created exclusively and private from the start; the rename replaces a
  // link at the ticket path rather than writing through it.
  StrBuf dir(*path);
  const char* slash = std::strrchr(dir.Text(), '/');
  dir.SetLength(slash ? static_cast<int>(slash - dir.Text()) + 1 : 0);
  dir.Terminate();
  StrBuf temp;
  PendingTemp pending;
  int fd = -1;
  for (int i = 0; i < kTempAttempts && fd < 0; ++i) {
    char leaf[50];
    file->TempName(leaf);
    temp.Set(dir);
    temp.Append(leaf);
    fd = pending.Create(temp.Text());
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    e->Sys("open for write", temp);
    return;
  }

  bool ok = FdWriteAll(fd, content.Text(), static_cast<size_t>(content.Length()));
  if (!ok) e->Sys("write", temp);
  if (ok && IoFchmod(fd, kTicketMode, temp.Text()) < 0) {
    ok = false;
    e->Sys("chmod", temp);
  }
  if (::close(fd) < 0 && ok) {
    ok = false;
    e->Sys("close", temp);
  }
  if (ok && IoRename(temp.Text(), path->Text()) < 0) {
    ok = false;
    e->Sys("rename", *path);
  }
  // Renamed, the name is the ticket file's: a signal from here on must not
  // remove it.
  if (ok) pending.Done();
  if (!ok) IoUnlink(temp.Text());
  pending.Done();
}

// The first entry for port and user in the file as it is now, else the
// first for orPort and user, or null.
TicketItem* Ticket::Find(const StrPtr& port, const StrPtr& user, const StrPtr* orPort) {
  if (Init()) return nullptr;
  Error e;
  ReadTicketFile(&e);
  if (e.Test()) return nullptr;
  TicketItem* t = table->GetItem(StrRef(port), StrRef(user));
  if (!t && orPort && orPort->Length()) t = table->GetItem(StrRef(*orPort), StrRef(user));
  return t;
}

char* Ticket::GetTicket(StrPtr& port, StrPtr& user) {
  TicketItem* t = Find(port, user);
  return t ? t->ticket.Text() : nullptr;
}

char* Ticket::GetTicket(const StrPtr& port, const StrPtr& orPort, const StrPtr& user) {
  TicketItem* t = Find(port, user, &orPort);
  return t ? t->ticket.Text() : nullptr;
}

char* Ticket::GetUser(const StrPtr& port) {
  TicketItem* t = Find(port, StrRef(kAnyUser));
  return t ? t->user.Text() : nullptr;
}

void Ticket::ListUser(const StrPtr& user, StrBuf& out) {
  if (Init()) return;
  Error e;
  ReadTicketFile(&e);
  if (e.Test()) return;
  for (int i = 0; i < table->Count(); ++i) {
    TicketItem* t = table->Item(i);
    if (std::strcmp(t->user.Text(), user.Text())) continue;
    out.Append(&t->port);
    out.Append(" ");
    out.Append(&t->ticket);
    out.Append("\n");
  }
}

void Ticket::List(StrBuf& out) {
  if (Init()) return;
  Error e;
  ReadTicketFile(&e);
  if (e.Test()) return;
  for (int i = 0; i < table->Count(); ++i) {
    TicketItem* t = table->Item(i);
    out.Append(&t->port);
    out.Append(" (");
    out.Append(&t->user);
    out.Append(") ");
    out.Append(&t->ticket);
    out.Append("\n");
  }
}

int Ticket::UpdateTicket(const StrPtr& port, StrPtr& user, StrPtr& ticket, int remove,
                         Error* e) {
  if (int r = Init()) return r;
  int lock = LockTicketFile(*path, e);
  if (!e->Test()) ReadTicketFile(e);
  if (!e->Test()) {
    if (remove)
      table->DeleteItem(StrRef(port), StrRef(user));
    else
      table->PutItem(StrRef(port), StrRef(user), StrRef(ticket));
    WriteTicketFile(e);
  }
  if (lock >= 0) ::close(lock);
  return 0;
}
