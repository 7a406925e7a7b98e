#include "sandbox/launch/sandboxlist.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "sandbox/file.h"
#include "tests/sandbox/launch/launchtest.h"
#include "tests/support/scratch_dir.h"

using XML::SandboxInfo;

namespace {

// A scratch folder by its real path, the current directory while the test
// runs (PWD too, as a shell sets it), with the list in a folder still to make.
class SandboxListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[4096];
    ASSERT_TRUE(realpath(scratch.path().c_str(), real));
    top = real;
    API::File::MkDir((top + "/x").c_str());
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    saved = here;
    ASSERT_EQ(chdir((top + "/x").c_str()), 0);
    setenv("PWD", (top + "/x").c_str(), 1);
    list = top + "/config/qxsandbox/qxsandbox-list.xml";
  }
  void TearDown() override { EXPECT_EQ(chdir(saved.c_str()), 0); }

  static SandboxInfo Entry(const std::string& broker, const std::string& qxd,
                           const std::string& root) {
    return SandboxInfo{broker, qxd, root};
  }
  std::vector<SandboxInfo> Read() { return SandboxInfo::ReadList(list); }
  static std::string Describe(const std::vector<SandboxInfo>& entries) {
    std::string text;
    for (const SandboxInfo& e : entries) text += e.brokerPort + " " + e.qxdPort + " " + e.root + "\n";
    return text;
  }
  ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  ScratchDir scratch;
  EnvGuard env{{"PWD", "HOME", "XDG_CONFIG_HOME"}};
  std::string top;
  std::string saved;
  std::string list;
};

TEST_F(SandboxListTest, AddingWritesTheDocumentThenChangesOnlyWhatDiffers) {
  API::File::MkDir("sb");
  SandboxInfo first = Entry("1666", "20001", "sb");
  SandboxInfo::AddToList(list, first);
  EXPECT_EQ(first.root, top + "/x/sb/");
  EXPECT_EQ(ReadAll(list), "<?xml version=\"1.0\" ?>\n<SandboxConfiguration version=\"1\">\n"
                           "    <Sandbox broker_port=\"1666\" qxd_port=\"20001\" qxroot=\"" +
                               top + "/x/sb/\" />\n</SandboxConfiguration>\n");
  EXPECT_FALSE(API::File::Exists(list + ".old"));
  struct stat dir;
  ASSERT_EQ(stat((top + "/config/qxsandbox").c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);

  // The same entry again: neither file is touched.
  const std::string written = ReadAll(list);
  const ino_t inode = Inode(list);
  SandboxInfo again = Entry("1666", "20001", top + "/x/sb");
  SandboxInfo::AddToList(list, again);
  EXPECT_EQ(Inode(list), inode);
  EXPECT_EQ(ReadAll(list), written);
  EXPECT_FALSE(API::File::Exists(list + ".old"));

  // Another root, then the first root with other ports: replaced in place.
  SandboxInfo other = Entry("1667", "20002", top + "/y");
  SandboxInfo::AddToList(list, other);
  const std::string twoEntries = ReadAll(list);
  SandboxInfo moved = Entry("1700", "20100", "./sb/");
  SandboxInfo::AddToList(list, moved);
  EXPECT_EQ(Describe(Read()), "1700 20100 " + top + "/x/sb/\n1667 20002 " + top + "/y/\n");
  EXPECT_EQ(ReadAll(list + ".old"), twoEntries);
  for (const std::string& file : {list, list + ".old"}) {
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(SandboxListTest, RootsAreComparedExactlyAfterResolvingLinks) {
  API::File::MkDir("SB");
  API::File::MkDir("sb");
  ASSERT_EQ(symlink((top + "/x/sb").c_str(), (top + "/link").c_str()), 0);
  SandboxInfo upper = Entry("1", "2", "SB");
  SandboxInfo lower = Entry("3", "4", "sb");
  SandboxInfo::AddToList(list, upper);
  SandboxInfo::AddToList(list, lower);
  ASSERT_EQ(Read().size(), 2u);
  // Through the link it is the same sandbox.
  SandboxInfo linked = Entry("3", "4", top + "/link");
  SandboxInfo::AddToList(list, linked);
  EXPECT_EQ(linked.root, top + "/x/sb/");
  EXPECT_EQ(Read().size(), 2u);

  // Removing one leaves the other; an unlisted root changes nothing.
  const std::string before = ReadAll(list + ".old");
  const ino_t inode = Inode(list);
  EXPECT_FALSE(SandboxInfo::RemoveFromList(list, "Sb"));
  EXPECT_EQ(Inode(list), inode);
  EXPECT_EQ(ReadAll(list + ".old"), before);
  // A root already deleted still finds its entry.
  ASSERT_EQ(rmdir((top + "/x/sb").c_str()), 0);
  EXPECT_TRUE(SandboxInfo::RemoveFromList(list, top + "/x/sb"));
  EXPECT_EQ(Describe(Read()), "1 2 " + top + "/x/SB/\n");
}

TEST_F(SandboxListTest, ReadErrorsAndLenientEntries) {
  struct Case {
    const char* text;
    std::string error;  // "" reads
    const char* entries;
  } cases[] = {
      {"<?xml version=\"1.0\" ?><SandboxConfiguration version=\"2\"/>",
       "Cannot read file " + list + ".\nRequire version 1, got version 2.", ""},
      {"<?xml version=\"1.0\" ?><SandboxConfiguration/>",
       "Cannot read file " + list + ".\nRequire version 1, got version .", ""},
      {"<?xml version=\"1.0\" ?><Other version=\"1\"/>",
       "Cannot read file " + list + ".\nMissing SandboxConfiguration.", ""},
      {"<?xml version=\"1.0\" ?><SandboxConfiguration version=\"1\"><Sandbox",
       "*Cannot read file " + list + ".\n", ""},
      {"garbage \x01 not a list",
       "Cannot read file " + list + ".\nIt holds no XML document: it is not a sandbox list file.", ""},
      {"<SandboxConfiguration version=\"1\"><Sandbox qxroot=\"/a/></SandboxConfiguration>",
       "*Cannot read file " + list + ".\nError parsing Element. (line 1, column ", ""},
      {"<?xml version=\"1.0\" ?><SandboxConfiguration version=\"1\"><Sandbox broker_port=\"1\" "
       "qxroot=\"/a/\"/><Note/><Sandbox qxd_port=\"2\" qxroot=\"/b/\"/></SandboxConfiguration>",
       "", "1  /a/\n 2 /b/\n"},
  };
  API::File::MkDir((top + "/config/qxsandbox").c_str());
  for (const Case& c : cases) {
    API::File::WriteText(list.c_str(), c.text);
    std::string got;
    try {
      got = Describe(Read());
    } catch (const PError& e) {
      got = "error: " + ErrText(e);
    }
    if (c.error.empty())
      EXPECT_EQ(got, c.entries) << c.text;
    else if (c.error[0] == '*')
      EXPECT_EQ(got.substr(0, c.error.size() + 6), "error: " + c.error.substr(1)) << c.text;
    else
      EXPECT_EQ(got, "error: " + c.error) << c.text;
  }
  // A list that cannot be read is not written over.
  API::File::WriteText(list.c_str(), "<SandboxConfiguration version=\"2\"/>");
  SandboxInfo entry = Entry("1", "2", top);
  EXPECT_THROW(SandboxInfo::AddToList(list, entry), PError);
  EXPECT_EQ(ReadAll(list), "<SandboxConfiguration version=\"2\"/>");
  EXPECT_TRUE(SandboxInfo::ReadList(top + "/no-such-list.xml").empty());
  // A directory where the list should be is named as one.
  const std::string folder = top + "/folder.xml";
  std::filesystem::create_directories(folder);
  try {
    SandboxInfo::ReadList(folder);
    ADD_FAILURE() << "read a directory";
  } catch (const PError& e) {
    EXPECT_EQ(ErrText(e), "Cannot read file " + folder + ".\nIt is a directory, not a sandbox list file.");
  }
}

TEST_F(SandboxListTest, ConcurrentLaunchersLoseNoEntry) {
  const int kProcesses = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      int status = 0;
      try {
        SandboxInfo e = Entry(std::to_string(2000 + i), std::to_string(3000 + i),
                              top + "/sb" + std::to_string(i));
        SandboxInfo::AddToList(list, e);
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  }
  EXPECT_EQ(Read().size(), static_cast<size_t>(kProcesses));
}

TEST_F(SandboxListTest, DefaultPathFollowsTheConfigurationFolder) {
  setenv("HOME", "/home/me", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SandboxInfo::DefaultListPath(), "/home/me/.config/qxsandbox/qxsandbox-list.xml");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SandboxInfo::DefaultListPath(), "/cfg/qxsandbox/qxsandbox-list.xml");
  // A relative setting is not a configuration folder.
  setenv("XDG_CONFIG_HOME", "cfg", 1);
  EXPECT_EQ(SandboxInfo::DefaultListPath(), "/home/me/.config/qxsandbox/qxsandbox-list.xml");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(SandboxInfo::DefaultListPath(), top + "/x/.config/qxsandbox/qxsandbox-list.xml");
}

}  // namespace
