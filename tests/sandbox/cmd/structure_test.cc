// The broker's structure on a local qxd: the specs it writes with its fixed
// field values, the queries that recognise them, and the decision and
// refusal of case conflicts.

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

class StructureTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
  }
  API::PDict Spec(const std::string& type, const std::string& name) {
    const VDict spec = Tagged({type, "-o", name});
    return spec.empty() ? API::PDict() : spec.front();
  }
};

TEST_F(StructureTest, TheBrokersSpecsCarryItsFixedFields) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.CreateLocalDepot("work");
    base.CreateDepotImport("import");
    base.CreateShareStreamMirror("//work/dev");
    base.CreateDevelopmentStream("//work/feature", "//work/dev", "...");
    base.WriteMirrorBranch("work_dev", {});
    base.WriteMirrorBranchLine("work_dev_import", "//import/a b/...", "//work/dev/a b/...");
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  const API::PDict work = Spec("depot", "work"), import = Spec("depot", "import");
  EXPECT_EQ(work.Get("Map"), "work/...");
  EXPECT_EQ(work.Get("Type"), "stream");
  EXPECT_EQ(work.Get("Description"), "Created by QXSandbox for your use.\n");
  EXPECT_EQ(import.Get("Map"), "import/...");
  EXPECT_EQ(import.Get("Owner"), "qxsandbox");
  EXPECT_EQ(import.Get("Description"), "QXSandbox's local storage of central server 'import' paths.\n");

  const API::PDict mirror = Spec("stream", "//work/dev");
  const struct {
    const char* field;
    const char* value;
  } mirrorFields[] = {{"Owner", "qxsandbox"},
                      {"Name", "dev"},
                      {"Type", "mainline"},
                      {"Parent", "none"},
                      {"Options", "allsubmit locked toparent fromparent"},
                      {"Description", "QXSandbox's connection to central server.\n"},
                      {"Paths0", "share ..."},
                      {"Ignored0", ""}};
  for (const auto& f : mirrorFields) EXPECT_EQ(mirror.Get(f.field), f.value) << f.field;
  const API::PDict feature = Spec("stream", "//work/feature");
  EXPECT_EQ(feature.Get("Owner"), "alice");
  EXPECT_EQ(feature.Get("Parent"), "//work/dev");
  EXPECT_EQ(feature.Get("Type"), "development");
  EXPECT_EQ(feature.Get("Paths0"), "share ...");

  const API::PDict branch = Spec("branch", "work_dev");
  EXPECT_EQ(branch.Get("Owner"), "qxsandbox");
  EXPECT_EQ(branch.Get("Options"), "locked");
  EXPECT_EQ(branch.Get("Description"), "QXSandbox's internal map from remote to mirror stream.\n");
  EXPECT_EQ(Spec("branch", "work_dev_import").Get("View0"), "\"//import/a b/...\" \"//work/dev/a b/...\"");

  // A workspace that holds the local server's root leaves it out of a mirror.
  Client("alice-ws", "//streams/local", "");
  const auto inside = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.CreateShareStreamMirror("//work/other");
  });
  ASSERT_TRUE(inside.empty()) << inside[0];
  EXPECT_EQ(Spec("stream", "//work/other").Get("Ignored0"), "/root/...");
}

TEST_F(StructureTest, TheStructureIsRecognisedAgain) {
  StreamSpec("//streams/feat", "development", "//streams/dev");
  Submit({{"gone.c", "x\n"}});
  Run({"delete", Path("ws/gone.c")});
  Run({"submit", "-d", "gone"});
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.ServiceConn()->User().SetInputText("User: bob\nEmail: bob@h\nFullName: Bob\n");
    base.ServiceConn()->Run("user -f -i");
    base.CreateLocalDepot("work");
    base.CreateShareStreamMirror("//work/dev");
    EXPECT_EQ(base.MirrorStreamOfDomain("work_dev"), "//work/dev");
    EXPECT_EQ(base.MirrorStreamOfDomain("streams_local"), "");

    const struct {
      const char* stream;
      const char* root;
      std::vector<std::string> ancestors;
    } roots[] = {{"//streams/feat", "//streams/local", {"//streams/dev", "//streams/local"}},
                 {"//streams/local", "//streams/local", {}},
                 {"//streams/none", "", {}},
                 {"", "", {}}};
    for (const auto& r : roots) {
      std::vector<std::string> ancestors;
      EXPECT_EQ(base.RootStreamOf(r.stream, ancestors), r.root) << r.stream;
      EXPECT_EQ(ancestors, r.ancestors) << r.stream;
    }

    EXPECT_FALSE(base.HasLiveFiles("//streams/local/...", true));
    EXPECT_TRUE(base.HasLiveFiles("//streams/local/...", false));
    EXPECT_FALSE(base.HasLiveFiles("//streams/dev/...", false));
    const std::string mark = Mark(base, "nocommand");
    EXPECT_FALSE(base.HasLiveFiles("//streams", false));
    // Without its mirror branch nothing is previewed.
    EXPECT_TRUE(base.IsCentralToMirrorClean("//work/dev"));
    for (const std::string& line : LinesAfter(mark, "sand_p")) {
      EXPECT_EQ(line.find("copy"), std::string::npos) << line;
      EXPECT_EQ(line.find("client -i"), std::string::npos) << line;
    }

    // alice, bob and the service user: no one human user.
    EXPECT_EQ(base.HumanUserName(), "");
    base.ServiceConn()->Run("user -d -f bob");
    EXPECT_EQ(base.HumanUserName(), "alice");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(StructureTest, ConflictingRowsAreRefusedOrSetAside) {
  Submit({{"Src/old.c", "x\n"}});
  const int change = NewChange("copy");
  WriteFile("ws/keep.c", "k\n");
  Run({"add", "-c", std::to_string(change), Path("ws/keep.c")});
  std::string thrown;
  VDict rows;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.SetCounter(Const::Counter::ForceCaseCheck, "true");
    for (const char* path : {"//streams/local/src/new.c", "//streams/local/Src/other.c", "//streams/local/KEEP.c"}) {
      API::PDict d(API::PDict::NewDict);
      d.Set("depotFile", path);
      rows.push_back(d);
    }
    try {
      base.ThrowIfCaseConflicts(rows);
    } catch (const PError& e) {
      thrown = API::Util::ErrorText(*e);
    }
    base.SetAsideFiles({}, true, MsgBroker::SkippedCaseConflict, base.UserConn(), change);
    base.SetUsePopulate(true);
    base.SetAsideFiles(rows, true, MsgBroker::SkippedCaseConflict, base.UserConn(), change);
    EXPECT_EQ(Opened().size(), 1u);
    base.SetUsePopulate(false);
    VDict kept;
    API::PDict d(API::PDict::NewDict);
    d.Set("depotFile", "//streams/local/keep.c");
    kept.push_back(d);
    base.SetAsideFiles(kept, false, MsgBroker::SkippedCaseConflict, base.UserConn(), change);
  });
  EXPECT_EQ(thrown, "Case conflicts - cannot continue.");
  // Src exists: the first collides below it, and once met Src collides for
  // the second too; the opened keep.c is met by KEEP.c.
  EXPECT_EQ(rows[0].Get("duplicate"), "//streams/local/src");
  EXPECT_EQ(rows[1].Get("duplicate"), "//streams/local/Src");
  EXPECT_EQ(rows[2].Get("duplicate"), "//streams/local/KEEP.c");
  std::vector<std::string> each;
  for (const API::PDict& d : rows) each.push_back("Case conflict: file skipped - " + d.Get("depotFile"));
  // Told by the refusal, then once more by the populate's setting aside.
  std::vector<std::string> twice = each;
  twice.insert(twice.end(), each.begin(), each.end());
  EXPECT_EQ(shown, twice);
  EXPECT_TRUE(Opened().empty());
}

// The local server case-sensitive or folding case.
class CaseModeTest : public StructureTest, public ::testing::WithParamInterface<bool> {
 protected:
  CaseModeTest() { serverOptions = {GetParam() ? "-C0" : "-C1"}; }
};

TEST_P(CaseModeTest, CaseIsCheckedWhenOneServerTellsItApartOrACounterSaysSo) {
  const bool sensitive = GetParam();
  const struct {
    const char* force;
    const char* central;
    bool checksOnSensitive;
    bool checksOnFolding;
  } cases[] = {{"", "", false, true},
               {"", "sensitive", false, true},
               {"", "insensitive", true, false},
               {"true", "sensitive", true, true},
               {"false", "insensitive", false, false},
               {"maybe", "0", false, true}};
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    EXPECT_EQ(b.IsSandboxCaseSensitive(), sensitive);
    for (const auto& c : cases) {
      base.SetCounter(Const::Counter::ForceCaseCheck, c.force[0] ? c.force : "0");
      base.SetCounter(Const::Counter::CentralCaseSensitive, c.central[0] ? c.central : "0");
      EXPECT_EQ(base.IsCheckingCaseConflicts(), sensitive ? c.checksOnSensitive : c.checksOnFolding)
          << c.force << " " << c.central;
    }
    base.SetCounter(Const::Counter::ForceCaseCheck, "true");
    const VDict none = {API::PDict(API::PDict::NewDict)};
    const std::string mark = Mark(base, "rowless");
    EXPECT_EQ(base.MarkCaseConflicts(none), 0);
    EXPECT_TRUE(LinesAfter(mark, "sand_u").empty());
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

INSTANTIATE_TEST_SUITE_P(Modes, CaseModeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Sensitive" : "Folding";
                         });

}  // namespace
