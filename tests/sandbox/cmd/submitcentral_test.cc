// The copy of a mirror change to a real central qxd: the local server's
// //mirrors/main follows the central //depot/main through the remote depot
// "remote"; the central client of the mirror is the service user's, rooted
// at the sandbox workspace "ws".

#include <string>
#include <vector>

#include "sandbox/cmd/submit.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "tests/sandbox/cmd/centraltest.h"

namespace {

// Compares whole lines, not substrings, so an expected "qx submit -c 1" is not satisfied by a
// logged "qx submit -c 12".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

class SubmitCentralTest : public CentralTest {
 protected:
  // The order matters: the remote depot is defined before the branch whose view names it, and the
  // central client before the add that runs under it. The submit leaves //depot/main/a.txt holding
  // "alpha\n", the content the tests edit and the failure test expects to find unchanged.
  void SetUp() override {
    CentralTest::SetUp();
    LocalRemoteDepot("remote", central);
    Spec(false, "depot", "Depot: mirrors\nType: stream\nMap: mirrors/...\n");
    LocalBranch("mirrors_main", "//remote/depot/main/... //mirrors/main/...");
    Spec(true, "client", "Client: cws\nOwner: alice\nRoot: " + Path("cws") + "\nView:\n\t//depot/... //cws/...\n");
    WriteFile("cws/main/a.txt", "alpha\n");
    QxOptions o;
    o.client = "cws";
    o.dir = "cws";
    ASSERT_EQ(QxCentral({"add", "main/a.txt"}, o).status, 0);
    ASSERT_EQ(QxCentral({"submit", "-d", "first"}, o).status, 0);
  }
  // The body with a submit command whose central client is in place; the
  // texts the client heard.
  std::vector<std::string> WithSubmit(std::function<void(Cmd::Submit&)> body) {
    // Each call builds its own Submit, so nothing held in that object carries over from one call
    // to the next. The reference given to the body is valid only until the body returns.
    return RunProbe([&](Sand::Broker& b) {
      Cmd::Submit submit(&b);
      submit.StoreRemoteDepotName("//mirrors/main", "remote");
      submit.StoreCentralClientName("//mirrors/main", "none");
      submit.CentralConnOfStream("//mirrors/main");
      body(submit);
    });
  }
  // No client or user filter is passed, so an empty result means that no pending change is left on
  // the central server under any client.
  std::string CentralPending() { return QxCentral({"changes", "-s", "pending"}).out; }
};

TEST_F(SubmitCentralTest, EditsAndAddsGoUpAsOneCommandPerGroupAndOneSubmit) {
  WriteFile("ws/a.txt", "alpha edited\n");
  WriteFile("ws/new.txt", "new\n");
  WriteFile("ws/n2.txt", "second\n");
  int number = 0;
  std::vector<std::string> lines;
  const auto shown = WithSubmit([&](Cmd::Submit& submit) {
    Cmd::ActionMap map;
    map.Put(Cmd::ActionEdit, "text", "", "//mirrors/main/a.txt");
    map.Put(Cmd::ActionAdd, "text", "", Path("ws/new.txt"));
    map.Put(Cmd::ActionAdd, "text", "", Path("ws/n2.txt"));
    // The log already holds commands from the setup, so its length is taken first and only the
    // lines added by CopyToCentral are examined.
    const size_t before = LinesAfter("", "cent").size();
    number = submit.CopyToCentral(map, "//mirrors/main");
    const std::vector<std::string> all = LinesAfter("", "cent");
    // As sent, tagged or not.
    for (size_t i = before; i < all.size(); ++i)
      lines.push_back(API::StrOps::Replace(all[i], "qx -ztag ", "qx "));
    EXPECT_TRUE(Cmd::Submit::IsSuccessfulSubmit(submit.CentralSubmitResults()));
  });
  EXPECT_TRUE(shown.empty()) << API::StrOps::Join("\n", shown);
  ASSERT_GT(number, 0);
  const std::string n = std::to_string(number);
  // Adds are sent with their workspace paths, in the order they were put in the map, and share one
  // command because action and type agree.
  EXPECT_TRUE(Has(lines, "qx add -t text -fc " + n + " " + Path("ws/new.txt") + " " + Path("ws/n2.txt")))
      << API::StrOps::Join("\n", lines);
  // The edit was put in as //mirrors/main/a.txt but must reach the central server under its depot
  // path.
  EXPECT_TRUE(Has(lines, "qx edit -t text -kc " + n + " //depot/main/a.txt")) << API::StrOps::Join("\n", lines);
  EXPECT_TRUE(Has(lines, "qx submit -c " + n)) << API::StrOps::Join("\n", lines);
  // Three files give two open commands: one for both adds, one for the edit. One command per file
  // would count 3.
  size_t opens = 0;
  for (const std::string& l : lines)
    if (l.compare(0, 7, "qx add ") == 0 || l.compare(0, 8, "qx edit ") == 0) ++opens;
  EXPECT_EQ(opens, 2u);
  EXPECT_EQ(QxCentral({"print", "-q", "//depot/main/new.txt"}).out, "new\n");
  EXPECT_EQ(QxCentral({"print", "-q", "//depot/main/a.txt"}).out, "alpha edited\n");
  EXPECT_TRUE(QxCentral({"describe", "-s", n}).out.find("Copy mirror to central.") != std::string::npos);
  EXPECT_EQ(CentralPending(), "");
}

TEST_F(SubmitCentralTest, AFailedCopyLeavesNoPendingChangeOnTheCentralServer) {
  const std::string aborted = "Submit of changes to central server failed; submit was aborted.";
  const struct {
    const char* what;
    int action;
    std::string target;
    std::string message;
  } cases[] = {
      {"an edit of a file the central server lacks", Cmd::ActionEdit, "//mirrors/main/missing.txt", aborted},
      {"a path outside the mirror's view", Cmd::ActionEdit, "//mirrors/other/a.txt",
       "Error mapping mirror path '//mirrors/other/a.txt' to a central depot path."},
      {"an add of a file outside the workspace", Cmd::ActionAdd, "/nowhere/x.txt", aborted},
  };
  WriteFile("ws/a.txt", "alpha edited\n");
  for (const auto& c : cases) {
    std::string thrown;
    std::vector<std::string> shown = WithSubmit([&](Cmd::Submit& submit) {
      Cmd::ActionMap map;
      // A valid edit accompanies the bad entry in every case, so the checks below also show that
      // the good half of a failed copy is not left behind.
      map.Put(Cmd::ActionEdit, "text", "", "//mirrors/main/a.txt");
      map.Put(c.action, "text", "", c.target);
      try {
        submit.CopyToCentral(map, "//mirrors/main");
      } catch (const PError& e) {
        // If nothing is thrown the string stays empty and the comparison below fails, since every
        // expected message has text.
        thrown = API::StrOps::TrimEol(API::Util::ErrorText(*e));
      }
    });
    EXPECT_EQ(thrown, c.message) << c.what;
    EXPECT_EQ(CentralPending(), "") << c.what;
    // The -a option covers files opened by all clients. The cases share one central server, so
    // leftovers from one would also show up in the next.
    EXPECT_EQ(QxCentral({"opened", "-a"}).out, "") << c.what;
  }
  EXPECT_EQ(QxCentral({"print", "-q", "//depot/main/a.txt"}).out, "alpha\n");
}

}  // namespace
