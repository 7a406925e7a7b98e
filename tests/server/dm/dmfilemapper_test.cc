#include "server/dm/dmfilemapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "tests/server/dm/dmstreamtest.h"
#include "tests/server/dm/dmtest.h"

namespace {

struct ViewLine {
  int flag;
  const char* dfile;
  const char* vfile;
};

struct ProtectLine {
  int perm;
  int mapflag;
  const char* path;
};

// Where a path goes through side d of m: the translation, "-" when the
// path is not mapped.
std::string Where(MapTable* m, MapTableT d, const char* path) {
  StrBuf to;
  return m->Translate(d, StrRef(path), to) ? to.Text() : "-";
}

std::string Lefts(MapTable* m) {
  std::string out;
  for (int i = 0; i < m->Count(); ++i) {
    if (i) out += " ";
    if (MapTable::GetFlag(m->Get(i)) == MapFlagUnmap) out += "-";
    out += MapTable::GetStr(m->Get(i), LHS)->GetText();
  }
  return out;
}

class Mapper : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    oldCase = StrPtr::caseUse;
    StrPtr::caseUse = StrPtr::ST_UNIX;
    dm = std::make_unique<DmContext>(DmtTableList());
    Depot("depot", kDmDepotLocal);
    Depot("hidden", kDmDepotLocal);
    Depot("spec", kDmDepotSpec);
    Depot("streams", kDmDepotStream);
    Domain("ws", 'c', "/home/ws");
    View("ws", {{0, "//depot/a/...", "//ws/a/..."},
                {1, "//depot/a/x/...", "//ws/a/x/..."},
                {0, "//depot/c/...", "//ws/c/..."},
                {3, "//depot/old/f", "//ws/a/f"}});
  }
  void TearDown() override {
    env.reset();
    dm.reset();
    StrPtr::caseUse = oldCase;
    DmRootTest::TearDown();
  }

  void Depot(const char* name, int type) {
    DmrDepot d;
    d.DPname = name;
    d.DPtype = type;
    d.DPmap = (std::string(name) + "/...").c_str();
    Error e;
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void Domain(const char* name, char type, const char* root = "") {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    d.DOowner = "bob";
    d.DOmount = root;
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }
  void View(const char* name, const std::vector<ViewLine>& lines) {
    DbArray rows(DmtTableList()[kDmtTabView].schema);
    for (const ViewLine& l : lines) {
      DmrView v;
      v.VImapflag = l.flag;
      v.VIdfile = l.dfile;
      v.VIvfile = l.vfile;
      rows.Add(reinterpret_cast<const char*>(&v));
    }
    Error e;
    dm->PutView(StrRef(name), rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void Protect(const std::vector<ProtectLine>& lines) {
    int seq = 0;
    for (const ProtectLine& l : lines) {
      DmrProtect p;
      p.PRseq = seq++;
      p.PRuser = "*";
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.perm);
      p.PRmapflag = l.mapflag;
      p.PRdfile = l.path;
      PutRow(dm->Tables(), kDmtTabProtect, p);
    }
  }

  // A caller "bob" on client "ws" working in /home/ws/a, and a mapper
  // initialised for access.
  std::string Start(DmFileMapper& m, int access, DmCaller& caller) {
    Error e;
    if (!env) env = std::make_unique<DmCommandEnv>(dm.get(), &server, &e);
    caller.Authenticate(dm.get(), 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws"),
                        StrRef("app"), StrRef("user-files"), StrRef(""), 0, nullptr, &e);
    caller.SetClient(dm.get(), 0, StrRef("ws"), StrRef("/home/ws/a"), nullptr, StrRef("UNIX"),
                     nullptr, &e);
    if (e.Test()) return "setup: " + Messages(e);
    m.Init(dm.get(), env.get(), &caller, access, &e);
    return Messages(e);
  }

  int oldCase = 0;
  DmServer server;
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<DmCommandEnv> env;
};

TEST_F(Mapper, ProtectionsGiveTheListAndAccessMaps) {
  Protect({{0x07, 0, "//depot/..."},
           {0x01, 1, "//depot/secret/..."},
           {0x01, 0, "//streams/..."},
           {0x07, 0, "//spec/..."},
           {0x04, 1, "//spec/..."}});
  DmCaller caller;
  DmFileMapper m;
  ASSERT_EQ(Start(m, 0x04, caller), "");
  struct Case {
    const char* path;
    const char* list;
    const char* access;
  } cases[] = {
      {"//depot/a/f", "//depot/a/f", "//depot/a/f"},
      {"//depot/secret/f", "-", "-"},
      {"//streams/s/f", "//streams/s/f", "-"},
      {"//spec/x", "//spec/x", "-"},  // excluded at this access only
      {"//hidden/f", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Where(m.ListMap(), LHS, c.path), c.list);
    EXPECT_EQ(Where(m.AccessMap(), LHS, c.path), c.access);
  }
  // Only listable depots, and each depot once.
  EXPECT_EQ(Where(m.DepotMap(), LHS, "//hidden/f"), "-");
  EXPECT_EQ(Where(m.DepotMap(), LHS, "//streams/s/f"), "//streams/s/f");
  EXPECT_EQ(m.DepotMap()->Count(), 3);
  EXPECT_EQ(Lefts(m.CheckMap()), "//ws/...");
  EXPECT_EQ(m.HavemapCount(), 1);
  EXPECT_EQ(m.ClientViewMap()->CountByFlag(MapFlagHavemap), 0);

  DmFileMapper none;
  EXPECT_EQ(Start(none, 0x80, caller), "You don't have permission for this operation.\n");

  DmFileMapper all;
  ASSERT_EQ(Start(all, kDmAccessEverything, caller), "");
  EXPECT_EQ(Where(all.AccessMap(), LHS, "//hidden/f"), "//hidden/f");
  EXPECT_EQ(Where(all.ListMap(), LHS, "//depot/secret/f"), "//depot/secret/f");
}

TEST_F(Mapper, NoProtectionLinesShowEverything) {
  DmCaller caller;
  DmFileMapper m;
  ASSERT_EQ(Start(m, 0x04, caller), "");
  EXPECT_EQ(Where(m.AccessMap(), LHS, "//hidden/f"), "//hidden/f");
  EXPECT_EQ(m.DepotMap()->Count(), 4);
}

TEST_F(Mapper, ArgumentsInDepotClientAndLocalSyntax) {
  Protect({{0x07, 0, "//depot/..."}, {0x07, 0, "//streams/..."}});
  DmCaller caller;
  DmFileMapper m;
  ASSERT_EQ(Start(m, 0x04, caller), "");
  struct Case {
    const char* arg;  // null: no argument
    const char* message;
    const char* lhs;
    const char* rhs;
    int clientSyntax;
    int argLength;
    int limits;
  } cases[] = {
      {"//depot/a/...#3", "", "//depot/a/...", "//ws/...", 0, 13, 1},
      {"//ws/a/f", "", "//streams/... //depot/...", "//ws/a/f", 1, 8, 0},
      {"f@12", "", "//streams/... //depot/...", "//ws/a/f", 1, 1, 1},
      {nullptr, "", "//streams/... //depot/...", "//ws/...", 0, 0, 0},
      {"//nowhere/x", "//nowhere/x - must refer to client 'ws'.", nullptr, nullptr, 0, 11, 0},
      {"", "An empty string is not allowed as a file name.", nullptr, nullptr, 0, 0, 0},
      {"//depot/a/...#x", "Invalid revision number 'x'.", nullptr, nullptr, 0, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg ? c.arg : "(none)");
    Error e;
    StrRef arg(c.arg ? c.arg : "");
    m.SetArg(c.arg ? &arg : nullptr, kDmArgPlain, &e);
    EXPECT_EQ(Messages(e), c.message[0] ? std::string(c.message) + "\n" : "");
    if (c.lhs) {
      EXPECT_EQ(Lefts(m.PathLHS()), c.lhs);
      EXPECT_EQ(Lefts(m.PathRHS()), c.rhs);
      EXPECT_EQ(m.ClientSyntax(), c.clientSyntax);
    }
    if (c.arg && c.arg[0]) {
      EXPECT_EQ(m.ArgLength(), c.argLength);
      EXPECT_EQ(m.Limits().Count(), c.limits);
    }
  }
}

TEST_F(Mapper, ClientAndHaveMapsFollowTheViewAndProtections) {
  Protect({{0x07, 0, "//depot/..."}, {0x07, 1, "//depot/c/..."}});
  DmCaller caller;
  DmFileMapper m;
  ASSERT_EQ(Start(m, 0x04, caller), "");
  Error e;
  StrRef arg("//depot/...");
  m.SetArg(&arg, kDmArgPlain, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  MapTable* cm = m.ClientMap();
  EXPECT_EQ(cm, m.ClientMap());  // kept for the argument
  EXPECT_EQ(Where(cm, LHS, "//depot/a/f"), "//ws/a/f");
  EXPECT_EQ(Where(cm, LHS, "//depot/a/x/f"), "-");
  EXPECT_EQ(Where(cm, LHS, "//depot/c/f"), "-");  // protected
  EXPECT_EQ(Where(cm, LHS, "//depot/old/f"), "-");
  EXPECT_EQ(Where(m.HaveMap(), LHS, "//depot/old/f"), "//ws/a/f");
  EXPECT_EQ(Where(m.LimitMap(), LHS, "//depot/c/f"), "-");
  EXPECT_EQ(Where(m.LimitMap(), LHS, "//depot/b/f"), "//depot/b/f");

  struct Case {
    const char* arg;
    bool noFiles;
    const ErrorId* reason;
  } cases[] = {
      {"//depot/b/...", false, &MsgDm::ExVIEW},
      {"//depot/b/...", true, &MsgDm::ExVIEW2},
      {"//depot/c/...", false, &MsgDm::ExPROTNAME},
      {"//depot/c/...", true, &MsgDm::ExPROTNAME2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    DmFileMapper n;
    ASSERT_EQ(Start(n, 0x04, caller), "");
    if (c.noFiles) n.SetNoFilesError();
    StrRef a(c.arg);
    n.SetArg(&a, kDmArgPlain, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_FALSE(n.ClientMap()->hasMaps);
    ASSERT_NE(n.ClientMap()->emptyReason, nullptr);
    EXPECT_EQ(n.ClientMap()->emptyReason->UniqueCode(), c.reason->UniqueCode());
  }
}

TEST_F(Mapper, RelateMapsOneArgumentOntoAnother) {
  DmCaller caller;
  DmFileMapper from, to;
  ASSERT_EQ(Start(from, 0x04, caller), "");
  ASSERT_EQ(Start(to, 0x04, caller), "");
  Error e;
  MapTable* none = from.RelateMap(to, 0, 0, &e);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Messages(e), "RelateMap has empty maps!\n");
  e.Clear();

  StrRef a("//depot/a/..."), b("//ws/c/...");
  from.SetArg(&a, kDmArgPlain, &e);
  to.SetArg(&b, kDmArgPlain, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::unique_ptr<MapTable> depot(from.RelateMap(to, 0, 0, &e));
  ASSERT_TRUE(depot) << Messages(e);
  EXPECT_EQ(Where(depot.get(), LHS, "//depot/a/d/f"), "//depot/c/d/f");
  std::unique_ptr<MapTable> client(from.RelateMap(to, 0, 1, &e));
  ASSERT_TRUE(client) << Messages(e);
  EXPECT_EQ(Where(client.get(), LHS, "//ws/a/d/f"), "//ws/c/d/f");
}

TEST_F(Mapper, LazyCopiesOnlyOfLocalDepots) {
  DmCaller caller;
  DmFileMapper m;
  ASSERT_EQ(Start(m, 0x04, caller), "");
  std::vector<StrRef> args = {StrRef("//depot/f#3"), StrRef("//streams/s/g#1"),
                              StrRef("//depot/f#5")};
  int argc = static_cast<int>(args.size());
  const StrPtr* argv = args.data();
  Error e;
  m.ListLazyCopies(argc, argv, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(argv, nullptr);
  ASSERT_EQ(m.LazyCopies()->Count(), 2);
  const DmrListRow* r0 = reinterpret_cast<const DmrListRow*>(m.LazyCopies()->Get(0));
  const DmrListRow* r1 = reinterpret_cast<const DmrListRow*>(m.LazyCopies()->Get(1));
  EXPECT_STREQ(r0->LLfile.Text(), "//depot/f");
  EXPECT_EQ(r0->LLrev, 5);
  EXPECT_STREQ(r1->LLfile.Text(), "//streams/s/g");

  std::vector<StrRef> bad = {StrRef("//depot/f#3"), StrRef("//spec/x#1")};
  argc = 2;
  argv = bad.data();
  m.ListLazyCopies(argc, argv, &e);
  EXPECT_EQ(Messages(e), "//spec/x#1 - must refer to a local depot in depot syntax.\n");
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(argv, bad.data());
}

TEST_F(Mapper, IntegrationThroughABranchView) {
  Domain("br", 'b');
  View("br", {{0, "//depot/a/...", "//depot/b/..."}});
  Domain("ov", 'b');
  View("ov", {{0, "//depot/a/...", "//depot/b/..."}, {2, "//depot/x/...", "//depot/b/..."}});
  DmCaller caller;
  DmFileMapper from, to;
  ASSERT_EQ(Start(from, 0x04, caller), "");
  ASSERT_EQ(Start(to, 0x04, caller), "");
  Error e;
  StrRef a("//depot/a/..."), b("//depot/b/sub/...");
  from.SetArg(&a, kDmArgPlain, &e);
  to.SetArg(&b, kDmArgPlain, &e);
  StrRef br("br"), ov("ov");
  std::unique_ptr<MapTable> m(
      from.IntegMap(to, &br, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, &e, nullptr));
  ASSERT_TRUE(m) << Messages(e);
  EXPECT_EQ(Where(m.get(), LHS, "//depot/a/sub/f"), "//depot/b/sub/f");
  EXPECT_EQ(Where(m.get(), LHS, "//depot/a/f"), "-");

  EXPECT_EQ(from.IntegMap(to, &ov, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, &e, nullptr),
            nullptr);
  EXPECT_EQ(Messages(e), "Overlay (+) mappings are not allowed in branch views.\n");
}

TEST_F(Mapper, AStreamClientSeesItsStreamView) {
  auto before = StreamViewBuilder::Install(&LoggingViewBuilder::Make);
  DmrStream st;
  st.STstream = "//streams/main";
  st.STparent = "none";
  st.STtype = DmtStreamMainline;
  PutRow(dm->Tables(), kDmtTabStream, st);
  DmrTemplate t;
  t.TVname = "//streams/main";
  t.TVchange = 1;
  t.TVparent = "none";
  t.TVvfile = "...";
  t.TVdfile = "...";
  PutRow(dm->Tables(), kDmtTabTemplate, t);
  DmrDomain d;
  d.DOname = "ws2";
  d.DOtype = 'c';
  d.DOowner = "bob";
  d.DOmount = "/home/ws2";
  d.DOstream = "//streams/main";
  PutRow(dm->Tables(), kDmtTabDomain, d);

  Error e;
  env = std::make_unique<DmCommandEnv>(dm.get(), &server, &e);
  DmCaller caller;
  caller.Authenticate(dm.get(), 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws2"),
                      StrRef("app"), StrRef("user-files"), StrRef(""), 0, nullptr, &e);
  caller.SetClient(dm.get(), 0, StrRef("ws2"), StrRef("/home/ws2"), nullptr, StrRef("UNIX"),
                   nullptr, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmFileMapper m;
  m.Init(dm.get(), env.get(), &caller, 0x04, &e);
  StreamViewBuilder::Install(before);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Where(m.WholeMap(), LHS, "//streams/main/f"), "//ws2/f");
  EXPECT_NE(caller.Client().DOupdate, 0);
  StrRef arg("g");
  m.SetArg(&arg, kDmArgPlain, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Where(m.ClientMap(), RHS, "//ws2/g"), "//streams/main/g");
}

TEST(DmtSetEmptyError, TheGivenMessageWithItsArguments) {
  Error e;
  StrRef arg("//depot/x");
  DmtSetEmptyError(&e, nullptr, 0, MsgDm::ExFILE, &arg, nullptr);
  EXPECT_EQ(Messages(e), "//depot/x - no such file(s).\n");
}

}  // namespace
