// What add, edit and delete ask of the client, by client level and flag:
// the check of new files (with or without the ignore rules), the change
// of permissions, the deletion, and the acknowledgements that confirm each
// file. The client here records what it is asked and confirms nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/rpcdispatch.h"
#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

const RpcDispatch kOpenClient[] = {
    {"client-CheckFile", RhRecord}, {"client-Ack", RhRecord},      {"client-ChmodFile", RhRecord},
    {"client-DeleteFile", RhRecord}, {"client-FstatInfo", RhRecord}, {nullptr, nullptr}};

class RhOpenTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    clientTables.push_back(kOpenClient);
    Workspace();
    AddDepot();
    DmContext dm(DmtTableList());
    Error e;
    PutViewLines(dm, "ws", {{"//depot/...", "//ws/..."}}, &e);
    // One file the client has at its head.
    DmrRev r;
    r.REdfile = "//depot/f";
    r.RErev = 1;
    r.REchange = 1;
    r.REafile = "//depot/f";
    dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    DmrHave h;
    h.HAcfile = "//ws/f";
    h.HAdfile = "//depot/f";
    h.HArev = 1;
    dm.UpdateHave(DmtActAdd, h, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // The client functions one command at the client level invoked, each
  // with the variables asked for.
  std::vector<std::string> Asked(const char* level, const std::vector<std::string>& command,
                                 const std::vector<std::string>& vars) {
    Connect({{"client", level}});
    Vars args;
    for (size_t i = 1; i < command.size(); ++i) args.emplace_back("", command[i]);
    std::vector<std::string> out;
    for (const Seen& s : Call(command[0], CommandVars("alice", args))) {
      if (s.func.rfind("client-", 0) || s.func == "client-Message") continue;
      std::string line = s.func;
      for (const std::string& v : vars)
        if (s.Has(v)) line += " " + v + "=" + s.Var(v);
      out.push_back(line);
    }
    EXPECT_EQ(Finish(), 0);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(RhOpenTest, TheClientIsAskedByLevelAndFlag) {
  const std::vector<std::string> vars = {"ignore", "confirm", "perms", "handle", "type", "nodm"};
  struct Case {
    const char* level;
    std::vector<std::string> command;
    Lines asked;
  } cases[] = {
      // A new file is checked; newer clients apply their ignore rules too.
      {"72", {"user-add", "//ws/n.c"},
       {"client-CheckFile ignore= confirm=dm-OpenFile"}},
      {"70", {"user-add", "//ws/n.c"}, {"client-CheckFile confirm=dm-OpenFile"}},
      {"72", {"user-add", "-I", "//ws/n.c"},
       {"client-CheckFile confirm=dm-OpenFile"}},
      // A preview still asks for the ignore rules, and only them; the
      // confirmation announces the file and records nothing.
      {"72", {"user-add", "-n", "//ws/n.c"},
       {"client-CheckFile ignore=client-Ack confirm=dm-OpenFile type=unset nodm="}},
      {"70", {"user-add", "-n", "//ws/n.c"}, {}},
      // Edit makes the file writable unless kept, under a handle the
      // acknowledgement names; open is edit.
      {"72", {"user-edit", "//depot/f"},
       {"client-ChmodFile perms=rw handle=edit type=000",
        "client-Ack confirm=dm-OpenFile handle=edit type=text"}},
      {"72", {"user-open", "//depot/f"},
       {"client-ChmodFile perms=rw handle=edit type=000",
        "client-Ack confirm=dm-OpenFile handle=edit type=text"}},
      {"72", {"user-edit", "-k", "//depot/f"},
       {"client-Ack confirm=dm-OpenFile type=text"}},
      {"72", {"user-edit", "-n", "//depot/f"}, {}},
      // Delete removes the file under a handle the acknowledgement names.
      {"72", {"user-delete", "//depot/f"},
       {"client-DeleteFile handle=delete type=000",
        "client-Ack confirm=dm-OpenFile handle=delete type=text"}},
      {"72", {"user-delete", "-k", "//depot/f"},
       {"client-Ack confirm=dm-OpenFile handle=delete type=text"}},
  };
  for (const Case& c : cases) {
    std::string what = c.level;
    for (auto& a : c.command) what += " " + a;
    EXPECT_EQ(Asked(c.level, c.command, vars), c.asked) << what;
  }
}

}  // namespace
