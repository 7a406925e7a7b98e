// A running qxd with a depot "depot" and a workspace "ws" of alice mapping
// it whole, whose revisions the tests write straight into the server root's
// tables and archives (no command that submits is needed).

#ifndef QX_TESTS_E2E_E2EDEPOT_H
#define QX_TESTS_E2E_E2EDEPOT_H

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/strops.h"
#include "tests/e2e/e2etest.h"
#include "tests/server/dm/dmtest.h"

class DepotTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    DepotAndWorkspace();
  }

  // The depot "depot" and alice's workspace "ws" mapping it whole.
  void DepotAndWorkspace() {
    InRoot([&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
    });
    Workspace("ws", "alice");
    View({{"//depot/...", "//ws/..."}});
  }

  // Another workspace of user mapping the whole depot below its name.
  void WholeDepotWorkspace(const std::string& name, const char* user = "alice") {
    Workspace(name.c_str(), user);
    std::string client = "//" + name + "/...";
    InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, name.c_str(), {{"//depot/...", client.c_str()}}, &e);
    });
  }
  // A command run in that workspace, from its folder.
  QxOptions In(const std::string& client) {
    QxOptions o;
    o.client = o.dir = client;
    return o;
  }
  // Such a workspace, and the options of a command its user runs in it.
  QxOptions UserWorkspace(const std::string& name, const char* user) {
    WholeDepotWorkspace(name, user);
    QxOptions o = In(name);
    o.user = user;
    return o;
  }

  // The db.rev row of file#rev, empty when there is none.
  DmrRev StoredRev(const char* file, int rev) {
    DmrRev r;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabRev, 1);
      if (!q.LockAll(&e)) return;
      r.REdfile = file;
      r.RErev = rev;
      if (!t->Get(reinterpret_cast<char*>(&r), &e)) r = DmrRev();
    });
    return r;
  }

  // "$" before a depot path makes a havemap line.
  void View(const std::vector<std::pair<const char*, const char*>>& lines) {
    InRoot([&](DmContext& dm, Error& e) { PutViewLines(dm, "ws", lines, &e); });
  }

  // A new revision of file (//depot/...) of the file type in a change of
  // its own; deleted when content is null. The change number.
  int Submit(const std::string& file, const char* content, int type = 0) {
    std::string text(content ? content : "");
    return NewRev(file, content ? &text : nullptr, type);
  }
  // The same with content that may hold any byte.
  int SubmitBytes(const std::string& file, const std::string& content, int type = 0) {
    return NewRev(file, &content, type);
  }
  // The storage kind of the revisions NewRev makes.
  int storage = LbrKindBinary;
  int NewRev(const std::string& file, const std::string* content, int type) {
    int rev = ++heads[file];
    int change = ++changes;
    // A server that folds case keeps its archives under lower-cased names.
    StrBuf archive(file.c_str());
    if (StrPtr::caseUse == StrPtr::ST_WINDOWS) StrOps::Lower(archive);
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev r;
      r.REdfile = file.c_str();
      r.RErev = rev;
      r.REtype = type;
      r.REaction = content ? (rev == 1 || deleted[file] ? DmtActAdd : DmtActEdit) : DmtActDelete;
      r.REchange = change;
      r.REdate = 1700000000 + change;
      r.REafile = archive;
      r.REarev << "1." << change;
      r.REatype = storage;
      if (content) {
        const std::string& text = *content;
        r.REsize = static_cast<long long>(text.size());
        MD5 md;
        md.Update(text.data(), static_cast<int>(text.size()));
        md.Final(r.REdigest);
        std::unique_ptr<Lbr> a(Lbr::Create(storage, StrRef(file.c_str()),
                                           StrRef(archive.Text() + 2), r.REarev, &e));
        if (!a) return;
        a->Open(LbrWrite, &e);
        a->Write(text.data(), static_cast<int>(text.size()), &e);
        a->Close(&e);
        a->Checkin(&e);
        if (e.Test()) return;
      }
      dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    });
    deleted[file] = content == nullptr;
    return change;
  }

  // Every table of a root, as a checkpoint writes it, without the lines
  // that tell when and by whom it was made.
  std::string Dump(const std::string& rootDir, const std::string& file) {
    std::string saved = root;
    root = rootDir;
    QxResult r = QxdMode({"-jd", file});
    root = saved;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(file);
    std::string line, out;
    while (std::getline(in, line))
      if (line.compare(0, 4, "@nx@") && line.compare(0, 4, "@ex@") && line.compare(0, 4, "@mx@"))
        out += line + "\n";
    return out;
  }

  // A pending change of alice on ws numbered by the "change" counter, past
  // the changes Submit made (which later ones then pass).
  int PendingChange() {
    int n = 0;
    InRoot([&](DmContext& dm, Error& e) {
      do n = dm.NextCounter(StrRef("change"), 0, &e);
      while (!e.Test() && n <= changes);
    });
    PutPendingChange(n);
    changes = n;
    return n;
  }

  // A pending change of alice on ws numbered by the "change" counter, or
  // the number given (the counter then runs ahead of it).
  int NewChange(int number = 0) {
    int n = number;
    if (!n) InRoot([&](DmContext& dm, Error& e) { n = dm.NextCounter(StrRef("change"), 0, &e); });
    PutPendingChange(n);
    return n;
  }

  void PutPendingChange(int n) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrChange c;
      c.CHchange = c.CHkey = n;
      c.CHclient = "ws";
      c.CHuser = "alice";
      c.CHdesc = "test change\n";
      DmrDesc d;
      d.DEkey = n;
      d.DEdesc = c.CHdesc;
      dm.PutChange(c, d, &e);
    });
  }

  // Calls f with every revision row in the tables of a root (the server's
  // when empty).
  template <class F>
  void EachRevision(F f, const std::string& of = "") {
    InRootOf(of.empty() ? root : of, [&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabRev, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrRev r;
      while (c.Scan(reinterpret_cast<char*>(&r), &e)) f(r);
    });
  }

  // The have list of the server: client file to depot revision.
  std::map<std::string, std::string> Have() {
    std::map<std::string, std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(dm.HaveTable(), 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrHave h;
      while (c.Scan(reinterpret_cast<char*>(&h), &e))
        out[h.HAcfile.Text()] = std::string(h.HAdfile.Text()) + "#" + std::to_string(h.HArev);
    });
    return out;
  }

  bool Exists(const std::string& rel) {
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0;
  }
  bool Writable(const std::string& rel) {
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0 && (st.st_mode & 0222);
  }

  std::map<std::string, int> heads;
  std::map<std::string, bool> deleted;
  int changes = 0;
};

#endif
