// The spec listings: depots, clients/labels/branches, users, groups,
// protections, servers and streams, and the mapping lines of a file
// argument. Each reads its tables under one lock set that is gone before
// the constructor returns, owns its rows and hands them out in order
// through Next (null at the end, and always after a failure). FormatRow
// sets the row's info line on the Error given. One thread.

#ifndef QX_SERVER_DM_PROC_DMPLISTS_H
#define QX_SERVER_DM_PROC_DMPLISTS_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbTable;
class DmContext;
class DmFileMapper;
class Error;
class MapTable;

// Rows handed out one at a time.
template <class Row>
class DmpList {
 public:
  Row* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }

 protected:
  std::vector<Row> rows;
  size_t cursor = 0;
};

struct DmrDepotDomain {
  DmrDepot depot;
  DmrDomain domain;
};

// The depots under which the caller's protections may show something.
class DmpDepots : public DmpList<DmrDepotDomain> {
 public:
  DmpDepots(DmFileMapper* fm, Error* e);
  static void FormatRow(const DmrDepotDomain& row, Error* e);
};

// Clients, labels or branches (type 'c', 'l', 'b'). pattern: already in
// map syntax ("..." for "*"), lowered when caseless; null for none.
class DmpDomains : public DmpList<DmrDomain> {
 public:
  DmpDomains(DmFileMapper* fm, int hasFileArg, char type, const StrPtr* owner,
             const StrPtr* pattern, int caseless, int max, int times, const StrPtr* stream,
             Error* e);
  void FormatRow(const DmrDomain& row, Error* e) const;

 private:
  DmFileMapper* fm;
  int times;
};

// tables: 0 db.user, 1 db.user.rp, 2 both (each name once); type 3 every
// type, else that user type only. pattern: a user name pattern or null.
class DmpUsers : public DmpList<DmrUser> {
 public:
  DmpUsers(DmContext* dm, const StrPtr* pattern, int max, int tables, int type, Error* e);
  // Sets the "no such user" warning for arg when nothing was found.
  void EmptyResult(const StrPtr* arg, Error* e) const;
  static void FormatRow(const DmrUser& row, int longForm, Error* e);
};

class DmpGroups : public DmpList<DmrGroup> {
 public:
  // user: the member whose groups are listed; group: the group whose rows
  // are listed (either may be null). fullRows: every membership row, else
  // one row per group.
  DmpGroups(DmContext* dm, const StrPtr* user, const StrPtr* group, int subgroups, int users,
            int owners, int indirect, int verbose, int fullRows, int max, Error* e);
  void FormatRow(const DmrGroup& row, Error* e) const;
  // Whether the row's member names an existing group (asGroup) or user.
  bool IsValid(const DmrGroup& row, int asGroup) const;

 private:
  int verbose;
  std::vector<StrBuf> groupNames;
  std::vector<StrBuf> userNames;
};

struct DmrProtectLine {
  DmrProtect line;
  int number = 0;  // from 1, in the combined list
};

class DmpProtects : public DmpList<DmrProtectLine> {
 public:
  // extra: protection rows put before the table's (may be null). hasArg:
  // the mapper holds a file argument, and only lines that may touch it
  // are listed. name: whose lines (null: every line). host: the client
  // address (null: any).
  DmpProtects(const std::vector<DmrProtect>* extra, DmFileMapper* fm, int hasArg, const StrPtr* name,
              int isGroup, const StrPtr* host, Error* e);
  static void FormatRow(const DmrProtect& row, Error* e);
  void FormatMax(Error* e) const;
  int MaxPerm() const { return maxPerm; }

 private:
  void MaxAccess(MapTable* files);

  int maxPerm = 0;
};

class DmpServers : public DmpList<DmrServer> {
 public:
  DmpServers(DmContext* dm, Error* e);
  static void FormatRow(const DmrServer& row, Error* e);
};

struct DmrStreamDomain {
  DmrStream stream;
  DmrDomain domain;
};

// The streams the mapper's argument covers (every stream without one)
// under which the caller may see something.
class DmpStreams : public DmpList<DmrStreamDomain> {
 public:
  DmpStreams(DmFileMapper* fm, int hasArg, Error* e);
  static void FormatRow(const DmrStreamDomain& row, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e) const;
};

struct DmWhereRow {
  int mapFlag = 0;
  StrBuf clientFile;
  StrBuf depotFile;
};

// The lines of the argument's client map, highest precedence first.
class DmpWhere : public DmpList<DmWhereRow> {
 public:
  DmpWhere(DmFileMapper* fm, int newerClient, Error* e);
  static void FormatRow(const DmWhereRow& row, const StrPtr& localPath, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e) const;
};

struct DmReviewRow {
  int change = 0;
  StrBuf user;
  StrBuf email;
  StrBuf fullName;
};

// The submitted changes first..last (inclusive), each with its user's
// address; a user without a row shows the name in its place.
class DmpReview : public DmpList<DmReviewRow> {
 public:
  // The users come from the authentication server's table when one is set.
  DmpReview(DmFileMapper* fm, int first, int last, Error* e);
  static void FormatRow(const DmReviewRow& row, Error* e);
};

// The users whose review lines may touch the mapper's argument, or with a
// change, whose review mapping takes one of the change's files; users and
// review lines from the authentication server when one is set.
class DmpReviews : public DmpList<DmrUser> {
 public:
  DmpReviews(DmFileMapper* fm, int hasChange, int change, Error* e);
  static void FormatRow(const DmrUser& row, Error* e);
};

// One change's listing line: its number, day (or date and time with
// times), user, client and description (text: shortened and quoted, or
// with longDesc indented after a blank line).
void DmpFormatChangeRow(const DmrChange& row, const StrPtr& text, int times, int longDesc,
                        Error* e);

// Changes newest first: those touching the mapper's argument, of a client
// or user ("-name": every user but that one), of a status, in a range of
// change numbers or dates, up to max. The rows come one of five ways (the
// change table narrowed by the files, the files' revisions, shelved files,
// opened and shelved files, or the change table alone); a restricted
// change of another user is shown only where the caller may see one of
// its files, unless all (option f) is given.
struct DmpChangesOptions {
  const StrPtr* client = nullptr;  // option c
  int hasStatus = 0;               // option s
  int status = 0;                  // 0 pending, 1 submitted, 2 shelved
  const StrPtr* user = nullptr;    // option u
  int integrations = 0;            // option i
  int max = 0;                     // option m; 0: no limit
  int longDesc = 0;                // option l
  int times = 0;                   // option t
  int shortDesc = 0;               // option L: 250 characters of the full one
  int all = 0;                     // option f
};

class DmpChanges : public DmpList<DmrChange> {
 public:
  DmpChanges(DmFileMapper* fm, int hasFileArg, const DmpChangesOptions& o, Error* e);
  // The description shown: the whole one with the long form, the first
  // 250 characters of it with the short form, else the stored one.
  const StrPtr& Description(const DmrChange& row);
  void FormatRow(const DmrChange& row, Error* e);
  // Which way the rows were found: 'A' to 'E'.
  char Way() const { return way; }

 private:
  DmContext* dm;
  int longDesc;
  int shortDesc;
  int times;
  char way;
  // Option L: the first characters of each row's full description, by row.
  std::vector<StrBuf> shortDescs;
  StrBuf desc;
};

// Whether the workspace has the changes that submitted the selected
// revisions of its files: per change, in change order.
enum DmCstatState { kCstatHave = 0, kCstatNeed = 1, kCstatPartial = 2 };

struct DmCstatRow {
  int change = 0;
  int state = kCstatHave;
};

class DmpCstat : public DmpList<DmCstatRow> {
 public:
  DmpCstat(DmFileMapper* fm, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e) const;
};

#endif
