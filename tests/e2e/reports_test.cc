// The reports over a running qxd: opened, have, fstat, changes, describe,
// fix and fixes, after revisions written into the tables or submitted
// through the commands a user runs.

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "client/client.h"
#include "client/clientuser.h"
#include "server/lbr/lbr.h"
#include "tests/e2e/e2edepot.h"

namespace {

// Runs the report commands through Qx against a server and compares what they print, on output and
// error apart, with exact text. State arrives two ways: rows written directly inside InRoot, and
// commands such as sync, edit, shelve and submit. ReportsTest adds a second workspace, ws2 of
// bob's; FstatTest builds on it with a parser that picks one tagged field out of the output;
// SubmittedTest builds on that with changes made through the change form. Expected texts hold
// literal change and revision numbers, so the order of submits within a test is part of what it
// checks.
class ReportsTest : public DepotTest {
 protected:
  // The view gives ws2 the whole depot under the same relative paths. OpenedBy relies on this: it
  // builds //ws2/b.bin and //depot/b.bin from the one name b.bin.
  void SetUp() override {
    DepotTest::SetUp();
    Workspace("ws2", "bob");
    InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e);
    });
  }

  // file (under //depot/) opened on client by user, optionally locked.
  void OpenedBy(const char* client, const char* user, const std::string& file, int action,
                int rev, const char* type, int locked) {
    // Writes the opened row straight into the table, so ws2 needs no sync, no file on disk and no
    // edit command. Nothing here checks that the revision exists or that the view maps the file;
    // the caller must pass values that fit what was submitted.
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = ("//" + std::string(client) + "/" + file).c_str();
      w.WOdfile = ("//depot/" + file).c_str();
      w.WOclient = client;
      w.WOuser = user;
      w.WOaction = static_cast<unsigned char>(action);
      // Both revision fields get the same number. That is why b.bin, opened with rev 1, is
      // expected as rev 1 and also haveRev 1 in the tagged output of opened.
      w.WOhrev = w.WOwrev = rev;
      DmtScanFileType(w.WOtype, StrRef(type), &e);
      w.WOislocked = locked;
      dm.PutWorking(w, &e);
    });
  }

  QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
};

// bob's two opens separate the two marks. b.bin has an exclusive type and is locked, and shows
// just *locked*; c.txt has an exclusive type without a lock and shows *exclusive*. So the lock
// must be looked at first.
TEST_F(ReportsTest, OpenedListsOwnFilesAndOthersWithLocksBeforeExclusive) {
  Submit("//depot/a.txt", "alpha\n");
  Submit("//depot/b.bin", "beta\n");
  Submit("//depot/c.txt", "gamma\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  OpenedBy("ws2", "bob", "b.bin", DmtActEdit, 1, "binary+l", 1);
  OpenedBy("ws2", "bob", "c.txt", DmtActDelete, 1, "text+l", 0);

  // Without -a the listing stays with alice's own workspace and leaves out "by user@client". The
  // wording of an empty result depends on the scope: naming another client gives "anywhere", the
  // plain form gives "on this client". A change number without opens and without a file argument
  // prints nothing on either stream.
  struct Case {
    std::vector<std::string> command;
    std::string out;
    std::string err;
  } cases[] = {
      {{"opened"}, "//depot/a.txt#1 - edit default change (text)\n", ""},
      {{"opened", "//..."}, "//depot/a.txt#1 - edit default change (text)\n", ""},
      {{"opened", "-a"},
       "//depot/a.txt#1 - edit default change (text) by alice@ws\n"
       "//depot/b.bin#1 - edit default change (binary+l) by bob@ws2 *locked*\n"
       "//depot/c.txt#1 - delete default change (text+l) by bob@ws2 *exclusive*\n",
       ""},
      {{"opened", "-a", "-m", "1"}, "//depot/a.txt#1 - edit default change (text) by alice@ws\n",
       ""},
      {{"opened", "-u", "bob", "//depot/c.txt"},
       "//depot/c.txt#1 - delete default change (text+l) by bob@ws2 *exclusive*\n", ""},
      {{"opened", "-C", "ws2", "//depot/a.txt"}, "", "//depot/a.txt - file(s) not opened anywhere.\n"},
      {{"opened", "c.txt"}, "", "c.txt - file(s) not opened on this client.\n"},
      {{"opened", "-c", "7"}, "", ""},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.out, c.out) << c.command[0] << " " << c.command.back();
    EXPECT_EQ(r.err, c.err) << c.command.back();
  }

  // ourLock is a flag: it is present with an empty value, hence the space before the line end. The
  // blank line after it closes the row.
  QxResult r = Qx({"opened", "-a", "//depot/b.bin"}, Tagged());
  EXPECT_EQ(r.out,
            "... depotFile //depot/b.bin\n... clientFile //ws2/b.bin\n... rev 1\n"
            "... haveRev 1\n... action edit\n... change default\n... type binary+l\n"
            "... user bob\n... client ws2\n... ourLock \n\n");
}

TEST_F(ReportsTest, HaveListsTheClientsRevisionsInLocalSyntax) {
  Submit("//depot/a.txt", "alpha\n");
  Submit("//depot/d/b.txt", "beta\n");
  Submit("//depot/a.txt", "alpha 2\n");
  // a.txt already has two revisions here, so syncing it to #1 makes the have revision differ from
  // the head. A report that read the head would print #2 and fail below.
  ASSERT_EQ(Qx({"sync", "//depot/a.txt#1", "//depot/d/..."}).status, 0);

  QxResult r = Qx({"have"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - " + Path("ws/a.txt") + "\n//depot/d/b.txt#1 - " +
                       Path("ws/d/b.txt") + "\n");
  // One argument matches and one does not. The rows still come out, and the error names just the
  // argument that failed, spelled as it was typed.
  r = Qx({"have", "d/...", "nothing/..."});
  EXPECT_EQ(r.out, "//depot/d/b.txt#1 - " + Path("ws/d/b.txt") + "\n");
  EXPECT_EQ(r.err, "nothing/... - file(s) not on client.\n");
  // The tagged row carries both spellings of the place: clientFile in client syntax and path in
  // local syntax. The untagged line above shows the local one.
  r = Qx({"have", "a.txt"}, Tagged());
  EXPECT_EQ(r.out, "... depotFile //depot/a.txt\n... clientFile //ws/a.txt\n... path " +
                       Path("ws/a.txt") + "\n... haveRev 1\n\n");
  // got is accepted as another name for have and must print the same line.
  EXPECT_EQ(Qx({"got", "a.txt"}).out, "//depot/a.txt#1 - " + Path("ws/a.txt") + "\n");
}

}  // namespace

namespace {

class FstatTest : public ReportsTest {
 protected:
  // The values of one field, row by row, from the output of fstat.
  static std::vector<std::string> Field(const std::string& out, const std::string& name) {
    // Walks the output line by line and collects the values in output order. A row without the
    // field adds nothing, so the results for two fields can differ in length and do not line up by
    // index. A value that spans lines gives its first line: the content "small\n" comes back as
    // "small".
    std::vector<std::string> v;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      // Steps past the newline. For a last line without one, end is out.size(), so at becomes size
      // + 1 and the loop ends.
      at = end + 1;
      // The client indents the fields of other opens one level deeper.
      while (line.compare(0, 4, "... ") == 0) line.erase(0, 4);
      // The space after the name is part of the match. It keeps otherOpen from matching
      // otherOpen0, and depotFile1 from matching depotFile10. It also lets a flag sent without a
      // value, such as "otherLock ", come back as one empty string, which differs from an absent
      // field.
      if (line.compare(0, name.size() + 1, name + " ") == 0) v.push_back(line.substr(name.size() + 1));
    }
    return v;
  }
  using Files = std::vector<std::string>;
};

// Three files stand for three states: a.txt is synced behind its head and opened elsewhere by bob,
// b.txt is opened here at its head, and new.txt is an open add with no revision yet. The
// expectations below follow from which of these facts each file has.
TEST_F(FstatTest, RowsJoinRevisionsHaveAndOpenedFiles) {
  Submit("//depot/a.txt", "alpha\n");
  Submit("//depot/b.txt", "beta\n");
  Submit("//depot/a.txt", "alpha 2\n");
  ASSERT_EQ(Qx({"sync", "//depot/a.txt#1", "//depot/b.txt"}).status, 0);
  WriteFile("ws/new.txt", "new\n");
  ASSERT_EQ(Qx({"add", "new.txt"}).status, 0);
  ASSERT_EQ(Qx({"edit", "b.txt"}).status, 0);
  OpenedBy("ws2", "bob", "a.txt", DmtActEdit, 2, "text", 1);

  QxResult r = Qx({"fstat", "//depot/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/a.txt", "//depot/b.txt", "//depot/new.txt"}));
  // Two values for three rows: new.txt has no revision, so it sends no headRev, and no haveRev
  // either.
  EXPECT_EQ(Field(r.out, "headRev"), (Files{"2", "1"}));
  EXPECT_EQ(Field(r.out, "haveRev"), (Files{"1", "1"}));
  EXPECT_EQ(Field(r.out, "action"), (Files{"edit", "add"}));
  EXPECT_EQ(Field(r.out, "otherOpen0"), (Files{"bob@ws2"}));
  EXPECT_EQ(Field(r.out, "otherLock0"), (Files{"bob@ws2"}));
  EXPECT_EQ(Field(r.out, "otherOpen"), (Files{"1"}));
  EXPECT_EQ(Field(r.out, "clientFile"),
            (Files{Path("ws/a.txt"), Path("ws/b.txt"), Path("ws/new.txt")}));
  // One empty string means the flag was sent once, for bob's lock on a.txt. An empty list would
  // mean that it was not sent at all.
  EXPECT_EQ(Field(r.out, "otherLock"), (Files{""}));

  // A revision in the argument leaves the opened add out.
  r = Qx({"fstat", "//depot/...#head"});
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/a.txt", "//depot/b.txt"}));
  // A change given with -c leaves the opened add out as well.
  r = Qx({"fstat", "-c", "2", "//depot/..."});
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/a.txt", "//depot/b.txt"}));
  // -L takes the listed revisions together.
  r = Qx({"fstat", "-L", "//depot/a.txt#1", "//depot/b.txt#1"});
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/a.txt", "//depot/b.txt"})) << r.err;
  EXPECT_EQ(Field(r.out, "headRev"), (Files{"1", "1"}));

  // -Rn keeps opened files behind the head: b.txt is open at the head.
  struct Case {
    // The -R letters narrow the rows by state: -Ro keeps the files opened here, so a.txt, which
    // just bob has open, is missing; -Rh keeps those on the client, so new.txt is missing. The
    // loop prints command[1] and command[2] on failure, so each entry needs at least three words.
    std::vector<std::string> command;
    Files files;
  } cases[] = {
      {{"fstat", "-Ro", "//depot/..."}, {"//depot/b.txt", "//depot/new.txt"}},
      {{"fstat", "-Rn", "//depot/..."}, {}},
      {{"fstat", "-Rh", "//depot/..."}, {"//depot/a.txt", "//depot/b.txt"}},
      {{"fstat", "-r", "//depot/..."}, {"//depot/new.txt", "//depot/b.txt", "//depot/a.txt"}},
      {{"fstat", "-Sr", "//depot/..."}, {"//depot/a.txt", "//depot/b.txt", "//depot/new.txt"}},
      {{"fstat", "-Sr", "-r", "//depot/..."}, {"//depot/new.txt", "//depot/b.txt", "//depot/a.txt"}},
      {{"fstat", "-Sx", "//depot/..."}, {"//depot/a.txt", "//depot/b.txt", "//depot/new.txt"}},
      {{"fstat", "-m", "2", "//depot/..."}, {"//depot/a.txt", "//depot/b.txt"}},
      {{"fstat", "-m", "2", "-Sd", "//depot/..."}, {"//depot/new.txt", "//depot/b.txt"}},
      {{"fstat", "-S", "REdate=d", "-m", "1", "//depot/..."}, {"//depot/a.txt"}},
      {{"fstat", "-F", "headRev=1", "-m", "1", "//depot/..."}, {"//depot/b.txt"}},
  };
  for (const Case& c : cases) {
    r = Qx(c.command);
    EXPECT_EQ(Field(r.out, "depotFile"), c.files) << c.command[1] << " " << c.command[2];
  }
  // -Sd with -m sorts everything first and says how many files matched.
  r = Qx({"fstat", "-m", "2", "-Sd", "//depot/..."});
  EXPECT_EQ(Field(r.out, "totalFileCount"), (Files{"3"}));
  // The default change's opened files, and no description of it.
  r = Qx({"fstat", "-Ro", "-e", "default", "//depot/..."});
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/b.txt", "//depot/new.txt"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

}

// On a server that folds case, a file's revisions, its open here and its
// opens elsewhere may each spell it otherwise: fstat shows them as one file.
TEST_F(FstatTest, TwoSpellingsOfOneFileAreOneRow) {
  Submit("//depot/Case.txt", "c1\n");
  // A null content submits a deletion, which makes revision 2 with the action delete, as the
  // fields below expect.
  Submit("//depot/Case.txt", nullptr);
  WriteFile("ws/case.txt", "again\n");
  ASSERT_EQ(Qx({"add", "case.txt"}).status, 0);
  // The third spelling. The revisions say Case.txt, alice's add says case.txt and bob's open says
  // CASE.TXT; comparing names byte by byte would give three rows.
  OpenedBy("ws2", "bob", "CASE.TXT", DmtActAdd, 0, "text", 1);

  QxResult r = Qx({"fstat", "//depot/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  // When the file is open here, the row takes the spelling of that open and not that of the
  // submitted revisions.
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/case.txt"})) << r.out;
  EXPECT_EQ(Field(r.out, "headRev"), (Files{"2"}));
  EXPECT_EQ(Field(r.out, "headAction"), (Files{"delete"}));
  EXPECT_EQ(Field(r.out, "action"), (Files{"add"}));
  EXPECT_EQ(Field(r.out, "otherOpen0"), (Files{"bob@ws2"}));
  EXPECT_EQ(Field(r.out, "otherLock"), (Files{""}));
}

TEST_F(FstatTest, ContentSizesFieldsAndMistakes) {
  Submit("//depot/small.txt", "small\n");
  // 5 * 1024 * 1024 is 5242880 bytes, the fileSize expected below. It is past what -Og sends, so
  // the text <too big> takes the place of the content.
  Submit("//depot/big.bin", std::string(5 * 1024 * 1024, 'x').c_str());
  Submit("//depot/gone.txt", "gone\n");
  Submit("//depot/gone.txt", nullptr);
  for (int i = 0; i < 7; ++i) Submit("//depot/many/f" + std::to_string(i), "many\n");

  QxResult r = Qx({"fstat", "-Og", "-Ol", "//depot/small.txt", "//depot/big.bin",
                   "//depot/gone.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two values for three files: gone.txt is deleted at its head, so it has neither content nor
  // size to report. The 6 bytes of small.txt are five letters and the newline.
  EXPECT_EQ(Field(r.out, "headContent"), (Files{"small", "<too big>"}));
  EXPECT_EQ(Field(r.out, "fileSize"), (Files{"6", "5242880"}));
  EXPECT_EQ(Field(r.out, "digest")[0], "D15DBFCB847653913855E21370D83AF1");

  // A field list keeps only its fields; the content is sent all the same.
  r = Qx({"fstat", "-T", "depotFile", "-Og", "//depot/small.txt"});
  // Three newlines end the text: the one inside the content, the one that ends the field and the
  // one that closes the row.
  EXPECT_EQ(r.out, "... depotFile //depot/small.txt\n... headContent small\n\n\n");
  // A field sent outside the rows is a field that exists.
  ASSERT_EQ(Qx({"sync", "//depot/small.txt"}).status, 0);
  const std::string pending = std::to_string(NewChange());
  ASSERT_EQ(Qx({"edit", "-c", pending, "//depot/small.txt"}).status, 0);
  // These fields do not come with the file rows, so a check of -T names against the row's fields
  // alone would refuse them as it refuses nosuch further down. An empty error text shows that they
  // are known.
  struct Outside {
    std::vector<std::string> command;
    std::string field;
  } outside[] = {
      {{"fstat", "-T", "headContent", "-Og", "//depot/small.txt"}, "headContent"},
      {{"fstat", "-e", pending, "-T", "desc", "//depot/..."}, "desc"},
  };
  for (const Outside& o : outside) {
    r = Qx(o.command);
    EXPECT_EQ(r.status, 0) << o.field << ": " << r.err;
    EXPECT_EQ(r.err, "") << o.field;
    EXPECT_NE(r.out.find("... " + o.field + " "), std::string::npos) << r.out;
  }

  // With a filter the limit counts the rows that pass it.
  r = Qx({"fstat", "-F", "headAction=add", "-m", "5", "//depot/..."});
  // Of the files submitted above nine have an add at the head: seven under many, small.txt and
  // big.bin. Cutting to five before filtering would count the deleted gone.txt and return four.
  EXPECT_EQ(Field(r.out, "depotFile").size(), 5u);
  // f6 comes ninth in name order, after big.bin, gone.txt and f0 to f5. A limit of 5 applied
  // before the filter would never reach it.
  r = Qx({"fstat", "-F", "depotFile=//depot/many/f6", "-m", "5", "//depot/..."});
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/many/f6"}));

  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"fstat", "-S", "attr-a,attr-b,attr-c", "//depot/..."},
       "Too many sort attributes (only 2 allowed).\n"},
      {{"fstat", "-S", "REdfile,REbogus", "//depot/..."},
       "REbogus is not a valid sort attribute name.\n"},
      {{"fstat", "-T", "", "//depot/..."}, "The list of fields may not be empty.\n"},
      {{"fstat", "-T", "nosuch", "//depot/small.txt"}, "Field nosuch doesn't exist.\n"},
      {{"fstat", "//depot/nothing"}, "//depot/nothing - no such file(s).\n"},
  };
  for (const Case& c : cases) {
    r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command[2];
  }
  // -c and -e exclude each other, so the command answers with its usage text; just the start of it
  // is checked.
  r = Qx({"fstat", "-c", "1", "-e", "1", "//depot/..."});
  EXPECT_NE(r.err.find("Usage: fstat"), std::string::npos) << r.err;
}

// A workspace that has no file is named as such, whichever command reads
// its have list; a label that has none is named as a label.
TEST_F(FstatTest, AnEmptyWorkspaceIsNamedAsOne) {
  Submit("//depot/a.txt", "alpha\n");
  InRoot([&](DmContext& dm, Error& e) {
    // A label that exists and holds no file. It lets the last case ask for the wording used for
    // labels, apart from the wording for workspaces.
    DmrDomain label;
    label.DOname = "empty";
    label.DOtype = 'l';
    label.DOowner = "alice";
    dm.PutDomain(label, 1, &e);
  });
  // These cases must run before the sync below, while ws has no file although the depot has one.
  // The message repeats the argument with its revision part, as typed.
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"fstat", "-Rh", "-m1", "//...@ws"}, "//...@ws - file(s) not on client.\n"},
      {{"fstat", "//...@ws"}, "//...@ws - file(s) not on client.\n"},
      {{"files", "//depot/...@ws"}, "//depot/...@ws - file(s) not on client.\n"},
      {{"files", "//...@empty"}, "//...@empty - file(s) not in label.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command.back();
    EXPECT_EQ(r.out, "") << c.command.back();
  }
  // Another workspace's have list is read the same way.
  ASSERT_EQ(Qx({"sync"}).status, 0);
  // ws2 has not synced, so it stays empty after alice's sync. This shows that the have list read
  // is that of the workspace named and not of the one asking.
  QxResult r = Qx({"files", "//...@ws2"});
  EXPECT_EQ(r.err, "//...@ws2 - file(s) not on client.\n");
  r = Qx({"files", "//...@ws"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - add change 1 (text)\n") << r.err;
}

namespace {

// The generic code of each message a command sends, in order.
class GenericsUser : public ClientUser {
 public:
  // Errors are passed on to Message, so a code is recorded in the same list, in order of arrival,
  // whichever of the two calls delivers it.
  void HandleError(Error* err) override { Message(err); }
  void Message(Error* err) override { generics.push_back(err->GetGeneric()); }
  std::vector<int> generics;
};

}  // namespace

// A script or a page tells "nothing found" from "no such thing" by the
// generic code the server sends with the message.
TEST_F(FstatTest, AnArgumentThatMatchesNoFileIsAnEmptyResult) {
  Submit("//depot/a.txt", "alpha\n");
  // Talks to the server through Client itself, since the results of Qx used here hold text and a
  // status but no generic code. One connection serves both commands; Final closes it after the
  // last.
  Client c;
  c.SetPort(port.c_str());
  c.SetUser("alice");
  c.SetClient("ws");
  c.SetCwdNoReload(Path("ws").c_str());
  Error e;
  c.Init(&e);
  ASSERT_FALSE(e.Test());
  struct Case {
    const char* command;
    const char* arg;
  } cases[] = {{"files", "//depot/none/..."}, {"fstat", "//depot/none.txt"}};
  for (const Case& k : cases) {
    // A new user object per command starts with an empty list, so the comparison also proves that
    // exactly one message came.
    GenericsUser ui;
    const char* args[] = {k.arg};
    c.SetArgv(1, const_cast<char* const*>(args));
    c.Run(k.command, &ui);
    EXPECT_EQ(ui.generics, std::vector<int>{GenericNoResults}) << k.command;
  }
  c.Final(&e);
}

// -D lists the directories of each argument after its file rows, with the
// dirs letters; an argument with "..." is refused for the directories only.
TEST_F(FstatTest, DirectoriesFollowTheFileRows) {
  Submit("//depot/d/top.txt", "top\n");
  Submit("//depot/d/one/a.txt", "a\n");
  Submit("//depot/d/gone/c.txt", "c\n");
  Submit("//depot/d/gone/c.txt", nullptr);
  ASSERT_EQ(Qx({"sync", "//depot/d/top.txt", "//depot/d/one/..."}).status, 0);
  ASSERT_EQ(Qx({"dirs", "-H", "//depot/d/*"}).out, "//ws/d/one\n");
  // The letters differ in what they list. "-" leaves out gone, whose one file is deleted, while
  // "d" includes it; "h" answers from the workspace, in client syntax. In the first case //depot/d
  // is no file but is a directory, so its error and its dir row both appear.
  struct Case {
    std::vector<std::string> command;
    Files files, dirs;
    std::string err;
  } cases[] = {
      {{"fstat", "-D", "-", "//depot/d/*", "//depot/d"},
       {"//depot/d/top.txt"},
       {"//depot/d/one", "//depot/d"},
       "//depot/d - no such file(s).\n"},
      {{"fstat", "-D", "d", "//depot/d/*"}, {"//depot/d/top.txt"},
       {"//depot/d/gone", "//depot/d/one"}, ""},
      {{"fstat", "-D", "h", "//depot/d/*"}, {"//depot/d/top.txt"}, {"//ws/d/one"}, ""},
      {{"fstat", "-D", "d", "//depot/d/..."},
       {"//depot/d/gone/c.txt", "//depot/d/one/a.txt", "//depot/d/top.txt"},
       {},
       "Wildcard ... not allowed by 'qx dirs'.  Use * instead.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    std::string what = c.command[2] + " " + c.command.back();
    EXPECT_EQ(Field(r.out, "depotFile"), c.files) << what;
    EXPECT_EQ(Field(r.out, "dir"), c.dirs) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

// A revision whose size and digest were never stored has them computed from
// its archive, except on a replica that keeps no archive content.
TEST_F(FstatTest, SizesNotStoredComeFromTheArchiveOnlyWhereItIsKept) {
  // Builds a revision by hand so that its size can be left unknown: -1 stands for not stored. The
  // archive path, revision and kind in the row must match those given to Lbr::Create, or the
  // server could not find the content to measure.
  InRoot([&](DmContext& dm, Error& e) {
    DmrRev r;
    r.REdfile = "//depot/unsized.txt";
    r.RErev = 1;
    r.REchange = 1;
    r.REafile = r.REdfile;
    r.REarev = "1.1";
    r.REatype = LbrKindBinary;
    r.REsize = -1;
    std::unique_ptr<Lbr> a(
        Lbr::Create(LbrKindBinary, r.REdfile, StrRef("depot/unsized.txt"), r.REarev, &e));
    if (!a) return;
    // The content has to be opened, written, closed and checked in before the revision is
    // recorded. The row is added only if no error came up, so it never points at an archive that
    // failed to be written.
    a->Open(LbrWrite, &e);
    a->Write("twelve bytes", 12, &e);
    a->Close(&e);
    a->Checkin(&e);
    if (!e.Test()) dm.SubmitRev(nullptr, nullptr, r, 0, &e);
  });
  QxResult r = Qx({"fstat", "-Ol", "//depot/unsized.txt"});
  EXPECT_EQ(Field(r.out, "fileSize"), (Files{"12"})) << r.err;
  EXPECT_EQ(Field(r.out, "digest").size(), 1u);

  InRoot([&](DmContext& dm, Error& e) {
    dm.SetConfig(StrRef("any"), StrRef("QXTARGET"), StrRef("127.0.0.1:1"), &e);
    if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef("db.replication"), StrRef("readonly"), &e);
    if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef("lbr.replication"), StrRef("none"), &e);
  });
  // The server is started anew with the replica settings in its tables. The archive from the first
  // half is not removed, so the missing size and digest come from the settings; the row itself and
  // status 0 must remain.
  KillServer();
  RestartServer();
  r = Qx({"fstat", "-Ol", "//depot/unsized.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/unsized.txt"}));
  EXPECT_EQ(Field(r.out, "fileSize"), Files{});
  EXPECT_EQ(Field(r.out, "digest"), Files{});
}

}  // namespace

namespace {

// Adds changes with a description of their own and a command runner that insists on success, for
// tests that follow work from add to submit, shelve or fix.
class SubmittedTest : public FstatTest {
 protected:
  // A change of alice's on ws made through the change form; its number.
  int NewChange(const std::string& text) {
    // Declaring this name hides the NewChange() without arguments that FstatTest calls, so tests
    // of this class must pass a text. The function returns a value, which rules out ASSERT macros;
    // failures are reported with EXPECT and a missing number comes back as 0.
    QxOptions o;
    o.input = "Change: new\nClient: ws\nUser: alice\nStatus: new\nDescription:\n\t" + text + "\n";
    QxResult r = Qx({"change", "-i"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t at = r.out.find("Change ");
    // "Change " is seven characters long, so at + 7 is the first digit, and atoi stops at the
    // first character that is no digit: "Change 12 ..." gives 12.
    return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + 7);
  }
  // ASSERT needs a void function and returns from Run alone. After a failed command the test is
  // marked as failed but its body goes on, so later mismatches may just follow from the first.
  void Run(const std::vector<std::string>& command) {
    QxResult r = Qx(command);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
};

TEST_F(SubmittedTest, ReportsShowWhatTwoSubmitsMade) {
  WriteFile("ws/a.txt", "one\ntwo\n");
  int c1 = NewChange("First change");
  ASSERT_GT(c1, 0);
  Run({"add", "-c", std::to_string(c1), "a.txt"});
  Run({"submit", "-c", std::to_string(c1)});
  int c2 = NewChange("Second change");
  Run({"edit", "-c", std::to_string(c2), "a.txt"});
  WriteFile("ws/a.txt", "one\n2\n");
  Run({"submit", "-c", std::to_string(c2)});

  QxResult r = Qx({"changes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The date depends on the day of the run, so its ten characters are cut from the output and put
  // into the expected text. The description's closing newline shows as the space before the quote.
  std::string day = r.out.substr(r.out.find(" on ") + 4, 10);
  EXPECT_EQ(r.out, "Change 2 on " + day + " by alice@ws 'Second change '\n"
                   "Change 1 on " + day + " by alice@ws 'First change '\n");
  EXPECT_EQ(Qx({"changes", "-m", "1", "//depot/a.txt"}).out.substr(0, 9), "Change 2 ");

  r = Qx({"describe", "-s", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t on = r.out.find(" on ");
  ASSERT_NE(on, std::string::npos) << r.out;
  // The head line ends in a changing date, so it is compared up to " on " and the rest from the
  // first newline.
  EXPECT_EQ(r.out.substr(0, on), "Change 2 by alice@ws");
  EXPECT_EQ(r.out.substr(r.out.find('\n')), "\n\n\tSecond change\n\nAffected files ...\n\n"
                                            "//depot/a.txt#2 edit\n\n");
  r = Qx({"describe", "2"});
  EXPECT_NE(r.out.find("Differences ...\n\n==== //depot/a.txt#2 (text) ====\n\n2c2\n< two\n---\n> 2\n"),
            std::string::npos)
      << r.out;

  r = Qx({"fstat", "//depot/a.txt"});
  EXPECT_EQ(Field(r.out, "headRev"), (Files{"2"}));
  EXPECT_EQ(Field(r.out, "headChange"), (Files{"2"}));
  EXPECT_EQ(Field(r.out, "haveRev"), (Files{"2"}));
  EXPECT_EQ(Qx({"have"}).out, "//depot/a.txt#2 - " + Path("ws/a.txt") + "\n");
  EXPECT_EQ(Qx({"describe", "9"}).err, "9 - no such changelist.\n");
}

// A tagged describe of a change of many files is one message however long
// (the server sends it as it makes it): every file's fields arrive, in the
// change's order.
TEST_F(SubmittedTest, ATaggedDescribeOfManyFilesIsOneMessage) {
  constexpr int kFiles = 1200;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kFiles; ++i) {
    // Counting from 10000 keeps the names equally long, so name order is number order and file i
    // is expected at index i. With plain numbers f10 would sort before f2.
    const std::string name = "many/f" + std::to_string(10000 + i) + ".txt";
    // Sizes vary with the index, so fields attached to the wrong file show up. File 600 has 600 %
    // 7 = 5, hence six x's and a newline: 7 bytes, the 2 + i % 7 checked below.
    WriteFile("ws/" + name, std::string(1 + i % 7, 'x') + "\n");
    add.push_back(name);
  }
  Run(add);
  Run({"submit", "-d", "many files"});
  QxResult r = Qx({"describe", "-s", "1"}, Tagged());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Field(r.out, "change"), (Files{"1"}));
  EXPECT_EQ(Field(r.out, "desc"), (Files{"many files"}));
  for (int i : {0, 1, kFiles / 2, kFiles - 1}) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Field(r.out, "depotFile" + n),
              (Files{"//depot/many/f" + std::to_string(10000 + i) + ".txt"}));
    EXPECT_EQ(Field(r.out, "fileSize" + n), (Files{std::to_string(2 + i % 7)}));
    EXPECT_EQ(Field(r.out, "digest" + n).size(), 1u);
  }
  // Indexes run from 0 to 1199, so a field numbered 1200 would mean a file too many.
  EXPECT_EQ(Field(r.out, "depotFile" + std::to_string(kFiles)), Files{});
}

}  // namespace

namespace {

// A pending change lists its opened files and never differences; with -S
// its shelved files and what they change. A client that reads journal
// records gets the change's opened state as records.
TEST_F(SubmittedTest, APendingChangeShowsItsShelfOnlyWithS) {
  WriteFile("ws/a.txt", "one\ntwo\n");
  int c1 = NewChange("First change");
  Run({"add", "-c", std::to_string(c1), "a.txt"});
  Run({"submit", "-c", std::to_string(c1)});
  int c2 = NewChange("Shelved change");
  std::string n = std::to_string(c2);
  Run({"edit", "-c", n, "a.txt"});
  WriteFile("ws/a.txt", "one\n2\n");
  Run({"shelve", "-c", n});

  const std::string head = "Change " + n + " by alice@ws on ";
  QxResult r = Qx({"describe", n});
  ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // Without -S the shelf is not mentioned and no differences follow, although the file is shelved
  // with changed content.
  EXPECT_EQ(r.out.substr(r.out.find(" *pending*")),
            " *pending*\n\n\tShelved change\n\nAffected files ...\n\n//depot/a.txt#1 edit\n\n");
  r = Qx({"describe", "-S", n});
  EXPECT_EQ(r.out.substr(r.out.find(" *pending*")),
            " *pending*\n\n\tShelved change\n\nShelved files ...\n\n//depot/a.txt#1 edit\n\n"
            "Differences ...\n\n==== //depot/a.txt#1 (text) ====\n\n2c2\n< two\n---\n> 2\n");
  r = Qx({"describe", "-S", "-s", n});
  EXPECT_EQ(r.out.substr(r.out.find("Shelved files")),
            "Shelved files ...\n\n//depot/a.txt#1 edit\n\n");
  r = Qx({"describe", "-S", n}, Tagged());
  EXPECT_EQ(Field(r.out, "shelved"), (Files{""}));
  EXPECT_EQ(Field(r.out, "depotFile0"), (Files{"//depot/a.txt"}));
  // 6 is the size of the shelved "one\n2\n". Revision 1, "one\ntwo\n", has 8 bytes, so this tells
  // the shelved content from the depot's.
  EXPECT_EQ(Field(r.out, "fileSize0"), (Files{"6"}));

  // The records: the have row, the opened row, its lock row.
  QxOptions jnl;
  jnl.protocol = {"tagjnl"};
  r = Qx({"opened", "-c", n}, jnl);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> tables;
  // Each record reads "@pv@ ", a number, then the table name between @ signs. From "@pv@ 9
  // @db.have@" the search for " @" starts at 5 and finds 6, and adding 2 gives 8, where db.have
  // begins. The ++at keeps the next search from finding the same record again.
  for (size_t at = 0; (at = r.out.find("@pv@ ", at)) != std::string::npos; ++at) {
    size_t name = r.out.find(" @", at + 5) + 2;
    tables.push_back(r.out.substr(name, r.out.find('@', name) - name));
  }
  EXPECT_EQ(tables, (Files{"db.have", "db.working", "db.locks"})) << r.out;
  EXPECT_NE(r.out.find("@db.have@ @//ws/a.txt@ @//depot/a.txt@ 1 "), std::string::npos) << r.out;
  // Tagged output wins over the records.
  jnl.tagged = true;
  r = Qx({"opened", "-c", n}, jnl);
  EXPECT_EQ(r.out.find("@pv@"), std::string::npos) << r.out;
  EXPECT_EQ(Field(r.out, "depotFile"), (Files{"//depot/a.txt"}));
}

TEST_F(SubmittedTest, FixRunsItsTriggersOnceAndFixesListsTheLinks) {
  for (const char* d : {"Crash.", "Typo."}) {
    QxOptions o;
    o.input = std::string("Job:\tnew\nStatus:\topen\nUser:\talice\nDescription:\n\t") + d + "\n";
    ASSERT_EQ(Qx({"job", "-i"}, o).status, 0);
  }
  int c1 = NewChange("Fixing");
  ASSERT_GT(c1, 0);
  // The trigger appends its arguments to a file per run: one per job, then
  // the change.
  std::string log = Path("fix.log");
  // Each argument is written in brackets and the newline comes once per run, so the log shows both
  // how the arguments were split and how often the trigger ran. A second run would add a second
  // line and fail the comparison below.
  WriteFile("fix.sh", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done >> " + log + "\necho >> " + log + "\n");
  // The trigger command starts with the script's own path, so the file must be executable.
  chmod(Path("fix.sh").c_str(), 0755);
  SetTrigger("fixes", kTriggerFixAdd, "fix", Path("fix.sh") + " %jobs% %change%");

  std::string n = std::to_string(c1);
  QxResult r = Qx({"fix", "-c", n, "job000001", "job000002"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "job000001 fixed by change " + n + " (closed).\njob000002 fixed by change " + n +
                       " (closed).\n");
  EXPECT_EQ(ReadFile("fix.log"), "[job000001][job000002][" + n + "]\n");

  r = Qx({"fixes"});
  std::string day = r.out.substr(r.out.find(" on ") + 4, 10);
  EXPECT_EQ(r.out, "job000001 fixed by change " + n + " on " + day + " by alice@ws (closed)\n"
                   "job000002 fixed by change " + n + " on " + day + " by alice@ws (closed)\n");
  EXPECT_EQ(Qx({"fixes", "-j", "job000002", "-m", "5"}).out,
            "job000002 fixed by change " + n + " on " + day + " by alice@ws (closed)\n");
  EXPECT_EQ(Qx({"fixes", "-c", n, "-m", "1"}).out,
            "job000001 fixed by change " + n + " on " + day + " by alice@ws (closed)\n");

  // One command with a good and a bad name: the link of job000002 is removed, and job000009 gets
  // an error without undoing that. job000001 keeps its link, which the later fixes and describe
  // calls depend on.
  r = Qx({"fix", "-d", "-c", n, "job000002", "job000009"});
  EXPECT_EQ(r.out, "Deleted fix job000002 by change " + n + ".\n");
  EXPECT_EQ(r.err, "Job 'job000009' doesn't exist.\n");
  EXPECT_EQ(Qx({"fixes"}).out,
            "job000001 fixed by change " + n + " on " + day + " by alice@ws (closed)\n");
  // Without -c there is no change to link the job to, so the command answers with its usage.
  EXPECT_EQ(Qx({"fix", "job000001"}).err.substr(0, 10), "Usage: fix");
  r = Qx({"describe", "-s", n});
  EXPECT_NE(r.out.find("Jobs fixed ...\n"), std::string::npos) << r.out;
}

}  // namespace
