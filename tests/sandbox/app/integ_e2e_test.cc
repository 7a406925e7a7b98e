// Copies, integrations, merges and populates between a central server and a
// sandbox as the sandbox's user meets them: a real broker and its local
// server beside the central qxd, whose //depot/main the user mirrors with
// "integ" and works on in a development child; the change goes up into the
// mirror and central changes come down through it. One sandbox for the
// whole story, as each stage builds on the last.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of the first "... <field> <value>" line of tagged output.
std::string TaggedField(const std::string& text, const std::string& field) {
  const std::string key = "... " + field + " ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return text.substr(from, text.find('\n', from) - from);
}

class IntegEndToEnd : public SandboxTest {
 protected:
  QxResult Local(const std::vector<std::string>& command, const std::string& input = "", bool tagged = false) {
    QxOptions opts;
    opts.input = input;
    opts.tagged = tagged;
    return ViaSandbox(command, opts);
  }
  QxResult LocalOk(const std::vector<std::string>& command, const std::string& input = "") {
    const QxResult r = Local(command, input);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  QxResult Central(const std::vector<std::string>& command, const std::string& input = "",
                   const std::string& client = "cws") {
    QxOptions opts;
    opts.input = input;
    opts.client = client;
    opts.dir = client;
    opts.streams = true;
    return Qx(command, opts);
  }
  void CentralOk(const std::vector<std::string>& command, const std::string& input = "",
                 const std::string& client = "cws") {
    const QxResult r = Central(command, input, client);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
  // Files written and submitted centrally in one change through the
  // workspace; add or edit.
  void CentralSubmit(const Files& files, bool add, const std::string& client = "cws") {
    for (const auto& f : files) {
      if (!add) CentralOk({"edit", f.first}, "", client);
      const std::string rel = client + "/" + f.first;
      for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
        mkdir(Path(rel.substr(0, slash)).c_str(), 0700);
      chmod(Path(rel).c_str(), 0644);
      WriteFile(rel, f.second);
      if (add) CentralOk({"add", f.first}, "", client);
    }
    CentralOk({"submit", "-d", "central work"}, "", client);
  }
  // The central streams depot "depot" with //depot/main and its workspace
  // cws, and the classic depot "classic" with its workspace cls.
  void CentralDepots() {
    CentralOk({"depot", "-d", "depot"});
    CentralOk({"depot", "-i"}, "Depot: depot\nType: stream\nMap: depot/...\n");
    CentralOk({"stream", "-i"}, "Stream: //depot/main\nOwner: alice\nName: main\nParent: none\n"
                                "Type: mainline\nPaths:\n\tshare ...\n");
    mkdir(Path("cws").c_str(), 0700);
    CentralOk({"client", "-i"}, "Client: cws\nOwner: alice\nRoot: " + Path("cws") + "\nStream: //depot/main\n");
    CentralOk({"depot", "-i"}, "Depot: classic\nType: local\nMap: classic/...\n");
    mkdir(Path("cls").c_str(), 0700);
    CentralOk({"client", "-i"},
              "Client: cls\nOwner: alice\nRoot: " + Path("cls") + "\nView:\n\t//classic/... //cls/...\n", "cls");
  }
  std::string Print(const std::string& file) { return Local({"print", "-q", file}).out; }
  std::string CentralPrint(const std::string& file) { return Central({"print", "-q", file}).out; }
  std::string ClientStream() { return TaggedField(Local({"client", "-o"}, "", true).out, "Stream"); }
  std::string StreamField(const std::string& stream, const std::string& field) {
    return TaggedField(Local({"stream", "-o", stream}, "", true).out, field);
  }
  std::string Counter(const std::string& name) { return TaggedField(Local({"counter", name}, "", true).out, "value"); }
};

TEST_F(IntegEndToEnd, AMirrorIsMadeWorkedOnInAChildAndKeptInStepBothWays) {
  ASSERT_NO_FATAL_FAILURE(CentralDepots());
  const Files files = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"sub/c.txt", "gamma\n"}};
  ASSERT_NO_FATAL_FAILURE(CentralSubmit(files, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  LocalOk({"remote", "-p", port});

  // The mirror follows the central stream and holds its files.
  QxResult r = Local({"integ", "//remote/depot/main/...", "//streams/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(StreamField("//streams/main", "Owner"), "qxsandbox");
  EXPECT_EQ(StreamField("//streams/main", "Type"), "mainline");
  for (const auto& f : files) EXPECT_EQ(Print("//streams/main/" + f.first), CentralPrint("//depot/main/" + f.first)) << f.first;
  // The empty first stream gave way.
  EXPECT_EQ(Local({"streams", "//streams/local"}).out, "");

  // A development child made and entered by populate.
  r = Local({"populate", "//streams/main/...", "//streams/dev/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(StreamField("//streams/dev", "Type"), "development");
  EXPECT_EQ(StreamField("//streams/dev", "Parent"), "//streams/main");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  for (const auto& f : files) EXPECT_EQ(Print("//streams/dev/" + f.first), f.second) << f.first;

  // The child's work copied up waits, opened on the mirror, for the submit.
  LocalOk({"edit", "a.txt"});
  chmod(Path("ws/a.txt").c_str(), 0644);
  WriteFile("ws/a.txt", "alpha dev\n");
  LocalOk({"submit", "-d", "dev work"});
  r = Local({"copy", "//streams/dev/...", "//streams/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ClientStream(), "//streams/main");
  EXPECT_TRUE(Contains(Local({"opened"}).out, "//streams/main/a.txt#1 - integrate default change")) << Local({"opened"}).out;
  EXPECT_EQ(Counter("qxsb_task_streams_main"), "//streams/dev");
  LocalOk({"revert", "//..."});
  LocalOk({"switch", "//streams/dev"});

  // A central change comes down: the merge pulls the mirror first.
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"b.txt", "beta central\n"}}, false));
  r = Local({"merge", "//streams/main/...", "//streams/dev/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Print("//streams/main/b.txt"), "beta central\n");
  EXPECT_EQ(ClientStream(), "//streams/dev");
  EXPECT_TRUE(Contains(Local({"opened"}).out, "//streams/dev/b.txt#1 - integrate default change")) << Local({"opened"}).out;
  LocalOk({"resolve", "-am"});
  LocalOk({"submit", "-d", "merged down"});
  EXPECT_EQ(Print("//streams/dev/b.txt"), "beta central\n");
}

}  // namespace
