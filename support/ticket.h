// Ticket: the ticket and trust files, lines "port=user:ticket" mapping a
// server port and a user to a secret. A rewrite replaces the whole file with
// a private temporary file renamed over it; an update holds a lock on the
// file from its read to that rename, so updates of several processes do not
// lose each other's entries. The caller's path must outlive the object; one
// object serves one operation, one thread.

#ifndef QX_SUPPORT_TICKET_H
#define QX_SUPPORT_TICKET_H

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;
class FileSys;

struct TicketItem {
  StrBuf port;
  StrBuf user;
  StrBuf ticket;
  int deleted = 0;
};

// Owns its entries; file order, new entries at the end.
class TicketTable : public VarArray {
 public:
  TicketTable() = default;
  ~TicketTable();

  // The first entry with the port (any case) and the user, where "******"
  // on either side matches any user; deleted entries match too.
  TicketItem* GetItem(const StrRef& port, const StrRef& user);
  void AddItem(const StrRef& port, const StrRef& user, const StrRef& ticket);
  void PutItem(const StrRef& port, const StrRef& user, const StrRef& ticket);
  void DeleteItem(const StrRef& port, const StrRef& user);

  TicketItem* Item(int i) const { return static_cast<TicketItem*>(Get(i)); }
};

class Ticket {
 public:
  explicit Ticket(const StrPtr* path) : table(nullptr), file(nullptr), path(path) {}
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // Non-zero when unusable: already prepared, empty path or a directory.
  int Init();
  void ReadTicketFile(Error* e);
  void WriteTicketFile(Error* e);

  // The ticket for port and user, or null.
  char* GetTicket(StrPtr& port, StrPtr& user);
  // The ticket for port and user, else for orPort (when not empty) and
  // user, from one read of the file; or null.
  char* GetTicket(const StrPtr& port, const StrPtr& orPort, const StrPtr& user);
  // The user of the first entry for the port, or null.
  char* GetUser(const StrPtr& port);
  void ListUser(const StrPtr& user, StrBuf& out);
  void List(StrBuf& out);
  int UpdateTicket(const StrPtr& port, StrPtr& user, StrPtr& ticket, int remove, Error* e);

  // A port without ":" names "localhost:" and that port.
  static void NormalPort(const StrPtr& port, StrBuf& out);

 private:
  TicketItem* Find(const StrPtr& port, const StrPtr& user, const StrPtr* orPort = nullptr);

  TicketTable* table;
  FileSys* file;
  const StrPtr* path;
};

#endif
