// A running qxd with one local depot "depot" and the workspace "ws" of
// alice mapping all of it into the scratch folder "ws". Revisions are
// written straight into the server root's tables and archives (nothing
// submits yet); the tables are read back the same way.

#ifndef QX_TESTS_E2E_DEPOTTEST_H
#define QX_TESTS_E2E_DEPOTTEST_H

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/md5.h"
#include "tests/e2e/e2etest.h"
#include "tests/server/dm/dmtest.h"

class DepotTest : public QxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    InRoot([&](DmContext& dm, Error& e) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm.PutDepot(d, &e);
      if (e.Test()) return;
      DmrDomain c;
      c.DOname = "ws";
      c.DOtype = 'c';
      c.DOowner = "alice";
      c.DOmount = Path("ws").c_str();
      dm.PutDomain(c, 1, &e);
    });
    View({{"//depot/...", "//ws/..."}});
  }

  void View(const std::vector<std::pair<const char*, const char*>>& lines) {
    InRoot([&](DmContext& dm, Error& e) { PutViewLines(dm, "ws", lines, &e); });
  }

  // A new revision of file (//depot/...) in a change of its own; deleted
  // when content is null.
  void Submit(const std::string& file, const char* content) {
    int rev = ++heads[file];
    int change = ++changes;
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev r;
      r.REdfile = file.c_str();
      r.RErev = rev;
      r.REaction = content ? (rev == 1 ? DmtActAdd : DmtActEdit) : DmtActDelete;
      r.REchange = change;
      r.REafile = file.c_str();
      r.REarev << "1." << change;
      r.REatype = LbrKindBinary;
      if (content) {
        std::string text(content);
        r.REsize = static_cast<long long>(text.size());
        MD5 md;
        md.Update(text.data(), static_cast<int>(text.size()));
        md.Final(r.REdigest);
        std::unique_ptr<Lbr> a(Lbr::Create(LbrKindBinary, StrRef(file.c_str()),
                                           StrRef(file.c_str() + 2), r.REarev, &e));
        if (!a) return;
        a->Open(LbrWrite, &e);
        a->Write(text.data(), static_cast<int>(text.size()), &e);
        a->Close(&e);
        a->Checkin(&e);
        if (e.Test()) return;
      }
      dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    });
  }

  // The have list of ws: client file to depot revision.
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
  int changes = 0;
};

#endif
