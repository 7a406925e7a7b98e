// The opened-files procedure over real tables: every client's opens of the
// argument's files come from the clients whose views map them.

#include "server/dm/proc/dmpopened.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmtables.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class OpenedProc : public DmWorkspaceTest {
 protected:
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    DmrDomain c;
    c.DOname = "ws2";
    c.DOtype = 'c';
    c.DOowner = "carol";
    PutRow(dm->Tables(), kDmtTabDomain, c);
    Error e;
    PutViewLines(*dm, "ws2", {{"//depot/a/...", "//ws2/a/..."}}, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    Revs("//depot/a/f", 1);
    Revs("//depot/b/g", 1);
  }
  // An open with its lock row, as the open command leaves them.
  void Open(const char* client, const char* user, const char* cfile, const char* dfile) {
    Opened(cfile, dfile, DmtActEdit, 1, 1, 0, 0, client, user);
    DmrLocks l;
    l.LOdfile = dfile;
    l.LOclient = client;
    l.LOuser = user;
    PutRow(dm->Tables(), kDmtTabLocks, l);
  }
  // opened -a over arg (null: no argument): depot file and client.
  std::vector<std::string> All(const char* arg, std::string* empty = nullptr) {
    Error e;
    Mapper(arg, kDmAccessList, kDmArgNoRev1, "opened", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    StrRef none("");
    DmpOpened p(mapper.get(), 1, arg != nullptr, nullptr, 0, none, 0, 0, 0, 0, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    while (DmpOpenedRow* r = p.Next(&e))
      out.push_back(std::string(r->work.WOdfile.Text()) + " " + r->work.WOclient.Text());
    EXPECT_FALSE(e.Test()) << Messages(e);
    if (empty) {
      Error why;
      StrBuf a(arg ? arg : "");
      p.EmptyResult(&a, &why);
      *empty = Messages(why);
    }
    return out;
  }
};

using Rows = std::vector<std::string>;

TEST_F(OpenedProc, EveryClientWhoseViewMapsTheFiles) {
  Open("ws", "bob", "//ws/a/f", "//depot/a/f");
  Open("ws2", "carol", "//ws2/a/f", "//depot/a/f");
  // Opened before ws2's view dropped //depot/b: no longer its file.
  Open("ws2", "carol", "//ws2/b/g", "//depot/b/g");
  Open("ws", "bob", "//ws/b/g", "//depot/b/g");

  struct Case {
    const char* arg;
    Rows want;
  } cases[] = {
      {"//depot/a/...", {"//depot/a/f ws", "//depot/a/f ws2"}},
      {"//depot/b/...", {"//depot/b/g ws"}},
      {"//depot/...", {"//depot/a/f ws", "//depot/a/f ws2", "//depot/b/g ws"}},
      {nullptr, {"//depot/a/f ws", "//depot/a/f ws2", "//depot/b/g ws", "//depot/b/g ws2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(All(c.arg), c.want) << (c.arg ? c.arg : "-");

  std::string empty;
  EXPECT_EQ(All("//depot/c/...", &empty), Rows{});
  EXPECT_NE(empty.find("not opened anywhere"), std::string::npos) << empty;
}

}  // namespace
