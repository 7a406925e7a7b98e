// The attribute procedure over a depot and workspace written straight
// into the tables: which files an argument yields in each mode, and what
// it refuses.

#include "server/dm/proc/dmptraits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class TraitsProc : public DmWorkspaceTest {
 protected:
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    Revs("//depot/a", 2);
    Revs("//depot/b", 1);
    Opened("//ws/a", "//depot/a", DmtActEdit, 2, 2);
    PutRow(dm->Tables(), kDmtTabLocks, LockOf("//depot/a", "ws"));
  }
  static DmrLocks LockOf(const char* file, const char* client) {
    DmrLocks l;
    l.LOdfile = file;
    l.LOclient = client;
    l.LOuser = "bob";
    l.LOaction = DmtActEdit;
    return l;
  }
  // The rows as "file#rev", or the message when the procedure failed or
  // yielded nothing.
  std::vector<std::string> Run(const char* arg, int opened, int propagating) {
    Error e;
    DmFileMapper* fm = Mapper(arg, opened ? kDmAccessRead : kDmAccessAdmin,
                              opened ? kDmArgNoRev : kDmArgPlain, "user-attribute", mapper, &e);
    if (!fm) return {Messages(e)};
    DmpTraits proc(fm, opened, propagating, &e);
    if (e.Test()) return {Messages(e)};
    std::vector<std::string> out;
    while (const DmpTraitsRow* r = proc.Next())
      out.push_back(std::string(r->file.Text()) + "#" + std::to_string(r->rev));
    if (out.empty()) {
      StrBuf a(arg);
      proc.EmptyResult(&a, &e);
      out.push_back(Messages(e));
    }
    return out;
  }
};

TEST_F(TraitsProc, FilesOfEachMode) {
  struct Case {
    const char* arg;
    int opened, propagating;
    std::vector<std::string> want;
  } cases[] = {
      {"//depot/...", 1, 0, {"//ws/a#2"}},
      {"//depot/b", 1, 0, {"//depot/b - file(s) not opened on this client.\n"}},
      {"//depot/...", 0, 0, {"//depot/a#2", "//depot/b#1"}},
      {"//depot/a#1", 0, 0, {"//depot/a#1"}},
      {"//depot/b", 0, 1, {"//depot/b#1"}},
      {"//depot/a", 0, 1, {"Cannot set propagating traits on currently opened file(s).\n"}},
      // Any file opened under the argument refuses all of it.
      {"//depot/...", 0, 1, {"Cannot set propagating traits on currently opened file(s).\n"}},
      {"//depot/b#1", 0, 1, {"A revision specification (# or @) cannot be used here.\n"}},
      {"//depot/c", 0, 0, {"//depot/c - no such file(s).\n"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.arg, c.opened, c.propagating), c.want)
        << c.arg << " opened " << c.opened << " propagating " << c.propagating;
}

TEST_F(TraitsProc, RowMessages) {
  DmpTraitsRow row;
  row.file = "//depot/a";
  row.rev = 3;
  DmrTraits t;
  t.TTname = "color";
  struct Case {
    int changed, cleared;
    const char* want;
  } cases[] = {
      {1, 0, "//depot/a#3 - color set\n"},
      {1, 1, "//depot/a#3 - color cleared\n"},
      {0, 1, "//depot/a#3 - color not set\n"},
  };
  for (const Case& c : cases) {
    Error e;
    DmpTraits::FormatRow(row, t, c.changed, c.cleared, &e);
    EXPECT_EQ(e.GetSeverity(), E_INFO);
    EXPECT_EQ(Messages(e), c.want);
  }
}

}  // namespace
