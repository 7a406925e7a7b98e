// The text of an auto-shelve change that records which files came from
// which pending change, the view line of the all-depots view, and the lock
// on the shared service client.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/file.h"
#include "sandbox/filelock.h"
#include "support/lockfile.h"

namespace {

API::PDict Row(const std::string& depotFile) {
  API::PDict d(API::PDict::NewDict);
  d.Set("depotFile", depotFile).Set("action", "edit");
  return d;
}

TEST(OpenedFilesText, GroupsInByteOrderEveryLineEnded) {
  const struct {
    std::unordered_map<std::string, VDict> groups;
    std::string text;
  } cases[] = {
      {{{"7", {Row("//s/a.c")}}, {"10", {Row("//s/b.c"), Row("//s/c.c")}}},
       "[10]\n//s/b.c\n//s/c.c\n[7]\n//s/a.c\n"},
      {{{"default", {Row("//s/c.h")}}, {"12", {Row("//s/a.c"), Row("//s/b.c")}}},
       "[12]\n//s/a.c\n//s/b.c\n[default]\n//s/c.h\n"},
      {{{"5", {}}}, "[5]\n\n"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::Base::OpenedFilesText(c.groups), c.text);
}

TEST(OpenedFilesText, ReadBack) {
  typedef std::map<std::string, std::vector<std::string>> Groups;
  const struct {
    std::string text;
    Groups groups;
  } cases[] = {
      // The description's own header and blank line are no group.
      {"Shelved files from stream //s/dev@12.\n\n[5]\n//s/dev/a.c\n", {{"5", {"//s/dev/a.c"}}}},
      {"[10]\n//s/b.c\n[7]\n//s/a.c\n//s/d.c\n", {{"10", {"//s/b.c"}}, {"7", {"//s/a.c", "//s/d.c"}}}},
      // "[]" is too short for a header: a file line of the group before.
      {"[3]\n[]\n", {{"3", {"[]"}}}},
      // A header again goes on with its group; one without files makes none.
      {"[3]\n//a\n[4]\n[3]\n//b\n", {{"3", {"//a", "//b"}}}},
      {"[5]\n\n", {}},
      {"//before\n[default]\r\n//x\r\n", {{"default", {"//x"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::Base::ParseOpenedFilesText(c.text), c.groups) << c.text;
  // What is written comes back, but the groups without files.
  const std::unordered_map<std::string, VDict> written = {
      {"default", {Row("//s/x y.c")}}, {"9", {Row("//s/a.c"), Row("//s/b.c")}}, {"4", {}}};
  EXPECT_EQ(Cmd::Base::ParseOpenedFilesText(Cmd::Base::OpenedFilesText(written)),
            (Groups{{"default", {"//s/x y.c"}}, {"9", {"//s/a.c", "//s/b.c"}}}));
}

TEST(AllDepotsView, OneLinePerDepotQuotedWhereBlank) {
  const struct {
    const char* client;
    const char* depot;
    const char* line;
  } cases[] = {
      {"ws", "depot", "//depot/... //ws/depot/..."},
      {"qxsandbox-client", "import", "//import/... //qxsandbox-client/import/..."},
      {"ws", "my depot", "\"//my depot/...\" \"//ws/my depot/...\""},
      {"my ws", "depot", "//depot/... \"//my ws/depot/...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::Base::AllDepotsViewLine(c.client, c.depot), c.line);
}

// Whether another holder could take the lock now.
bool Free(const std::string& path) {
  FileLock other(path.c_str(), LockExclusiveNoWait);
  return other.IsAcquired();
}

TEST(ServiceClientLock, NestedInOneProcessHeldAgainstOthersAndLetGoForAWait) {
  API::File::TempDir root;
  const std::string path = Cmd::ServiceClientLock::PathFor(root.Path());
  EXPECT_EQ(path, root.Path() + "/qxsandbox.client.lock");
  {
    Cmd::ServiceClientLock outer(root.Path());
    EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 1);
    EXPECT_FALSE(Free(path));
    {
      Cmd::ServiceClientLock inner(root.Path());
      Cmd::ServiceClientLock off(root.Path(), false);
      EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 2);
      bool ran = false;
      Cmd::ServiceClientLock::Released([&] {
        ran = true;
        EXPECT_TRUE(Free(path));
      });
      EXPECT_TRUE(ran);
      EXPECT_FALSE(Free(path));
      // Taken again also when the wait ends in a throw.
      EXPECT_THROW(Cmd::ServiceClientLock::Released([] { throw 1; }), int);
      EXPECT_FALSE(Free(path));
    }
    EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 1);
    EXPECT_FALSE(Free(path));
  }
  EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 0);
  EXPECT_TRUE(Free(path));
  // Without the lock a wait just runs.
  bool ran = false;
  Cmd::ServiceClientLock::Released([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(ServiceClientLock, ARootWithoutRoomForTheLockFileThrowsAndHoldsNothing) {
  API::File::TempDir root;
  EXPECT_THROW(Cmd::ServiceClientLock(root.Path() + "/missing"), PError);
  EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 0);
  // Nor does a lock of another sandbox nest in one held.
  Cmd::ServiceClientLock held(root.Path());
  EXPECT_THROW(Cmd::ServiceClientLock(root.Path() + "/other"), PError);
  EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 1);
}

}  // namespace
