// A data-manager root with one local depot "depot" and bob's workspace
// "ws" mapping all of it, written straight into the tables, for the
// procedures that work on a workspace; and the file mapper a command of
// bob's on ws would build.

#ifndef QX_TESTS_SERVER_DM_PROC_WORKSPACETEST_H
#define QX_TESTS_SERVER_DM_PROC_WORKSPACETEST_H

#include <gtest/gtest.h>

#include <memory>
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
    env.reset();
    dm.reset();
    StrPtr::caseUse = oldCase;
    DmRootTest::TearDown();
  }

  void View(const std::vector<std::pair<const char*, const char*>>& lines) {
    DbArray rows(DmtTableList()[kDmtTabView].schema);
    for (auto& l : lines) {
      DmrView v;
      v.VIdfile = l.first;
      v.VIvfile = l.second;
      rows.Add(reinterpret_cast<const char*>(&v));
    }
    Error e;
    dm->PutView(StrRef("ws"), rows, &e);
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
              int change = 0, int type = 0) {
    DmrWorking w;
    w.WOchange = change;
    w.WOtype = type;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = "ws";
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = hrev;
    w.WOwrev = wrev;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }

  // bob's command on ws over arg (null: the whole workspace).
  void MakeMapper(const char* arg, int access, const char* command, Error* e) {
    if (!env) env = std::make_unique<DmCommandEnv>(dm.get(), &server, e);
    caller = std::make_unique<DmCaller>();
    caller->Authenticate(dm.get(), 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws"),
                         StrRef("app"), StrRef(command), StrRef(""), 0, nullptr, e);
    caller->SetClient(dm.get(), 0, StrRef("ws"), StrRef("/home/ws"), nullptr, StrRef("UNIX"),
                      nullptr, e);
    caller->SetLimits(maxResults, maxScanRows, 0);
    mapper = std::make_unique<DmFileMapper>();
    mapper->Init(dm.get(), env.get(), caller.get(), access, e);
    StrBuf a;
    if (arg) a = arg;
    mapper->SetArg(arg ? &a : nullptr, kDmArgPlain, e);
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
