// A mirror of a central stream made and brought up to date from it: the
// specs the local server ends with, what an update leaves alone, and what a
// central stream that went away or stopped importing does to them. The
// central qxd is reached through the local server's remote depot "central".

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/centralplan.h"
#include "sandbox/pdict.h"
#include "tests/sandbox/cmd/centraltest.h"

namespace {

using Lines = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MirrorPlanTest : public CentralTest {
 protected:
  void SetUp() override {
    CentralTest::SetUp();
    if (HasFatalFailure()) return;
    LocalRemoteDepot("central", central);
    Spec(true, "depot", "Depot: Proj\nType: stream\nMap: Proj/...\n");
    Spec(true, "stream", "Stream: //Proj/main\nOwner: svc\nName: main\nParent: none\nType: mainline\n"
                         "Paths:\n\tshare ...\n");
    Spec(true, "stream", OtherForm(true));
  }
  static std::string OtherForm(bool importing) {
    return std::string("Stream: //Proj/other\nOwner: svc\nName: other\nParent: none\nType: mainline\n"
                       "Paths:\n\tshare ...\n") +
           (importing ? "\timport lib/... //Proj/lib/...\n" : "");
  }
  std::string LocalSpecText(const std::string& type, const std::string& name) {
    return Qx({type, "-o", name}).out;
  }
  // The depots listing is left out: it does not show a depot that another
  // connection made while the test's server runs; the form of a new depot
  // would name the asking user as its owner.
  bool LocalHas(const std::string& type, const std::string& name) {
    if (type == "depot") return Contains(LocalSpecText(type, name), "\nOwner:\tqxsandbox\n");
    if (type == "branch") return Contains(Qx({"branches", "-e", name}).out, "Branch " + name + " ");
    return Contains(Qx({"streams", name}).out, "Stream " + name + " ");
  }
  // The spec writes of the broker's service connections since the mark.
  Lines WritesAfter(const std::string& mark) {
    Lines writes;
    for (const std::string& line : LinesAfter(mark, "sand_p"))
      if (Contains(line, " -i") || Contains(line, " -d ")) writes.push_back(line);
    return writes;
  }
  void Create(const std::string& centralStream, const std::string& mirror) {
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      base.CreateMirrorFromCentral("central", centralStream, mirror);
    });
    ASSERT_TRUE(shown.empty()) << shown[0];
  }
  std::vector<std::string> Update(const std::string& mirror, const std::string& mark) {
    return RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      base.ServiceConn()->Run("counter", "mark", mark);
      base.UpdateMirrorFromCentral(mirror);
    });
  }
};

TEST_F(MirrorPlanTest, ANewMirrorOfAStreamWithoutImportsGetsItsDepotStreamBranchRecordAndClient) {
  ASSERT_FALSE(LocalHas("depot", "mirrors"));
  ASSERT_NO_FATAL_FAILURE(Create("//Proj/main", "//mirrors/main"));

  EXPECT_TRUE(LocalHas("depot", "mirrors"));
  const std::string stream = LocalSpecText("stream", "//mirrors/main");
  for (const char* part : {"\nOwner:\tqxsandbox\n", "\nType:\tmainline\n", "\nParent:\tnone\n",
                           "\nOptions:\tallsubmit locked toparent fromparent\n",
                           "\nDescription:\n\tQXSandbox's connection to central server.\n", "\nPaths:\n\tshare ...\n"})
    EXPECT_TRUE(Contains(stream, part)) << part << stream;
  const std::string branch = LocalSpecText("branch", "mirrors_main");
  EXPECT_TRUE(Contains(branch, "\nView:\n\t//central/Proj/main/... //mirrors/main/...\n")) << branch;
  for (const char* part : {"[qxsandbox]", "CentralStream://Proj/main", "RemoteDepot:central", "CentralClient:"})
    EXPECT_TRUE(Contains(branch, part)) << part << branch;
  const size_t at = branch.find("CentralClient:");
  ASSERT_NE(at, std::string::npos);
  const std::string client = branch.substr(at + 14, branch.find('\n', at) - at - 14);
  // The record as the readers of each value parse it, its keys in the
  // order they were learnt.
  EXPECT_TRUE(Contains(branch, "\nDescription:\n\tQXSandbox's internal map from remote to mirror stream.\n\t\n"
                               "\t[qxsandbox]\n\tRemoteDepot:central\n\tCentralStream://Proj/main\n\tCentralClient:" +
                                   client + "\n\n"))
      << branch;
  bool onCentral = false;
  const auto listed = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Conn::PConnection conn = base.CentralConn(central, "svc");
    conn->Run(1, "clients -e", client);
    onCentral = conn->Tagged().Get("client") == client;
  });
  ASSERT_TRUE(listed.empty()) << listed[0];
  EXPECT_TRUE(onCentral) << client;
  // Nothing imported, nothing of the import side.
  EXPECT_FALSE(LocalHas("depot", "import"));
  EXPECT_FALSE(LocalHas("stream", "//import/central"));
  EXPECT_FALSE(LocalHas("branch", "mirrors_main_import"));

  // An update of an unchanged central stream writes nothing.
  const auto shown = Update("//mirrors/main", "unchanged");
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(WritesAfter("unchanged"), Lines{});
  EXPECT_EQ(LocalSpecText("branch", "mirrors_main"), branch);
}

TEST_F(MirrorPlanTest, AnUpdateFollowsTheCentralPathsAndKeepsTheLocalDescriptions) {
  ASSERT_NO_FATAL_FAILURE(Create("//Proj/main", "//mirrors/main"));
  std::string form = LocalSpecText("stream", "//mirrors/main");
  const std::string planned = "\tQXSandbox's connection to central server.\n";
  form.replace(form.find(planned), planned.size(), "\tkept by hand\n");
  QxOptions in;
  in.input = form;
  ASSERT_EQ(Qx({"stream", "-f", "-i"}, in).status, 0);
  Spec(true, "stream", "Stream: //Proj/main\nOwner: svc\nName: main\nParent: none\nType: mainline\n"
                       "Paths:\n\tshare ...\n\tisolate tools/...\n");

  const auto shown = Update("//mirrors/main", "changed");
  EXPECT_TRUE(shown.empty()) << shown[0];
  const std::string stream = LocalSpecText("stream", "//mirrors/main");
  EXPECT_TRUE(Contains(stream, "\nPaths:\n\tshare ...\n\tisolate tools/...\n")) << stream;
  EXPECT_TRUE(Contains(stream, "\tkept by hand\n")) << stream;
  const std::string branch = LocalSpecText("branch", "mirrors_main");
  EXPECT_TRUE(Contains(branch, "CentralStream://Proj/main")) << branch;
  EXPECT_TRUE(Contains(branch, "//central/Proj/main/tools/... //mirrors/main/tools/...")) << branch;
}

TEST_F(MirrorPlanTest, AMirrorWhoseCentralStreamStoppedImportingLosesItsImportBranch) {
  ASSERT_NO_FATAL_FAILURE(Create("//Proj/other", "//mirrors/other"));
  ASSERT_TRUE(LocalHas("branch", "mirrors_other_import"));
  EXPECT_TRUE(LocalHas("depot", "import"));
  EXPECT_TRUE(LocalHas("stream", "//import/central"));
  EXPECT_TRUE(Contains(LocalSpecText("branch", "mirrors_other_import"),
                       "//central/Proj/lib/... //import/central/Proj/lib/..."));

  Spec(true, "stream", OtherForm(false));
  const auto shown = Update("//mirrors/other", "no-imports");
  // The imported path leaves the mirror, and is named; nothing of the
  // sandbox's is under it.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Central stream //Proj/other now leaves out //mirrors/other/lib/...: they leave "
                      "//mirrors/other and the streams below it.");
  EXPECT_FALSE(LocalHas("branch", "mirrors_other_import"));
  // Unlocked by a write of the branch with blank options, then deleted.
  const Lines writes = WritesAfter("no-imports");
  ASSERT_GE(writes.size(), 2u);
  EXPECT_TRUE(Contains(writes[0], "branch -i")) << writes[0];
  EXPECT_TRUE(Contains(writes[1], "branch -d mirrors_other_import")) << writes[1];
}

TEST_F(MirrorPlanTest, AMissingCentralStreamOrServerLeavesTheMirrorAsItWas) {
  ASSERT_NO_FATAL_FAILURE(Create("//Proj/main", "//mirrors/main"));
  const std::string stream = LocalSpecText("stream", "//mirrors/main");
  const std::string before = LocalSpecText("branch", "mirrors_main");

  // A recorded central stream the central server does not have.
  auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.StoreCentralStreamName("//mirrors/main", "//Proj/gone");
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  const std::string recorded = LocalSpecText("branch", "mirrors_main");
  shown = Update("//mirrors/main", "gone");
  EXPECT_EQ(shown, (Lines{"Central server stream //Proj/gone missing.",
                          "Stream specification for mirror stream //mirrors/main not updated."}));
  EXPECT_EQ(WritesAfter("gone"), Lines{});
  EXPECT_EQ(LocalSpecText("branch", "mirrors_main"), recorded);

  // The central server down: neither a creation nor an update writes.
  shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.StoreCentralStreamName("//mirrors/main", "//Proj/main");
  });
  ASSERT_TRUE(shown.empty()) << shown[0];
  Spec(false, "depot", "Depot: central\nType: remote\nAddress: " + deadPort + "\nMap: //...\n");
  shown = Update("//mirrors/main", "down");
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_EQ(WritesAfter("down"), Lines{});
  EXPECT_EQ(LocalSpecText("stream", "//mirrors/main"), stream);
  ASSERT_NO_FATAL_FAILURE(Create("//Proj/main", "//mirrors/second"));
  EXPECT_FALSE(LocalHas("stream", "//mirrors/second"));
  EXPECT_FALSE(LocalHas("branch", "mirrors_second"));
}

}  // namespace
