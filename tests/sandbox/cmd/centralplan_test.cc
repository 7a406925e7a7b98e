// The central stream plan against a real central qxd reached through the
// local server's remote depot "central", for the mirror //mirrors/dev; and
// its parsing of Paths lines, which needs no server.

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/centralplan.h"
#include "sandbox/debuglog.h"
#include "sandbox/pdict.h"
#include "support/debug.h"
#include "tests/sandbox/cmd/centraltest.h"

namespace {

using Cmd::CSS::PathEntry;
using Cmd::CSS::ToDo;
using Cmd::CSS::ViewResult;
using Lines = std::vector<std::string>;

TEST(StreamPathTypes, WordsReadAndPrintAsTheServerWritesThem) {
  Cmd::StreamPathTypeStringTable& table = Cmd::StreamPathTypeStringTable::Instance();
  const struct {
    const char* word;
    int value;
  } words[] = {{"share", 1}, {"import", 2}, {"isolate", 4}, {"exclude", 5}, {"Share", 0}, {"", 0}};
  for (const auto& w : words) EXPECT_EQ(table.FromString(w.word), w.value) << w.word;
  EXPECT_EQ(table.ToString(Cmd::StreamPathImport3), "import");
  EXPECT_EQ(table.ToString(Cmd::StreamPathImport2), "import");
}

TEST(PathEntries, PathsLinesParseAndPrint) {
  const struct {
    std::string line;
    int type;
    std::string path, depotPath, printed;
  } cases[] = {
      {"share ...", 1, "...", "", "share ..."},
      {"isolate tools/...", 4, "tools/...", "", "isolate tools/..."},
      {"share src/%%1.c", 1, "src/*", "", "share src/*"},
      {"share src/%%1/%%2.c", 1, "src/*", "", "share src/*"},
      {"import lib/...", 2, "lib/...", "", "import lib/..."},
      {"import lib/... //Proj/lib/...", 3, "lib/...", "//Proj/lib/...", "import lib/... //Proj/lib/..."},
      // A third word makes an import whatever the first said.
      {"share lib/... //Proj/lib/...", 3, "lib/...", "//Proj/lib/...", "share lib/... //Proj/lib/..."},
      {"import \"lib a/...\" \"//Proj/lib a/...\"", 3, "lib a/...", "//Proj/lib a/...",
       "import \"lib a/...\" \"//Proj/lib a/...\""},
      {"\"exclude\" \"x y/...\"", 5, "x y/...", "", "exclude \"x y/...\""},
      {"frobnicate x/...", 0, "x/...", "", "frobnicate x/..."},
  };
  for (const auto& c : cases) {
    const PathEntry pe = PathEntry::FromPathsLine(c.line);
    EXPECT_EQ(pe.type, c.type) << c.line;
    EXPECT_EQ(pe.path, c.path) << c.line;
    EXPECT_EQ(pe.depotPath, c.depotPath) << c.line;
    EXPECT_EQ(pe.ToString(), c.printed) << c.line;
  }
  EXPECT_TRUE(PathEntry().IsNone());
  EXPECT_EQ(PathEntry(Cmd::StreamPathImport3, "a b/%%1", "//P/a b/%%1").ToString(),
            "import \"a b/*\" \"//P/a b/*\"");
  EXPECT_ANY_THROW(PathEntry::FromPathsLine("share"));
}

class CentralPlanTest : public CentralTest {
 protected:
  void SetUp() override {
    CentralTest::SetUp();
    if (HasFatalFailure()) return;
    LocalRemoteDepot("central", central);
    Spec(true, "depot", "Depot: Proj\nType: stream\nMap: Proj/...\n");
    Spec(true, "stream", "Stream: //Proj/main\nOwner: svc\nName: main\nParent: none\nType: mainline\n"
                         "Paths:\n\tshare ...\n");
    Spec(true, "stream", "Stream: //Proj/other\nOwner: svc\nName: other\nParent: none\nType: mainline\n"
                         "Paths:\n\tshare ...\n\timport \"lib a/...\" \"//Proj/lib a/...\"\n"
                         "Remapped:\n\tsrc/... source/...\nIgnored:\n\t.o\n");
    Spec(true, "stream", "Stream: //Proj/dev\nOwner: svc\nName: dev\nParent: //Proj/main\n"
                         "Type: development\nPaths:\n\tshare ...\n\tisolate tools/...\n"
                         "\timport lib/... //Proj/lib/...\n\texclude x/...\n\texclude lib/x/...\n"
                         "Ignored:\n\t/tmp\n");
  }

  // The plan for the mirror //mirrors/dev, with its central server known.
  void Plan(ToDo& plan) {
    plan.remoteDepotName = "central";
    plan.mirrorStreamName = "//mirrors/dev";
    plan.InitCentral();
  }
};

TEST_F(CentralPlanTest, AChildStreamsViewGivesTheMirrorAndImportLines) {
  const std::string debugLog = Path("debug.log");
  std::vector<ViewResult> results;
  Lines paths, mirror, imports, ignored, centralCommands;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    ToDo plan(base);
    Plan(plan);
    ASSERT_TRUE(plan.central);
    // The stream's existence is what the command base usually knows
    // already; the plan itself costs what is counted below.
    plan.central->Streams()->Exists("//Proj/dev");
    plan.central->Conn()->Run("counter", "mark", "planning");
    Log::SetDebugLogFile(debugLog.c_str());
    qxdebug.SetLevel("ob=3");
    plan.InitCentralStream("//Proj/dev");
    ASSERT_TRUE(plan.centralStream);
    EXPECT_TRUE(plan.IsCentralStreamChild());
    EXPECT_EQ(plan.CssBase(), "//Proj/dev");
    results = plan.CalcVViewResult();
    qxdebug.SetLevel("ob=0");
    Log::SetDebugLogFile("");
    paths = ToDo::PathsList(results);
    mirror = ToDo::MirrorBranchLines(results);
    imports = ToDo::ImportBranchLines(results);
    ignored = ToDo::IgnoredList(results);
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  // In the View's order; the server writes the exclusion of an imported
  // path with the stream's own path, which the mirror branch excludes too.
  EXPECT_EQ(paths, (Lines{"share ...", "import lib/... //import/central/Proj/lib/...", "exclude lib/x/...",
                          "isolate tools/...", "exclude x/..."}));
  EXPECT_EQ(mirror, (Lines{"//central/Proj/dev/... //mirrors/dev/...",
                           "-//central/Proj/dev/lib/x/... //mirrors/dev/lib/x/...",
                           "//central/Proj/dev/tools/... //mirrors/dev/tools/...",
                           "-//central/Proj/dev/x/... //mirrors/dev/x/...",
                           "-//central/.../tmp //mirrors/dev/.../tmp"}));
  EXPECT_EQ(imports, (Lines{"//central/Proj/lib/... //import/central/Proj/lib/...",
                            "-//central/Proj/lib/x/... //import/central/Proj/lib/x/...",
                            "-//central/.../tmp //import/.../tmp"}));
  EXPECT_EQ(ignored, Lines{"/tmp"});
  const std::string trace = ReadFile("debug.log");
  for (const char* part : {"CSS::ToDo::InitCentralStream() cssName=//Proj/dev\n", "ToDo::CalcVViewResult() ---\n",
                           "m_mapCentralStreamBranchView=\n", "result vvr.size()=6\n",
                           "orig=//Proj/dev/tools/... tools/...\n pe=isolate tools/...\n mirrorBranch=\n",
                           "orig=-//Proj/.../tmp .../tmp\n mirrorBranch=\n", " ignored=/tmp\n"})
    EXPECT_NE(trace.find(part), std::string::npos) << part << trace;
  Lines commands;
  for (const std::string& line : LinesAfter("qx counter mark planning", "cent"))
    commands.push_back(line);
  EXPECT_EQ(commands, (Lines{"qx -ztag stream -ov //Proj/dev", "qx -ztag branch -o __QXSANDBOX_BRANCH_TEMP__",
                             "qx -ztag branch -oS //Proj/dev __QXSANDBOX_BRANCH_TEMP__"}));
}

TEST_F(CentralPlanTest, AMainlinesPathsGiveTheMirrorByThemselves) {
  Cmd::CSS::MainlinePlan got;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    ToDo plan(base);
    Plan(plan);
    plan.InitCentralStream("//Proj/other");
    ASSERT_TRUE(plan.centralStream);
    EXPECT_FALSE(plan.IsCentralStreamChild());
    got = plan.MainlineLists();
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  // Positional wildcards, which the test's server refuses in a spec.
  const auto positional = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    ToDo plan(base);
    Plan(plan);
    plan.centralStream = API::PDict(API::PDict::NewDict);
    plan.centralStream.Set("Stream", "//Proj/main").Set("Parent", "none").Set("Paths0", "share src/%%1.c");
    const Cmd::CSS::MainlinePlan lists = plan.MainlineLists();
    EXPECT_EQ(lists.paths, Lines{"share src/*"});
    EXPECT_EQ(lists.mirrorLines, Lines{"//central/Proj/main/src/* //mirrors/dev/src/*"});
  });
  EXPECT_TRUE(positional.empty()) << positional[0];
  EXPECT_EQ(got.paths, (Lines{"share ...", "import \"lib a/...\" \"//import/central/Proj/lib a/...\""}));
  EXPECT_EQ(got.mirrorLines, Lines{"//central/Proj/other/... //mirrors/dev/..."});
  EXPECT_EQ(got.importLines, Lines{"\"//central/Proj/lib a/...\" \"//import/central/Proj/lib a/...\""});
  EXPECT_EQ(got.remapped, Lines{"src/... source/..."});
  EXPECT_EQ(got.ignored, Lines{".o"});
}

TEST_F(CentralPlanTest, WhatTheCentralServerLacksOrAlreadyHas) {
  Spec(true, "branch", "Branch: __QXSANDBOX_BRANCH_TEMP__\nOwner: svc\nView:\n\t//Proj/main/... //Proj/dev/...\n");
  struct Case {
    const char* what;
    std::function<void(ToDo&)> body;
    std::string said;
  } cases[] = {
      {"a stream the central server does not have",
       [this](ToDo& plan) {
         Log::SetDebugLogFile(Path("missing.log").c_str());
         qxdebug.SetLevel("ob=3");
         plan.InitCentralStream("//Proj/nosuch");
         qxdebug.SetLevel("ob=0");
         Log::SetDebugLogFile("");
         EXPECT_FALSE(plan.centralStream);
         EXPECT_NE(ReadFile("missing.log").find("central stream does not exist\n"), std::string::npos);
       },
       ""},
      {"no stream name",
       [](ToDo& plan) {
         plan.InitCentralStream("");
         EXPECT_FALSE(plan.centralStream);
       },
       ""},
      {"the reserved branch name taken",
       [](ToDo& plan) {
         plan.InitCentralStream("//Proj/dev");
         plan.CalcVViewResult();
       },
       "Reserved branch name __QXSANDBOX_BRANCH_TEMP__ already exists in central server. Delete and "
       "try again"},
      {"a mainline without Paths",
       [](ToDo& plan) {
         plan.centralStream = API::PDict(API::PDict::NewDict);
         plan.centralStream.Set("Stream", "//Proj/bare").Set("Parent", "none");
         plan.MainlineLists();
       },
       "Central server stream //Proj/bare has no Paths. Cannot create mirror stream."},
  };
  for (const Case& c : cases) {
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      ToDo plan(base);
      Plan(plan);
      c.body(plan);
    });
    EXPECT_EQ(shown, c.said.empty() ? Lines{} : Lines{c.said}) << c.what;
  }
  // Without a central server nothing is fetched.
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    ToDo plan(base);
    plan.InitCentralStream("//Proj/dev");
    EXPECT_FALSE(plan.centralStream);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

// View lines given to the plan as the central server would have generated
// them, for what a real stream of the test's server does not show.
TEST_F(CentralPlanTest, OwnPathsImportsAndExclusionsByTheStreamsRoot) {
  struct Case {
    const char* what;
    std::string type, baseParent;
    Lines view, branchView;
    Lines paths, mirror, imports;
    Lines importLines;  // every import branch line, exclusions alone too
  } cases[] = {
      {"the six kinds of lines",
       "development",
       "",
       {"//Proj/dev/... ...", "//Proj/dev/tools/... tools/...", "//Proj/lib/... lib/...",
        "-//Proj/dev/x/... x/...", "-//Proj/lib/x/... lib/x/...", "-//Proj/.../tmp .../tmp"},
       {"//Proj/dev/... //Proj/main/...", "-//Proj/dev/tools/... //Proj/main/tools/..."},
       {"share ...", "isolate tools/...", "import lib/... //import/central/Proj/lib/...", "exclude x/...",
        "exclude lib/x/..."},
       // The own path under the imported lib/... is excluded too: the
       // joined View still names it, and it maps nothing either way.
       {"//central/Proj/dev/... //mirrors/dev/...", "//central/Proj/dev/tools/... //mirrors/dev/tools/...",
        "-//central/Proj/dev/x/... //mirrors/dev/x/...", "-//central/Proj/dev/lib/x/... //mirrors/dev/lib/x/...",
        "-//central/.../tmp //mirrors/dev/.../tmp"},
       {"//central/Proj/lib/... //import/central/Proj/lib/...",
        "-//central/Proj/lib/x/... //import/central/Proj/lib/x/...", "-//central/.../tmp //import/.../tmp"},
       {"//central/Proj/lib/... //import/central/Proj/lib/...",
        "-//central/Proj/lib/x/... //import/central/Proj/lib/x/...", "-//central/.../tmp //import/.../tmp"}},
      {"a branch form without View lines makes every own path isolate",
       "development",
       "",
       {"//Proj/dev/... ...", "//Proj/dev/a/... a/..."},
       {},
       {"isolate ...", "isolate a/..."},
       {"//central/Proj/dev/... //mirrors/dev/...", "//central/Proj/dev/a/... //mirrors/dev/a/..."},
       {},
       {}},
      {"a virtual stream counts its base parent's paths as its own and splits exclusions by its name",
       "virtual",
       "//Proj/main",
       {"//Proj/main/... ...", "-//Proj/main/x/... x/..."},
       {"//Proj/main/... //Proj/dev/..."},
       {"share ...", "exclude x/..."},
       {"//central/Proj/main/... //mirrors/dev/..."},
       {},
       {"-//central/Proj/main/x/... //import/central/Proj/main/x/..."}},
      {"imports that are all exclusions plan no import branch",
       "development",
       "",
       {"//Proj/dev/... ...", "-//Proj/.../tmp .../tmp"},
       {"//Proj/dev/... //Proj/main/..."},
       {"share ..."},
       {"//central/Proj/dev/... //mirrors/dev/...", "-//central/.../tmp //mirrors/dev/.../tmp"},
       {},
       {"-//central/.../tmp //import/.../tmp"}},
      {"blanks are quoted in Paths entries and view lines",
       "development",
       "",
       {"\"//Proj/dev/my dir/...\" \"my dir/...\"", "\"//Proj/lib a/...\" \"lib a/...\""},
       {"//Proj/main/... //Proj/dev/..."},
       {"isolate \"my dir/...\"", "import \"lib a/...\" \"//import/central/Proj/lib a/...\""},
       {"\"//central/Proj/dev/my dir/...\" \"//mirrors/dev/my dir/...\""},
       {"\"//central/Proj/lib a/...\" \"//import/central/Proj/lib a/...\""},
       {"\"//central/Proj/lib a/...\" \"//import/central/Proj/lib a/...\""}},
  };
  for (const Case& c : cases) {
    Lines paths, mirror, imports, importLines;
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      ToDo plan(base);
      Plan(plan);
      plan.centralStream = API::PDict(API::PDict::NewDict);
      plan.centralStream.Set("Stream", "//Proj/dev").Set("Parent", "//Proj/main").Set("Type", c.type);
      if (!c.baseParent.empty()) plan.centralStream.Set("baseParent", c.baseParent);
      plan.m_mapCentralStreamView = API::CreateMapApi(c.view);
      Lines noIgnore;
      for (const std::string& line : c.view)
        if (line.compare(0, 11, "-//Proj/...") != 0) noIgnore.push_back(line);
      plan.m_mapCentralStreamViewNoIgnore = API::CreateMapApi(noIgnore);
      plan.m_mapCentralStreamBranchView = API::CreateMapApi(c.branchView);
      std::vector<ViewResult> results;
      for (const std::string& line : c.view) results.push_back(plan.ViewResultOf(line));
      paths = ToDo::PathsList(results);
      mirror = ToDo::MirrorBranchLines(results);
      imports = ToDo::ImportBranchLines(results);
      for (const ViewResult& r : results)
        for (const API::MapApiLine& line : r.importBranch) importLines.push_back(line.ToString());
    });
    ASSERT_TRUE(shown.empty()) << c.what << ": " << shown[0];
    EXPECT_EQ(importLines, c.importLines) << c.what;
    EXPECT_EQ(paths, c.paths) << c.what;
    EXPECT_EQ(mirror, c.mirror) << c.what;
    EXPECT_EQ(imports, c.imports) << c.what;
  }
}

}  // namespace
