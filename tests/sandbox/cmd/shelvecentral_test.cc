// The central twin of a mirror shelf against a real central qxd: the local
// server's //mirrors/main follows the central //depot/main through the
// remote depot "remote"; a local change of alice shelves files there and
// names its twin, a pending change of the service user svc in the
// mirror's central client that holds the same files shelved.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "sandbox/cmd/shelve.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "tests/sandbox/cmd/centraltest.h"

namespace {

const char* const kMirror = "//mirrors/main";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ShelveCentralTest : public CentralTest {
 protected:
  void SetUp() override {
    CentralTest::SetUp();
    LocalRemoteDepot("remote", central);
    Spec(false, "depot", "Depot: mirrors\nType: stream\nMap: mirrors/...\n");
    Spec(false, "stream", "Stream: //mirrors/main\nOwner: qxsandbox\nName: main\nParent: none\nType: mainline\n"
                          "Paths:\n\tshare ...\n");
    LocalBranch("mirrors_main", "//remote/depot/main/... //mirrors/main/...");
    StreamClient("Client: ws\nOwner: alice\nRoot: " + Path("ws") + "\nStream: //mirrors/main\n");
    Spec(true, "client", "Client: cws\nOwner: alice\nRoot: " + Path("cws") + "\nView:\n\t//depot/... //cws/...\n");
    for (const char* client : {"qxsandbox-twin", "svc-ws"}) {
      mkdir(Path(std::string("t-") + client).c_str(), 0700);
      Spec(true, "client", std::string("Client: ") + client + "\nOwner: svc\nRoot: " + Path(std::string("t-") + client) +
                               "\nView:\n\t//depot/... //" + client + "/...\n");
    }
    for (const char* f : {"a.txt", "b.txt"}) {
      WriteFile(std::string("ws/") + f, std::string(f) + " one\n");
      WriteFile(std::string("cws/main/") + f, std::string(f) + " one\n");
    }
    ASSERT_EQ(Qx({"add", "a.txt", "b.txt"}, Local()).status, 0);
    const QxResult localFirst = Qx({"submit", "-d", "first"}, Local());
    ASSERT_EQ(localFirst.status, 0) << localFirst.out << localFirst.err;
    ASSERT_EQ(QxCentral({"add", "main/a.txt", "main/b.txt"}, In("cws", "alice")).status, 0);
    ASSERT_EQ(QxCentral({"submit", "-d", "first"}, In("cws", "alice")).status, 0);
    UseCentralClient("qxsandbox-twin");
  }
  static QxOptions In(const std::string& client, const std::string& user) {
    QxOptions o;
    o.client = client;
    o.user = user;
    o.streams = true;
    o.dir = client == "ws" ? "ws" : "t-" + client;
    if (client == "cws") o.dir = "cws";
    return o;
  }
  static QxOptions Local() { return In("ws", "alice"); }
  void StreamClient(const std::string& form) {
    QxOptions o = Local();
    o.input = form;
    const QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << form << r.out << r.err;
  }
  void UseCentralClient(const std::string& name) {
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      base.StoreRemoteDepotName(kMirror, "remote");
      base.StoreCentralClientName(kMirror, name);
    });
    ASSERT_TRUE(shown.empty()) << shown.front();
  }
  std::string NumberOf(const std::string& said) {
    const size_t at = said.find("Change ");
    return at == std::string::npos ? "" : said.substr(at + 7, said.find(' ', at + 7) - at - 7);
  }
  // A local change shelving both files with the text, and its twin in the
  // central client (of svc) naming back the change given, or the local
  // change itself; the local change links it. Their numbers.
  std::pair<std::string, std::string> LinkedShelf(const std::string& text, const std::string& twinClient = "qxsandbox-twin",
                                                  const std::string& namedBack = "") {
    QxOptions form = Local();
    form.input = "Change: new\nClient: ws\nUser: alice\nStatus: new\nDescription:\n\twork\n";
    const std::string local = NumberOf(Qx({"change", "-i"}, form).out);
    Qx({"sync", "-f"}, Local());
    const QxResult opened = Qx({"edit", "-c", local, "a.txt", "b.txt"}, Local());
    EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
    WriteFile("ws/a.txt", "a.txt " + text + "\n");
    WriteFile("ws/b.txt", "b.txt " + text + "\n");
    const QxResult localShelve = Qx({"shelve", "-c", local}, Local());
    EXPECT_EQ(localShelve.status, 0) << localShelve.out << localShelve.err;

    QxOptions twinForm = In(twinClient, "svc");
    twinForm.input = "Change: new\nClient: " + twinClient + "\nUser: svc\nStatus: new\nDescription:\n\twork\n\n\t"
                     "[qxsandbox]\n\tSandboxChangelist:" + (namedBack.empty() ? local : namedBack) + "\n";
    const std::string twin = NumberOf(QxCentral({"change", "-i"}, twinForm).out);
    const QxResult synced = QxCentral({"sync", "-f", "//..."}, In(twinClient, "svc"));
    EXPECT_EQ(synced.status, 0) << synced.out << synced.err;
    const QxResult edited = QxCentral({"edit", "-c", twin, "//depot/main/a.txt", "//depot/main/b.txt"}, In(twinClient, "svc"));
    EXPECT_EQ(edited.status, 0) << twin << edited.out << edited.err;
    WriteFile("t-" + twinClient + "/main/a.txt", "a.txt " + text + "\n");
    WriteFile("t-" + twinClient + "/main/b.txt", "b.txt " + text + "\n");
    const QxResult shelved = QxCentral({"shelve", "-c", twin}, In(twinClient, "svc"));
    EXPECT_EQ(shelved.status, 0) << shelved.out << shelved.err;
    EXPECT_EQ(QxCentral({"revert", "-k", "-c", twin, "//..."}, In(twinClient, "svc")).status, 0);

    QxOptions link = Local();
    link.input = "Change: " + local + "\nClient: ws\nUser: alice\nStatus: pending\nDescription:\n\twork\n\n\t"
                 "[qxsandbox]\n\tMirrorStream:" + kMirror + "\n\tCentralChangelist:" + twin +
                 "\nFiles:\n\t//mirrors/main/a.txt\n\t//mirrors/main/b.txt\n";
    EXPECT_EQ(Qx({"change", "-i", "-u"}, link).status, 0);
    return {local, twin};
  }
  // The text submitted into the mirror as a pull would, from another
  // workspace.
  void MirrorHeadBecomes(const std::string& text) {
    StreamClient("Client: ws2\nOwner: alice\nRoot: " + Path("ws/two") + "\nStream: //mirrors/main\n");
    QxOptions o = Local();
    o.client = "ws2";
    o.dir = "ws/two";
    ASSERT_EQ(Qx({"sync", "-f"}, o).status, 0);
    ASSERT_EQ(Qx({"edit", "a.txt", "b.txt"}, o).status, 0);
    WriteFile("ws/two/a.txt", "a.txt " + text + "\n");
    WriteFile("ws/two/b.txt", "b.txt " + text + "\n");
    const QxResult r = Qx({"submit", "-d", "pulled"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  bool LocalPending(const std::string& change) { return Has(Qx({"changes", "-s", "pending"}, Local()).out, "Change " + change + " "); }
  bool CentralPending(const std::string& change) {
    return Has(QxCentral({"changes", "-s", "pending"}).out, "Change " + change + " ");
  }
  std::vector<std::string> Sweep(bool report, std::string* thrown = nullptr) {
    return RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      try {
        Cmd::Shelve::PostPullSweep(base, kMirror, report);
      } catch (const PError& e) {
        if (thrown) *thrown = API::StrOps::TrimEol(API::Util::ErrorText(*e));
      } catch (...) {
        if (thrown) *thrown = "thrown";
      }
    });
  }
};

TEST_F(ShelveCentralTest, FilesEqualToTheHeadLeaveBothShelvesAndBothChangesGoReportedOrNot) {
  int round = 0;
  for (bool report : {true, false}) {
    const std::string text = "round " + std::to_string(++round);
    const auto linked = LinkedShelf(text);
    const std::string& local = linked.first;
    const std::string& twin = linked.second;
    ASSERT_NO_FATAL_FAILURE(MirrorHeadBecomes(text));
    const auto shown = Sweep(report);
    const std::vector<std::string> messages = {
        "Removing shelved files from mirror changelist " + local + " that match head revision...",
        "Removing shelved files from central server changelist " + twin + " that match head revision...",
        "Shelved mirror changelist " + local + " deleted.", "Shelved central server changelist " + twin + " deleted.",
        "Deleted because: central server changelist contains no shelved files."};
    EXPECT_EQ(shown, report ? messages : std::vector<std::string>{}) << report;
    EXPECT_FALSE(LocalPending(local)) << report;
    EXPECT_FALSE(CentralPending(twin)) << report;
    EXPECT_EQ(QxCentral({"opened", "-a"}).out, "") << report;
    EXPECT_EQ(Qx({"opened"}, Local()).out, "") << report;
  }
}

TEST_F(ShelveCentralTest, ATwinLosingAFileOrVanishingIsFollowedLocally) {
  // One file gone from the twin: only it leaves the local shelf.
  auto linked = LinkedShelf("two");
  ASSERT_EQ(QxCentral({"shelve", "-d", "-c", linked.second, "//depot/main/a.txt"}, In("qxsandbox-twin", "svc")).status, 0);
  auto shown = Sweep(true);
  EXPECT_EQ(shown, std::vector<std::string>{"Removing shelved files from mirror changelist " + linked.first +
                                            " that are\nno longer in central server changelist " + linked.second +
                                            "..."});
  EXPECT_EQ(API::StrOps::Words(Qx({"files", "//...@=" + linked.first}, Local()).out).front(),
            "//mirrors/main/b.txt#1");
  EXPECT_TRUE(LocalPending(linked.first));
  EXPECT_TRUE(CentralPending(linked.second));

  // The twin handed to another user: no longer the service user's, it is
  // no twin, and the local change goes.
  std::string form = QxCentral({"change", "-o", linked.second}).out;
  const size_t user = form.find("\nUser:\tsvc\n");
  ASSERT_NE(user, std::string::npos) << form;
  form.replace(user, 11, "\nUser:\talice\n");
  QxOptions handed = In("cws", "alice");
  handed.input = form;
  const QxResult r = QxCentral({"change", "-f", "-i"}, handed);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  shown = Sweep(true);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Shelved mirror changelist " + linked.first + " deleted.",
                       "Deleted because: associated central server changelist " + linked.second + " not found."}));
  EXPECT_FALSE(LocalPending(linked.first));
}

TEST_F(ShelveCentralTest, AnUnreachableCentralServerEndsTheSweepWithNothingChanged) {
  const auto linked = LinkedShelf("three");
  ASSERT_NO_FATAL_FAILURE(MirrorHeadBecomes("three"));
  QxOptions depot = Local();
  depot.input = "Depot: remote\nType: remote\nAddress: " + deadPort + "\nMap: //...\n";
  ASSERT_EQ(Qx({"depot", "-i"}, depot).status, 0);
  std::string thrown;
  const auto shown = Sweep(true, &thrown);
  EXPECT_FALSE(thrown.empty());
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_TRUE(LocalPending(linked.first));
  EXPECT_TRUE(CentralPending(linked.second));
  // The pull's copy swallows what the sweep throws: only its own failure
  // (here the same unreachable server) reaches the user.
}

TEST_F(ShelveCentralTest, ADeletedLocalChangeTakesOnlyATwinThatIsReallyItsOwn) {
  const struct {
    const char* what;
    std::string client;  // of the twin, and the mirror's recorded one
    bool namesOther;     // its SandboxChangelist names another change
    bool deleted;
  } cases[] = {
      {"a client of no sandbox", "svc-ws", false, false},
      {"a twin of another change", "qxsandbox-twin", true, false},
      {"the change's own twin", "qxsandbox-twin", false, true},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(UseCentralClient(c.client));
    const auto linked = LinkedShelf(c.what, c.client, c.namesOther ? "99999" : "");
    const auto shown = RunProbe([&](Sand::Broker& b) {
      Cmd::Base base(&b, true);
      Cmd::Shelve::DeleteCorrespondingCentral(base, linked.first, linked.second, kMirror);
    });
    EXPECT_TRUE(shown.empty()) << c.what << ": " << shown.front();
    EXPECT_EQ(CentralPending(linked.second), !c.deleted) << c.what;
    EXPECT_EQ(QxCentral({"files", "//...@=" + linked.second}).out.empty(), c.deleted) << c.what;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"revert", "//..."},
                                                    std::vector<std::string>{"shelve", "-d", "-c", linked.first},
                                                    std::vector<std::string>{"change", "-d", linked.first}})
      EXPECT_EQ(Qx(command, Local()).status, 0) << command[0];
  }
}

TEST_F(ShelveCentralTest, TheTwinIsFoundOnlyThroughALinkItConfirms) {
  const auto linked = LinkedShelf("four");
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Shelve shelve{Cmd::Base(&b, true)};
    EXPECT_TRUE(shelve.CentralChangelist(linked.second, kMirror, linked.first));
    EXPECT_FALSE(shelve.CentralChangelist(linked.second, kMirror, "99999"));
    EXPECT_FALSE(shelve.CentralChangelist("", kMirror, linked.first));
    EXPECT_FALSE(shelve.CentralChangelist("1", kMirror, linked.first));  // alice's submitted change
    // Reused, its description rewritten from the local one's text.
    API::PDict local = shelve.LocalSpec("change", linked.first);
    local.SetVar("Description", "rewritten\n\n[qxsandbox]\nMirrorStream://mirrors/main\nCentralChangelist:" +
                                    linked.second + "\n");
    const API::PDict twin = shelve.MirrorToCentralChangelist(local, kMirror, false);
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin.Get("Change"), linked.second);
    // No link: nothing found, nothing made.
    local.SetVar("Description", "unlinked\n");
    EXPECT_FALSE(shelve.MirrorToCentralChangelist(local, kMirror, false));
  });
  EXPECT_TRUE(shown.empty()) << shown.front();
  const std::string described = QxCentral({"describe", "-s", linked.second}).out;
  EXPECT_TRUE(Has(described, "\trewritten\n")) << described;
  EXPECT_TRUE(Has(described, "SandboxChangelist:" + linked.first)) << described;
  EXPECT_FALSE(Has(QxCentral({"changes", "-s", "pending"}).out, "unlinked"));

  // shelve -d of every file: the twin goes, and the link with it.
  const auto removed = RunProbe([&](Sand::Broker& b) {
    Cmd::Shelve shelve{Cmd::Base(&b, true)};
    shelve.Args().change = linked.first;
    shelve.Args().d = true;
    shelve.ShelveToCentral(kMirror);
  });
  EXPECT_TRUE(removed.empty()) << removed.front();
  EXPECT_FALSE(CentralPending(linked.second));
  const std::string after = Qx({"change", "-o", linked.first}, Local()).out;
  EXPECT_FALSE(Has(after, "CentralChangelist")) << after;
  EXPECT_FALSE(Has(after, "MirrorStream")) << after;
  EXPECT_TRUE(Has(after, "\twork\n")) << after;
}

}  // namespace
