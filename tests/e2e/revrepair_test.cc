// duplicate, snap and retype against a running qxd, as an administrator
// runs them on files submitted through the client: a duplicate reads its
// source's archive until snap gives it one of its own, and a retyped file
// keeps its bytes whatever its type or storage becomes.

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/md5.h"
#include "tests/e2e/e2edepot.h"

namespace {

class RevRepairTest : public DepotTest {
 protected:
  void AddAndSubmit(const std::string& file, const std::string& text) {
    WriteFile("ws/" + file, text);
    QxResult r = Qx({"add", file});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qx({"submit", "-d", "add " + file});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // Removes the archive files (not folders) of a depot file under the root.
  int RemoveArchives(const std::string& dir, const std::string& name) {
    int removed = 0;
    DIR* d = opendir((root + "/" + dir).c_str());
    if (!d) return 0;
    while (dirent* ent = readdir(d)) {
      std::string n = ent->d_name;
      if (n.compare(0, name.size() + 1, name + ",")) continue;
      std::string path = root + "/" + dir + "/" + n;
      removed += unlink(path.c_str()) == 0;
    }
    closedir(d);
    return removed;
  }
};

TEST_F(RevRepairTest, DuplicateThenSnapKeepsTheBytesWithoutTheSource) {
  AddAndSubmit("a.txt", "alpha\nbeta\n");

  QxResult r = Qx({"duplicate", "-n", "//depot/a.txt", "//depot/dup/a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/dup/a.txt#1 duplicated from //depot/a.txt#1\n");
  EXPECT_EQ(StoredRev("//depot/dup/a.txt", 1).REdfile.Length(), 0) << "a preview wrote";

  r = Qx({"duplicate", "//depot/a.txt", "//depot/dup/a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/dup/a.txt#1 duplicated from //depot/a.txt#1\n");
  r = Qx({"duplicate", "//depot/a.txt", "//depot/dup/a.txt"});
  EXPECT_EQ(r.out, "//depot/dup/a.txt#1 already exists\n");
  r = Qx({"print", "-q", "//depot/dup/a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alpha\nbeta\n");
  EXPECT_EQ(StoredRev("//depot/dup/a.txt", 1).REalazy, 1);

  // The closing warning makes the client's status 1.
  r = Qx({"snap", "-n", "//depot/dup/..."});
  EXPECT_EQ(r.out, "//depot/dup/a.txt#1 - copy from //depot/a.txt 1.1\n");
  EXPECT_EQ(r.err, "This was report mode (-n),  no files were snapped (copied).\n");
  EXPECT_EQ(StoredRev("//depot/dup/a.txt", 1).REalazy, 1);

  r = Qx({"snap", "//depot/dup/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/dup/a.txt#1 - copy from //depot/a.txt 1.1\n");
  DmrRev own = StoredRev("//depot/dup/a.txt", 1);
  EXPECT_EQ(own.REalazy, 0);
  EXPECT_EQ(own.REafile, "//depot/dup/a.txt");

  // The duplicate no longer needs the source's archive.
  ASSERT_GT(RemoveArchives("depot", "a.txt"), 0);
  r = Qx({"print", "-q", "//depot/dup/a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alpha\nbeta\n");
  // Nothing lazy is left to snap.
  r = Qx({"snap", "//depot/dup/..."});
  EXPECT_EQ(r.out, "");
}

// A target no depot file may be named is refused before anything is
// written: a path with "..", "." or "//" parts, or one whose archive name
// the file system cannot hold. A workspace mapping the depot still syncs.
TEST_F(RevRepairTest, DuplicateRefusesTargetsNoFileMayBeNamed) {
  AddAndSubmit("seed.txt", "seed\n");
  const std::string tooLong = "//depot/" + std::string(254, 'n');
  struct Case {
    std::string target;
    std::string err;
  } cases[] = {
      {"//depot/../../evil1.txt",
       "Relative paths (., ..) not allowed in '//depot/../../evil1.txt'.\n"},
      {"//depot/./evil2.txt", "Relative paths (., ..) not allowed in '//depot/./evil2.txt'.\n"},
      {"//depot/sub/../evil3.txt",
       "Relative paths (., ..) not allowed in '//depot/sub/../evil3.txt'.\n"},
      {"//depot//evil4.txt", "Null directory (//) not allowed in '//depot//evil4.txt'.\n"},
      {tooLong, tooLong + " - name too long: its archive '"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx({"duplicate", "//depot/seed.txt", c.target});
    EXPECT_NE(r.status, 0) << c.target;
    EXPECT_EQ(r.out, "") << c.target;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.target;
  }
  QxResult r = Qx({"files", "//..."});
  EXPECT_EQ(r.out, "//depot/seed.txt#1 - add change 1 (text)\n");
  WholeDepotWorkspace("other");
  r = Qx({"sync"}, In("other"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/seed.txt#1 - added as " + Path("other/seed.txt") + "\n");
}

TEST_F(RevRepairTest, ADeletedLazyCopyIsSnappedWithoutContent) {
  AddAndSubmit("d.txt", "d\n");
  ASSERT_EQ(Qx({"delete", "d.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "gone"}).status, 0);
  ASSERT_EQ(Qx({"duplicate", "//depot/d.txt", "//depot/e.txt"}).status, 0);
  QxResult r = Qx({"snap", "//depot/e.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/e.txt#2 - copy from //depot/d.txt 1.2\n"
            "//depot/e.txt#1 - copy from //depot/d.txt 1.1\n");
  for (int rev : {1, 2}) {
    DmrRev own = StoredRev("//depot/e.txt", rev);
    EXPECT_EQ(own.REafile, "//depot/e.txt") << rev;
    EXPECT_EQ(own.REalazy, 0) << rev;
  }
  r = Qx({"print", "-q", "//depot/e.txt#1"});
  EXPECT_EQ(r.out, "d\n");
}

TEST_F(RevRepairTest, RetypeChangesTheTypeAndTheStorageButNotTheBytes) {
  AddAndSubmit("b.txt", "one\ntwo\n");
  struct Case {
    std::vector<std::string> command;
    const char* out;
    const char* err;
    const char* headType;
  } cases[] = {
      {{"retype", "-t", "binary", "//depot/b.txt"}, "//depot/b.txt#1 - text now binary\n", "",
       "binary"},
      {{"retype", "-t", "binary", "//depot/b.txt"}, "", "//depot/b.txt - no file(s) to retype.\n",
       "binary"},
      // The storage changes from deltas to a compressed copy; the report
      // names the librarian types.
      {{"retype", "-l", "-t", "+C", "//depot/b.txt"}, "//depot/b.txt#1 - text now ctext\n", "",
       "binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.back() + " " + c.command[c.command.size() - 2]);
    DmrRev before = StoredRev("//depot/b.txt", 1);
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    r = Qx({"print", "-q", "//depot/b.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one\ntwo\n");
    r = Qx({"fstat", "//depot/b.txt"});
    EXPECT_NE(r.out.find(std::string("... headType ") + c.headType + "\n"), std::string::npos)
        << r.out;
    DmrRev after = StoredRev("//depot/b.txt", 1);
    EXPECT_EQ(memcmp(before.REdigest, after.REdigest, sizeof before.REdigest), 0);
  }
  DmrRev stored = StoredRev("//depot/b.txt", 1);
  EXPECT_EQ(stored.REatype & 0xF, 3);
  // The delta archive the compressed copy replaced is gone.
  struct stat st;
  EXPECT_NE(stat((root + "/depot/b.txt,v").c_str(), &st), 0);
  EXPECT_EQ(stat((root + "/depot/b.txt,d/" + stored.REarev.Text() + ".gz").c_str(), &st), 0);
  // A replica replaying the journal learns of the removal.
  std::ifstream journal(root + "/journal");
  std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("@//depot/b.txt@ @" + std::string(stored.REarev.Text()) + "@ 0 @retype@"),
            std::string::npos)
      << text.substr(text.size() > 600 ? text.size() - 600 : 0);

  QxResult r = Qx({"retype", "//depot/b.txt"});
  EXPECT_EQ(r.err, "Usage: retype [ -l -n ] -t type files...\n");
  r = Qx({"retype", "-l", "-t", "+S", "//depot/b.txt"});
  EXPECT_EQ(r.err,
            "Invalid +S modifier or xtempobj type used for changing librarian filetype.\n"
            "See 'qx help retype'.\n");
  r = Qx({"snap", "a", "b", "c"});
  EXPECT_EQ(r.err, "Usage: snap [ -n ] source target\n");
}

TEST_F(RevRepairTest, RetypingABranchSourceKeepsTheBranchReadable) {
  AddAndSubmit("m/a", "main\n");
  QxResult r = Qx({"integrate", "//depot/m/...", "//depot/r/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"submit", "-d", "branch"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_EQ(StoredRev("//depot/r/a", 1).REalazy, 1);

  r = Qx({"retype", "-l", "-t", "+C", "//depot/m/a"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"//depot/m/a", "//depot/r/a"}) {
    r = Qx({"print", "-q", file});
    ASSERT_EQ(r.status, 0) << file << r.err;
    EXPECT_EQ(r.out, "main\n") << file;
  }
}

TEST_F(RevRepairTest, PreviewsWriteNothingAndTaggedRowsNameTheArchives) {
  AddAndSubmit("p.txt", "p\n");
  ASSERT_EQ(Qx({"duplicate", "//depot/p.txt", "//depot/q.txt"}).status, 0);
  DmrRev before = StoredRev("//depot/p.txt", 1);
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"retype", "-n", "-t", "binary", "//depot/p.txt"}, tagged);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "... depotFile //depot/p.txt\n... rev #1\n... type binary\n"
            "... lbrFile //depot/p.txt\n... lbrRev 1.1\n... lbrType text\n\n");
  EXPECT_EQ(StoredRev("//depot/p.txt", 1).REtype, before.REtype);

  r = Qx({"snap", "-n", "//depot/q.txt"}, tagged);
  EXPECT_EQ(r.out,
            "... depotFile //depot/q.txt\n... rev 1\n... lbrFile //depot/p.txt\n"
            "... lbrRev 1.1\n... lbrType text\n\n... reportOnly \n\n");
  EXPECT_EQ(StoredRev("//depot/q.txt", 1).REalazy, 1);
}

TEST_F(RevRepairTest, OnlyAdministratorsRepairRevisions) {
  AddAndSubmit("w.txt", "w\n");
  InRoot([&](DmContext& dm, Error& e) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    for (const char* user : {"alice", "bob"}) {
      DmrProtect p;
      p.PRuser = user;
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(strcmp(user, "alice") ? 0x1f : 0xff);
      p.PRdfile = "//...";
      rows.Add(reinterpret_cast<char*>(&p));
    }
    dm.PutProtections(rows, &e);
  });
  QxOptions bob;
  bob.user = "bob";
  for (std::vector<std::string> command :
       {std::vector<std::string>{"duplicate", "//depot/w.txt", "//depot/x.txt"},
        {"snap", "//depot/..."},
        {"retype", "-t", "binary", "//depot/w.txt"}}) {
    QxResult r = Qx(command, bob);
    EXPECT_EQ(r.err, "You don't have permission for this operation.\n") << command[0];
  }
  EXPECT_EQ(StoredRev("//depot/x.txt", 1).REdfile.Length(), 0);
  EXPECT_EQ(StoredRev("//depot/w.txt", 1).REtype, 0);
}

// Digests of keyword types are of the content as delivered, which names
// the file it is delivered as.
TEST_F(RevRepairTest, KeywordTypesGetTheDigestOfTheirExpandedContent) {
  WriteFile("ws/k.txt", "$Id$\nbody\n");
  ASSERT_EQ(Qx({"add", "-t", "ktext", "k.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "keywords"}).status, 0);
  AddAndSubmit("plain.txt", "$Id$\nplain\n");
  struct Case {
    std::vector<std::string> command;
    const char* file;
  } cases[] = {
      {{"duplicate", "//depot/k.txt", "//depot/k2.txt"}, "//depot/k2.txt"},
      {{"retype", "-t", "+k", "//depot/plain.txt"}, "//depot/plain.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QxResult r = Qx(c.command);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qx({"print", "-q", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.compare(0, 5 + strlen(c.file), std::string("$Id: ") + c.file), 0) << r.out;
    unsigned char want[MD5::kDigestSize];
    MD5 md;
    md.Update(r.out.data(), static_cast<int>(r.out.size()));
    md.Final(want);
    DmrRev stored = StoredRev(c.file, 1);
    EXPECT_EQ(memcmp(stored.REdigest, want, sizeof want), 0);
    EXPECT_EQ(stored.REsize, static_cast<long long>(r.out.size()));
  }
}

}  // namespace
