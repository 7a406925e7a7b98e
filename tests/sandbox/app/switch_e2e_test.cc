// The switch command as a sandbox's user meets it: a real broker and its
// local server beside a central one, everything sent with qxrun through the
// broker port, the child stream included.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

// The number that follows the first word at or after from; 0 when none.
int NumberAfter(const std::string& text, const std::string& word, size_t from) {
  const size_t at = text.find(word, from);
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + word.size());
}

class SwitchEndToEnd : public SandboxTest {
 protected:
  QxResult Ok(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = ViaSandbox(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
    return r;
  }
  // A numbered pending change with the description.
  int NewChange(const std::string& description) {
    QxOptions o;
    o.input = "Change: new\nClient: alice-ws\nUser: alice\nStatus: new\nDescription:\n\t" + description + "\n";
    const QxResult r = Ok({"change", "-i"}, o);
    return NumberAfter(r.out, "Change ", 0);
  }
  // The workspace's pending changes, newest first.
  std::vector<int> Pending() {
    std::vector<int> out;
    const std::string text = Ok({"changes", "-s", "pending", "-c", "alice-ws"}).out;
    // One line a change: "Change N on <date> by <user>@<client> ..."
    for (size_t at = 0; (at = text.find("Change ", at)) != std::string::npos; at = text.find('\n', at))
      out.push_back(NumberAfter(text, "Change ", at));
    return out;
  }
  std::string Opened() { return ViaSandbox({"opened"}).out; }
  bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
  // A sandbox whose //streams/local holds a.c at "one", with //streams/dev
  // its child made through the broker and populated from it; the
  // workspace on //streams/local.
  void SandboxWithChildStream() {
    ASSERT_TRUE(InitSandbox()) << last.out << last.err;
    QxOptions form;
    form.input = "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/local\n"
                 "Type: development\nPaths:\n\tshare ...\n";
    Ok({"stream", "-i"}, form);
    WriteFile("ws/a.c", "one\n");
    Ok({"add", "a.c"});
    Ok({"submit", "-d", "first"});
    Ok({"populate", "-r", "-S", "//streams/dev"});
    // The broker leaves the workspace where the populate put files.
    Ok({"switch", "local"});
  }
};

TEST_F(SwitchEndToEnd, WorkGoesAsideOnTheWayOutAndBackIntoItsChangesOnTheWayBack) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());

  const int five = NewChange("five");
  const int six = NewChange("six");
  ASSERT_GT(five, 0);
  ASSERT_GT(six, 0);
  Ok({"edit", "-c", std::to_string(five), "a.c"});
  chmod(Path("ws/a.c").c_str(), 0644);
  WriteFile("ws/a.c", "one\nedited\n");
  WriteFile("ws/b.c", "bee\n");
  Ok({"add", "-c", std::to_string(six), "b.c"});

  QxResult r = Ok({"switch", "dev"});
  EXPECT_NE(r.out.find("Client alice-ws switched to //streams/dev."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  EXPECT_FALSE(Exists("ws/b.c"));
  EXPECT_NE(ViaSandbox({"opened"}).err.find("not opened"), std::string::npos);
  const std::vector<int> pending = Pending();
  ASSERT_EQ(pending.size(), 3u) << Ok({"changes", "-s", "pending"}).out;
  const std::string shelf = std::to_string(pending.front());
  const std::string described = Ok({"describe", "-S", "-s", shelf}).out;
  EXPECT_NE(described.find("Shelved files from stream //streams/local."), std::string::npos) << described;
  EXPECT_NE(described.find("//streams/local/a.c#1 edit"), std::string::npos) << described;
  EXPECT_NE(described.find("//streams/local/b.c#none add"), std::string::npos) << described;
  r = Ok({"switch"});
  EXPECT_EQ(r.out, "On stream //streams/dev\n");

  r = Ok({"switch", "//streams/local"});
  EXPECT_NE(r.out.find("Client alice-ws switched"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited\n");
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\n");
  const std::string opened = Opened();
  EXPECT_NE(opened.find("//streams/local/a.c#1 - edit change " + std::to_string(five)), std::string::npos)
      << opened;
  EXPECT_NE(opened.find("//streams/local/b.c#1 - add change " + std::to_string(six)), std::string::npos)
      << opened;
  // The auto-shelve change is gone; the user's own two are left.
  EXPECT_EQ(Pending(), (std::vector<int>{six, five}));
}

TEST_F(SwitchEndToEnd, AFileThatCannotBeShelvedStaysOpenAndOnDiskWithAWarning) {
  ASSERT_NO_FATAL_FAILURE(SandboxWithChildStream());
  const int edits = NewChange("edits");
  ASSERT_GT(edits, 0);
  Ok({"edit", "-c", std::to_string(edits), "a.c"});
  // A workspace folder that comes to lead out of the workspace once its
  // file is opened: nothing is sent from it.
  WriteFile("ws/out/linked.c", "inside\n");
  Ok({"add", "-c", std::to_string(edits), "out/linked.c"});
  WriteFile("outside/linked.c", "secret\n");
  ASSERT_EQ(0, unlink(Path("ws/out/linked.c").c_str()));
  ASSERT_EQ(0, rmdir(Path("ws/out").c_str()));
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("ws/out").c_str()));

  const QxResult r = ViaSandbox({"switch", "dev"});
  const std::string said = r.out + r.err;
  EXPECT_NE(said.find("//streams/local/out/linked.c - could not be shelved, left open in change "),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFile("outside/linked.c"), "secret\n");
  EXPECT_TRUE(Exists("ws/out/linked.c"));
  const std::string opened = Opened();
  EXPECT_NE(opened.find("//streams/local/out/linked.c"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("//streams/local/a.c"), std::string::npos) << opened;
}

}  // namespace
