// add, edit, delete and open against a running qxd: the messages a user
// sees, the opened rows the server keeps and what happens to the
// workspace files.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "server/dm/dmtfiletype.h"
#include "tests/e2e/e2edepot.h"

namespace {

struct OpenedRow {
  std::string dfile;
  int action = -1;
  int change = -1;
  int hrev = -1;
  int wrev = -1;
  int virt = -1;
  std::string type;
  bool operator==(const OpenedRow& o) const {
    return dfile == o.dfile && action == o.action && change == o.change && hrev == o.hrev &&
           wrev == o.wrev && virt == o.virt && type == o.type;
  }
};

std::ostream& operator<<(std::ostream& os, const OpenedRow& r) {
  return os << r.dfile << " action " << r.action << " change " << r.change << " #" << r.hrev
            << "/#" << r.wrev << " virtual " << r.virt << " " << r.type;
}

class OpenTest : public DepotTest {
 protected:
  // The opened rows of ws by client file.
  std::map<std::string, OpenedRow> Opened() {
    std::map<std::string, OpenedRow> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabWorking, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e)) {
        OpenedRow& r = out[w.WOcfile.Text()];
        r.dfile = w.WOdfile.Text();
        r.action = w.WOaction;
        r.change = w.WOchange;
        r.hrev = w.WOhrev;
        r.wrev = w.WOwrev;
        r.virt = w.WOvirtual;
        r.type = DmtFmtFileType(&w.WOtype, 0).Text();
      }
    });
    return out;
  }
  // Another client's open of file, as its own add would leave it.
  void OpenedElsewhere(const char* dfile, const char* cfile, int type) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = cfile;
      w.WOdfile = dfile;
      w.WOclient = "other";
      w.WOuser = "bob";
      w.WOaction = DmtActEdit;
      w.WOhrev = w.WOwrev = 1;
      w.WOtype = w.WOctype = type;
      dm.PutWorking(w, &e);
    });
  }
  std::string ws() { return Path("ws"); }
};

TEST_F(OpenTest, FilesAddedInANewWorkspaceAreOpenedInTheDefaultChange) {
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b.txt", "beta\n");
  WriteFile("ws/d/c.bin", std::string("\0\1\2\3binary", 10));

  QxResult r = Qx({"add", "a.txt", "b.txt", "d/c.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#1 - opened for add\n//depot/b.txt#1 - opened for add\n"
                   "//depot/d/c.bin#1 - opened for add\n");
  EXPECT_EQ(r.err, "");
  std::map<std::string, OpenedRow> want = {
      {"//ws/a.txt", {"//depot/a.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
      {"//ws/b.txt", {"//depot/b.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
      {"//ws/d/c.bin", {"//depot/d/c.bin", DmtActAdd, 0, 0, 1, 0, "binary"}},
  };
  EXPECT_EQ(Opened(), want);

  // Asked again, nothing changes; a tagged client gets the rows as fields.
  r = Qx({"add", "a.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - currently opened for add\n");
  r = Qx({"add", "-t", "binary", "b.txt"});
  EXPECT_EQ(r.out, "//depot/b.txt - can't change from text - use 'reopen'\n");
  r = Qx({"edit", "a.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt - can't edit (already opened for add)\n");
  EXPECT_EQ(Opened(), want);
}

// An add of more files than one window of the connection holds: the rows
// go to the client in pieces while the server decides the next, and still
// every file is reported in the order given and recorded once, a path given
// twice included; a name too long for its archive ends the command there,
// with everything before it recorded.
TEST_F(OpenTest, AnAddOfManyFilesOpensEachInOrderUpToANameTooLongForItsArchive) {
  constexpr int kFiles = 400;
  auto name = [](int i) {
    char b[16];
    snprintf(b, sizeof b, "f%03d.txt", i % 1000);
    return std::string(b);
  };
  for (int i = 0; i < kFiles; ++i) WriteFile("ws/many/" + name(i), "x\n");
  ASSERT_EQ(symlink("f000.txt", Path("ws/many/link").c_str()), 0);
  const std::string longest(NAME_MAX, 'n');  // the file system's limit, ",v" past it
  WriteFile("ws/many/" + longest, "x\n");
  WriteFile("ws/many/after.txt", "x\n");

  struct Arg {
    std::string path;
    std::string out;  // what the add reports of it
  };
  std::vector<Arg> args = {{"many/f000.txt", "//depot/many/f000.txt#1 - opened for add\n"},
                           {"many/f000.txt", "//depot/many/f000.txt#1 - opened for add\n"},
                           {"many/link", "//depot/many/link#1 - opened for add\n"}};
  for (int i = 1; i < kFiles; ++i)
    args.push_back({"many/" + name(i), "//depot/many/" + name(i) + "#1 - opened for add\n"});
  args.push_back({"many/" + longest, ""});
  args.push_back({"many/after.txt", ""});

  std::vector<std::string> command = {"add"};
  std::string want;
  for (const Arg& a : args) {
    command.push_back(a.path);
    want += a.out;
  }
  QxResult r = Qx(command);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err.rfind("//depot/many/" + longest + " - name too long: its archive '", 0), 0u)
      << r.err;
  // The name alone may be short enough: the message says what else counts.
  EXPECT_NE(r.err.find("', with the up to 3 bytes its storage adds to the name, would pass the 255 bytes"),
            std::string::npos)
      << r.err;

  std::map<std::string, OpenedRow> opened = Opened();
  EXPECT_EQ(opened.size(), static_cast<size_t>(kFiles + 1));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(opened["//ws/many/" + name(i)],
              (OpenedRow{"//depot/many/" + name(i), DmtActAdd, 0, 0, 1, 0, "text"}))
        << i;
  EXPECT_EQ(opened["//ws/many/link"],
            (OpenedRow{"//depot/many/link", DmtActAdd, 0, 0, 1, 0, "symlink"}));
  EXPECT_EQ(opened.count("//ws/many/after.txt"), 0u);
}

// Names the server refuses (a control character in them) among good ones:
// each refused name is told, its control characters escaped so that none
// reaches the terminal, and refuses that name alone; every good one before
// and after it is opened, in order, and the add says it failed.
TEST_F(OpenTest, AnAddWithRefusedNamesAmongGoodOnesOpensEachGoodOneAndNamesEachRefused) {
  const struct {
    std::string name;
    std::string shown;  // empty: a good name
  } args[] = {
      {"g1.txt", ""},
      {"t\tx.txt", "t%09x.txt"},
      {"g2.txt", ""},
      {"c\x01y.txt", "c%01y.txt"},
      {"g3.txt", ""},
      {"d\x7fz.txt", "d%7Fz.txt"},
      {"e\x1b]0;pwned\x07\x1b[2J.txt", "e%1B]0;pwned%07%1B[2J.txt"},
      {"g4.txt", ""},
  };
  std::vector<std::string> command = {"add"};
  std::string out, err;
  std::map<std::string, OpenedRow> want;
  for (const auto& a : args) {
    WriteFile("ws/" + a.name, "x\n");
    command.push_back(a.name);
    if (a.shown.empty()) {
      out += "//depot/" + a.name + "#1 - opened for add\n";
      want["//ws/" + a.name] = {"//depot/" + a.name, DmtActAdd, 0, 0, 1, 0, "text"};
    } else {
      err += "Non-printable characters not allowed in '//depot/" + a.shown + "'.\n";
    }
  }
  const QxResult r = Qx(command);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(Opened(), want);
}

TEST_F(OpenTest, EditMakesTheWorkspaceFileWritableUnlessKept) {
  Submit("//depot/e.txt", "e1\n");
  Submit("//depot/e.txt", "e2\n");
  Submit("//depot/k.txt", "k1\n");
  Submit("//depot/o.txt", "o1\n");
  ASSERT_EQ(Qx({"sync", "//depot/e.txt#1", "//depot/k.txt", "//depot/o.txt"}).status, 0);
  ASSERT_FALSE(Writable("ws/e.txt"));

  QxResult r = Qx({"edit", "//depot/e.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/e.txt#1 - opened for edit\n"
                   "//depot/e.txt - must sync/resolve #2 before submitting\n");
  EXPECT_TRUE(Writable("ws/e.txt"));

  r = Qx({"edit", "-k", "//depot/k.txt"});
  EXPECT_EQ(r.out, "//depot/k.txt#1 - opened for edit\n");
  EXPECT_FALSE(Writable("ws/k.txt"));

  r = Qx({"open", "o.txt"});
  EXPECT_EQ(r.out, "//depot/o.txt#1 - opened for edit\n");
  EXPECT_TRUE(Writable("ws/o.txt"));

  EXPECT_EQ(Opened(), (std::map<std::string, OpenedRow>{
                          {"//ws/e.txt", {"//depot/e.txt", DmtActEdit, 0, 1, 1, 0, "text"}},
                          {"//ws/k.txt", {"//depot/k.txt", DmtActEdit, 0, 1, 1, 0, "text"}},
                          {"//ws/o.txt", {"//depot/o.txt", DmtActEdit, 0, 1, 1, 0, "text"}},
                      }));

  // A preview tells the same and touches nothing.
  r = Qx({"delete", "-n", "//depot/o.txt"});
  EXPECT_EQ(r.out, "//depot/o.txt - can't delete (already opened for edit)\n");

  // A tagged client gets an opened file as fields.
  Submit("//depot/t.txt", "t1\n");
  ASSERT_EQ(Qx({"sync", "//depot/t.txt"}).status, 0);
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"edit", "//depot/t.txt"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "... depotFile //depot/t.txt\n... clientFile " + ws() +
                       "/t.txt\n... workRev 1\n... action edit\n... type text\n\n");
  EXPECT_TRUE(Writable("ws/t.txt"));
}

TEST_F(OpenTest, DeleteRemovesTheWorkspaceFileUnlessKeptOrVirtual) {
  Submit("//depot/x", "x1\n");
  Submit("//depot/y", "y1\n");
  Submit("//depot/z", "z1\n");
  ASSERT_EQ(Qx({"sync", "//depot/x", "//depot/y"}).status, 0);

  QxResult r = Qx({"delete", "//depot/x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/x#1 - opened for delete\n");
  EXPECT_FALSE(Exists("ws/x"));

  r = Qx({"delete", "-k", "//depot/y"});
  EXPECT_EQ(r.out, "//depot/y#1 - opened for delete\n");
  EXPECT_TRUE(Exists("ws/y"));

  // The client never had z: only a virtual delete opens it.
  r = Qx({"delete", "//depot/z"});
  EXPECT_EQ(r.err, "//depot/z - file(s) not on client.\n");
  r = Qx({"delete", "-v", "//depot/z"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/z#1 - opened for delete\n");

  EXPECT_EQ(Opened(), (std::map<std::string, OpenedRow>{
                          {"//ws/x", {"//depot/x", DmtActDelete, 0, 1, 1, 0, "text"}},
                          {"//ws/y", {"//depot/y", DmtActDelete, 0, 1, 1, 0, "text"}},
                          {"//ws/z", {"//depot/z", DmtActDelete, 0, 0, 1, 1, "text"}},
                      }));
}

TEST_F(OpenTest, AddOverADeletedHeadReopensTheFileAndALiveOneIsRefused) {
  Submit("//depot/gone.txt", "g1\n");
  Submit("//depot/gone.txt", nullptr);
  Submit("//depot/live.txt", "l1\n");
  WriteFile("ws/gone.txt", "back\n");
  WriteFile("ws/live.txt", "again\n");

  QxResult r = Qx({"add", "gone.txt", "live.txt"});
  EXPECT_EQ(r.out, "//depot/gone.txt#2 - opened for add\n"
                   "//depot/live.txt - can't add existing file\n");
  std::map<std::string, OpenedRow> opened = Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened["//ws/gone.txt"], (OpenedRow{"//depot/gone.txt", DmtActAdd, 0, 0, 2, 0, "text"}));
}

// On a server that folds case, two spellings of one name are one file: one
// add of both opens the first and refuses the second as a second add would,
// announcing only what it opened; the tagged form says the same.
TEST_F(OpenTest, AnAddOfTwoSpellingsOfOneFileOpensItOnce) {
  WriteFile("ws/Case.txt", "C\n");
  WriteFile("ws/case.txt", "c\n");
  WriteFile("ws/d/Two.txt", "T\n");
  WriteFile("ws/D/two.TXT", "t\n");
  QxResult r = Qx({"add", "Case.txt", "d/Two.txt", "case.txt", "D/two.TXT", "Case.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/Case.txt#1 - opened for add\n"
                   "//depot/d/Two.txt#1 - opened for add\n"
                   "//depot/Case.txt#1 - currently opened for add\n"
                   "//depot/d/Two.txt#1 - currently opened for add\n"
                   "//depot/Case.txt#1 - opened for add\n");
  std::map<std::string, OpenedRow> want = {
      {"//ws/Case.txt", {"//depot/Case.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
      {"//ws/d/Two.txt", {"//depot/d/Two.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
  };
  EXPECT_EQ(Opened(), want);
  // As a separate command refuses it.
  EXPECT_EQ(Qx({"add", "case.txt"}).out, "//depot/Case.txt#1 - currently opened for add\n");

  ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"add", "case.txt", "Case.txt"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("... depotFile //depot/case.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("//depot/case.txt#1 - currently opened for add\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Case.txt"), std::string::npos) << r.out;
  EXPECT_EQ(Opened().count("//ws/case.txt"), 1u);
  EXPECT_EQ(Opened().size(), 1u);
}

// The client's ignore rules (those of the first spelling's folder) decline
// the first spelling: the second is the file's only open, opened as if the
// first had not been named; a preview says the same.
TEST_F(OpenTest, ASpellingTheClientDeclinesLeavesTheOtherToBeOpened) {
  WriteFile("ws/.qxconfig-e2e", "QXIGNORE=.qxignore\n");
  WriteFile("ws/D/.qxignore", "*.txt\n");
  WriteFile("ws/D/two.txt", "T\n");
  WriteFile("ws/d/Two.txt", "t\n");
  WriteFile("ws/top.txt", "top\n");
  // top.txt between them has the client read the rules of another folder.
  const std::string lines = ws() + "/D/two.txt - ignored file can't be added.\n"
                                   "//depot/top.txt#1 - opened for add\n"
                                   "//depot/d/Two.txt#1 - opened for add\n";
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"add", "-n", "D/two.txt", "top.txt", "d/Two.txt"},
        std::vector<std::string>{"add", "D/two.txt", "top.txt", "d/Two.txt"}}) {
    SCOPED_TRACE(add[1]);
    EXPECT_EQ(Qx(add).out, lines);
  }
  std::map<std::string, OpenedRow> want = {
      {"//ws/d/Two.txt", {"//depot/d/Two.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
      {"//ws/top.txt", {"//depot/top.txt", DmtActAdd, 0, 0, 1, 0, "text"}},
  };
  EXPECT_EQ(Opened(), want);
}

// Deleted elsewhere after the workspace synced it: added back, the file
// is resolved from the revision the workspace has.
TEST_F(OpenTest, AnAddOverAHeadDeletedElsewhereIsResolvedFromTheRevisionHad) {
  Submit("//depot/f.txt", "f1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  Submit("//depot/f.txt", nullptr);
  QxResult r = Qx({"add", "f.txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Opened().count("//ws/f.txt"), 1u);
  EXPECT_EQ(Qx({"resolved"}).out, ws() + "/f.txt - add from //depot/f.txt#1\n");
}

TEST_F(OpenTest, FilesOutsideTheViewOrEveryDepotAreNotOpened) {
  View({{"//depot/in/...", "//ws/in/..."}});
  WriteFile("ws/in/ok", "ok\n");
  WriteFile("ws/out/no", "no\n");
  struct Case {
    std::vector<std::string> command;
    std::string err;
    int status;  // a warning alone leaves 0
  } cases[] = {
      {{"add", "out/no"}, "out/no - file(s) not in client view.\n", 0},
      {{"add", "//elsewhere/no"}, "//elsewhere/no - must refer to client 'ws'.\n", 1},
      {{"add", "-k", "in/ok"},
       "Usage: add/delete [-c changelist#] [ -d -f -I -n -v ] [-t type] files...\n", 1},
      {{"add", "in/*"},
       "Can't add filenames with wildcards [@#%*] in them.\n"
       "Use -f option to force add.\n",
       1},
      {{"add", "in/x/..."}, "Can't add filenames containing the ellipsis wildcard (...).\n", 1},
      {{"edit", "-c", "7", "in/ok"}, "Change 7 unknown.\n", 1},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, c.status) << c.command[1];
    EXPECT_EQ(r.out, "") << c.command[1];
    EXPECT_EQ(r.err, c.err) << c.command[1];
  }
  EXPECT_TRUE(Opened().empty());
}

// An ellipsis names no new file: with files already opened it is refused
// as it is without, never expanded over them.
TEST_F(OpenTest, AnEllipsisInAnAddIsRefusedWhenFilesAreOpened) {
  WriteFile("ws/a.txt", "a\n");
  WriteFile("ws/in/b.txt", "b\n");
  ASSERT_EQ(Qx({"add", "a.txt", "in/b.txt"}).status, 0);
  // -f lets other wildcards be names; an ellipsis stays refused.
  const std::vector<std::vector<std::string>> flagSets = {{}, {"-f"}, {"-f", "-n"}, {"-n"}};
  for (const std::vector<std::string>& flags : flagSets) {
    for (const char* arg : {"...txt", "...", "in/...", "in/a...b"}) {
      std::vector<std::string> command = {"add"};
      command.insert(command.end(), flags.begin(), flags.end());
      command.push_back(arg);
      QxResult r = Qx(command);
      EXPECT_EQ(r.status, 1) << arg << flags.size();
      EXPECT_EQ(r.out, "") << arg << flags.size();
      EXPECT_EQ(r.err, "Can't add filenames containing the ellipsis wildcard (...).\n")
          << arg << flags.size();
    }
  }
  EXPECT_EQ(Opened().size(), 2u);
}

TEST_F(OpenTest, AFileOpenedElsewhereIsReportedAndAnExclusiveOneRefused) {
  Submit("//depot/shared", "s1\n");
  Submit("//depot/locked", "l1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  OpenedElsewhere("//depot/shared", "//other/shared", kFtBinary);
  OpenedElsewhere("//depot/locked", "//other/locked", kFtBinary | 0x40);

  QxResult r = Qx({"edit", "//depot/shared"});
  EXPECT_EQ(r.out, "//depot/shared#1 - opened for edit\n"
                   "//depot/shared - also opened by bob@other\n");
  // The exclusive bit is the other open's; here the file's own type has it.
  InRoot([&](DmContext& dm, Error& e) {
    DmrHave h;
    h.HAcfile = "//ws/locked";
    h.HAdfile = "//depot/locked";
    h.HArev = 1;
    h.HAtype = kFtBinary | 0x40;
    dm.UpdateHave(DmtActAdd, h, &e);
  });
  r = Qx({"edit", "//depot/locked"});
  EXPECT_EQ(r.out, "//depot/locked - can't edit exclusive file already opened\n"
                   "//depot/locked - also opened by bob@other\n");
  EXPECT_EQ(Opened().count("//ws/locked"), 0u);
}

// An edit is announced once the client has made the file writable; what
// is said of the files and arguments after it keeps its place after it.
TEST_F(OpenTest, AnEditAnnouncedOnItsConfirmationKeepsItsPlace) {
  Submit("//depot/a.txt", "a\n");
  Submit("//depot/b.txt", "b\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "b.txt"}).status, 0);
  QxResult r = Qx({"edit", "a.txt", "b.txt", "nosuch.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - opened for edit\n"
                   "//depot/b.txt#1 - currently opened for edit\n");
  EXPECT_EQ(r.err, "nosuch.txt - file(s) not on client.\n");
}

TEST_F(OpenTest, AnAddAnnouncedOnItsConfirmationKeepsItsPlace) {
  WriteFile("ws/a.txt", "a\n");
  WriteFile("ws/b.txt", "b\n");
  WriteFile("ws/c.txt", "c\n");
  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  QxResult r = Qx({"add", "a.txt", "b.txt", "c.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - opened for add\n"
                   "//depot/b.txt#1 - currently opened for add\n"
                   "//depot/c.txt#1 - opened for add\n")
      << r.err;
  EXPECT_EQ(Opened().size(), 3u);
}

// A delete is announced once the client has removed its file: a changed
// file it keeps is neither opened nor said to be, and the files around it
// are, in order.
TEST_F(OpenTest, ADeleteTheClientRefusesIsNotAnnounced) {
  for (const char* f : {"a.txt", "p.txt", "c.txt"}) Submit(std::string("//depot/") + f, "had\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  chmod(Path("ws/p.txt").c_str(), 0644);
  WriteFile("ws/p.txt", "changed\n");
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    QxOptions o;
    o.tagged = tagged;
    QxResult r = Qx({"delete", "a.txt", "p.txt", "c.txt"}, o);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("p.txt"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("a.txt"), r.out.find("c.txt")) << r.out;
    EXPECT_NE(r.out.find("c.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "Can't clobber writable file " + Path("ws/p.txt") + "\n");
    EXPECT_EQ(Opened(), (std::map<std::string, OpenedRow>{
                            {"//ws/a.txt", {"//depot/a.txt", DmtActDelete, 0, 1, 1, 0, "text"}},
                            {"//ws/c.txt", {"//depot/c.txt", DmtActDelete, 0, 1, 1, 0, "text"}},
                        }));
    EXPECT_EQ(ReadFile("ws/p.txt"), "changed\n");
    ASSERT_EQ(Qx({"revert", "a.txt", "c.txt"}).status, 0);
  }
}

TEST_F(OpenTest, IgnoreRulesAreCheckedForNewerClientsEvenInAPreview) {
  WriteFile("ws/.qxconfig-e2e", "QXIGNORE=.qxignore\n");
  WriteFile("ws/.qxignore", "*.o\n");
  WriteFile("ws/x.o", "object\n");
  std::string opened = "//depot/x.o#1 - opened for add\n";
  std::string ignored = ws() + "/x.o - ignored file can't be added.\n";

  // A preview says what the add would do: the file is not announced.
  QxResult r = Qx({"add", "-n", "x.o"});
  EXPECT_EQ(r.out, ignored);
  WriteFile("ws/y.c", "source\n");
  r = Qx({"add", "-n", "x.o", "y.c"});
  EXPECT_EQ(r.out, ignored + "//depot/y.c#1 - opened for add\n") << r.err;
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"add", "-n", "x.o"}, tagged);
  EXPECT_EQ(r.out.find("depotFile"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ignored file can't be added"), std::string::npos) << r.out;

  // -I skips the rules; the preview still records nothing.
  r = Qx({"add", "-n", "-I", "x.o"});
  EXPECT_EQ(r.out, opened) << r.err;
  EXPECT_TRUE(Opened().empty());

  // Refused by the client's rules, the add is not announced.
  r = Qx({"add", "x.o"});
  EXPECT_EQ(r.out, ignored);
  EXPECT_TRUE(Opened().empty());
  r = Qx({"add", "-I", "x.o"});
  EXPECT_EQ(r.out, opened);
  EXPECT_EQ(Opened().count("//ws/x.o"), 1u);
}

}  // namespace
