// A data-manager root with one local depot "depot" and bob's workspace
// "ws" mapping all of it, written straight into the tables, for the
// procedures that work on a workspace; and the file mapper a command of
// bob's on ws would build.

#ifndef QX_TESTS_SERVER_DM_PROC_WORKSPACETEST_H
#define QX_TESTS_SERVER_DM_PROC_WORKSPACETEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "tests/server/dm/dmtest.h"

class DmWorkspaceTest : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    oldCase = StrPtr::caseUse;
    StrPtr::caseUse = StrPtr::ST_UNIX;
    dm = std::make_unique<DmContext>(DmtTableList());
    DmrDepot d;
    d.DPname = "depot";
    d.DPmap = "depot/...";
    Error e;
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    DmrDomain c;
    c.DOname = "ws";
    c.DOtype = 'c';
    c.DOowner = "bob";
    c.DOmount = "/home/ws";
    PutRow(dm->Tables(), kDmtTabDomain, c);
    View({{"//depot/...", "//ws/..."}});
  }
  void TearDown() override {
    mapper.reset();
    caller.reset();
    env.reset();
    dm.reset();
    StrPtr::caseUse = oldCase;
    DmRootTest::TearDown();
  }

  void View(const std::vector<std::pair<const char*, const char*>>& lines) {
    Error e;
    PutViewLines(*dm, "ws", lines, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // Revisions 1..n of file, the last with action last, of the file and
  // archive types given.
  void Revs(const char* file, int n, int last = DmtActEdit, int type = 0, int atype = 0) {
    for (int r = 1; r <= n; ++r) {
      DmrRev rev;
      rev.REdfile = file;
      rev.RErev = r;
      rev.REaction = static_cast<unsigned char>(r == n ? last : r == 1 ? DmtActAdd : DmtActEdit);
      rev.REchange = ++change;
      rev.REsize = 10 * r;
      rev.REdigest[0] = static_cast<unsigned char>(change);
      rev.REafile = file;
      rev.REtype = type;
      rev.REatype = atype;
      Error e;
      dm->SubmitRev(nullptr, nullptr, rev, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
  }
  void Have(const char* cfile, const char* dfile, int rev) {
    DmrHave h;
    h.HAcfile = cfile;
    h.HAdfile = dfile;
    h.HArev = rev;
    PutRow(dm->Tables(), dm->HaveTable(), h);
  }
  void Opened(const char* cfile, const char* dfile, int action, int hrev, int wrev,
              int change = 0, int type = 0, const char* client = "ws",
              const char* user = "bob") {
    DmrWorking w;
    w.WOchange = change;
    w.WOtype = type;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = client;
    w.WOuser = user;
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = hrev;
    w.WOwrev = wrev;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }

  // A change of user on ws with its description in db.desc; status bits
  // 1 submitted, 2 shelved, 4 restricted.
  void NewChange(int number, const char* user, int status, const char* desc,
                 const char* root = "//depot/...") {
    DmrChange c;
    c.CHchange = c.CHkey = number;
    c.CHuser = user;
    c.CHclient = "ws";
    c.CHdate = 1700000000 + number;
    c.CHstatus = static_cast<unsigned char>(status);
    c.CHdesc = desc;
    c.CHroot = root;
    DmrDesc d;
    d.DEkey = number;
    d.DEdesc = desc;
    Error e;
    dm->PutChange(c, d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Protection lines of bob's, in order: access bits, 1 for an exclusion,
  // depot path.
  struct ProtectLine {
    int perm;
    int exclude;
    const char* path;
  };
  void Protect(const std::vector<ProtectLine>& lines) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    for (const ProtectLine& l : lines) {
      DmrProtect p;
      p.PRuser = "bob";
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.perm);
      p.PRmapflag = l.exclude;
      p.PRdfile = l.path;
      rows.Add(reinterpret_cast<char*>(&p));
    }
    Error e;
    dm->PutProtections(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Another depot of the type (kDmDepot...), outside the workspace view.
  void AddDepot(const char* name, int type) {
    DmrDepot d;
    d.DPname = name;
    d.DPtype = type;
    d.DPmap = (std::string(name) + "/...").c_str();
    Error e;
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // A remote depot "rem" mapped into the workspace below //ws/rem/.
  void RemoteDepot() {
    DmrDepot d;
    d.DPname = "rem";
    d.DPtype = 1;
    d.DPmap = "rem/...";
    Error e;
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    View({{"//depot/...", "//ws/..."}, {"//rem/...", "//ws/rem/..."}});
  }

  // A mapper of bob's command on ws over arg (null: the whole workspace);
  // it replaces what out held, and the caller with it. Null when the
  // argument fails.
  DmFileMapper* Mapper(const char* arg, int access, int argKind, const char* command,
                       std::unique_ptr<DmFileMapper>& out, Error* e) {
    if (!env) env = std::make_unique<DmCommandEnv>(dm.get(), &server, e);
    out.reset();
    caller = std::make_unique<DmCaller>();
    caller->Authenticate(dm.get(), 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws"),
                         StrRef("app"), StrRef(command), StrRef(""), 0, nullptr, e);
    caller->SetClient(dm.get(), 0, StrRef("ws"), StrRef("/home/ws"), nullptr, StrRef("UNIX"),
                      nullptr, e);
    caller->SetLimits(maxResults, maxScanRows, 0);
    out = std::make_unique<DmFileMapper>();
    out->Init(dm.get(), env.get(), caller.get(), access, e);
    StrBuf a;
    if (arg) a = arg;
    out->SetArg(arg ? &a : nullptr, argKind, e);
    return e->Test() ? nullptr : out.get();
  }
  // The same into mapper, for a plain file argument.
  void MakeMapper(const char* arg, int access, const char* command, Error* e) {
    Mapper(arg, access, kDmArgPlain, command, mapper, e);
  }

  int oldCase = 0;
  int change = 0;
  int maxResults = 0;
  int maxScanRows = 0;
  DmServer server;
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<DmCommandEnv> env;
  std::unique_ptr<DmCaller> caller;
  std::unique_ptr<DmFileMapper> mapper;
};

#endif
