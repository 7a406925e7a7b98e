// verify against a running qxd: archives read back and compared with the
// digests and sizes their revisions record, in batches.

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "support/md5.h"
#include "tests/e2e/e2edepot.h"

namespace {

std::string Md5(const std::string& text) {
  MD5 md;
  unsigned char d[16];
  md.Update(text.data(), static_cast<int>(text.size()));
  md.Final(d);
  char hex[33];
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02X", d[i]);
  return hex;
}

class VerifyTest : public DepotTest {
 protected:
  std::string Archive(const std::string& file, int change) {
    return root + "/depot/" + file + ",d/1." + std::to_string(change);
  }
  void Damage(const std::string& file, int change, const std::string& text) {
    FILE* f = fopen(Archive(file, change).c_str(), "w");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
  }
  // Forgets the digest and size recorded for file#rev.
  void Forget(const char* file, int rev) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev r;
      r.REdfile = file;
      r.RErev = rev;
      dm.GetRev(r, &e);
      memset(r.REdigest, 0, sizeof r.REdigest);
      r.REsize = -1;
      dm.PutRev(r, 0, &e);
    });
  }
};

TEST_F(VerifyTest, DamagedAndMissingArchivesAreReported) {
  int c1 = Submit("//depot/a", "a1\n");
  int c2 = Submit("//depot/b", "b1\n");
  Submit("//depot/b", nullptr);
  EXPECT_EQ(Qx({"verify", "-q", "//depot/..."}).out, "");
  QxResult r = Qx({"verify", "//depot/..."});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "//depot/a#1 - add change " + std::to_string(c1) + " (text) " + Md5("a1\n") +
                       "\n//depot/b#2 - delete change 3 (text) 00000000000000000000000000000000\n"
                       "//depot/b#1 - add change " + std::to_string(c2) + " (text) " +
                       Md5("b1\n") + "\n");

  Damage("a", c1, "a2\n");
  unlink(Archive("b", c2).c_str());
  // Damage fails the command; the lines keep the form scripts parse, and
  // the digest the archive now gives shows only in tagged output.
  r = Qx({"verify", "-q", "//depot/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "//depot/a#1 - add change 1 (text) " + Md5("a1\n") +
                       " BAD!\n//depot/b#1 - add change 2 (text) " + Md5("b1\n") + " MISSING!\n");
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"verify", "-q", "//depot/a"}, tagged);
  EXPECT_NE(r.out.find("computedDigest " + Md5("a2\n")), std::string::npos) << r.out;
  // The tagged form fails on damage as the plain one does.
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(Qx({"verify", "//depot/b"}, tagged).status, 0);
  EXPECT_EQ(Qx({"verify", "//depot/b#2"}, tagged).status, 0);
  // -v records what the archive now holds, saying which digest it
  // replaced by which; a second look finds it good.
  r = Qx({"verify", "-v", "//depot/a"});
  EXPECT_NE((r.out + r.err).find("//depot/a#1: its recorded digest " + Md5("a1\n") +
                                 " was replaced by " + Md5("a2\n")),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(Qx({"verify", "-q", "//depot/a"}).out, "");
}

// Archive files no revision names, of each kind of archive (what a
// submit cut short leaves), are named; a revision's archive is not, nor
// does verify of another depot look at them.
TEST_F(VerifyTest, ArchivesOfNoRevisionAreNamed) {
  Submit("//depot/a", "a1\n");
  WriteFile("root/depot/ghost.txt,v", "head 1.1;\n");
  WriteFile("root/depot/sub/ghost.bin,d/1.5", "bytes\n");
  WriteFile("root/depot/notes.txt", "not an archive\n");
  QxResult r = Qx({"verify", "-q", "//depot/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("depot/ghost.txt,v - archive of no revision"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("depot/sub/ghost.bin,d/1.5 - archive of no revision"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("depot/a,v"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("notes.txt"), std::string::npos) << r.err;
}

// A verify of files, not of folders beneath, looks only in the folders of
// the revisions it verified, and one of a folder beneath only beneath the
// fixed part of its path: its cost is its files', not the depot's.
TEST_F(VerifyTest, AVerifyOfOneFileLooksInItsOwnFolderAlone) {
  Submit("//depot/a/f", "f1\n");
  Submit("//depot/a/g", "g1\n");
  Submit("//depot/b/h", "h1\n");
  WriteFile("root/depot/a/ghost.txt,v", "head 1.1;\n");
  WriteFile("root/depot/a/shade.bin,d/1.5", "bytes\n");
  WriteFile("root/depot/b/ghost.txt,v", "head 1.1;\n");
  WriteFile("root/depot/a/deeper/ghost.txt,v", "head 1.1;\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> named, notNamed;
  } cases[] = {
      {{"//depot/a/f"}, {"depot/a/ghost.txt,v", "depot/a/shade.bin,d/1.5"},
       {"depot/b/ghost.txt,v", "depot/a/deeper/", "depot/a/f,v", "depot/a/g,v"}},
      {{"//depot/b/h", "//depot/a/g"}, {"depot/a/ghost.txt,v", "depot/b/ghost.txt,v"}, {"depot/a/deeper/"}},
      {{"//depot/a/..."}, {"depot/a/ghost.txt,v", "depot/a/deeper/ghost.txt,v"}, {"depot/b/"}},
      {{"//depot/a/d..."}, {"depot/a/ghost.txt,v", "depot/a/deeper/ghost.txt,v"}, {"depot/b/"}},
      {{"//depot/a/...", "//depot/a/f"}, {"depot/a/deeper/ghost.txt,v"}, {"depot/b/", "depot/a/f,v"}},
      {{"//depot/..."}, {"depot/a/ghost.txt,v", "depot/a/deeper/ghost.txt,v", "depot/b/ghost.txt,v"}, {"depot/a/f,v"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> cmd = {"verify", "-q"};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    QxResult r = Qx(cmd);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    for (const std::string& n : c.named)
      EXPECT_NE(r.err.find(n + " - archive of no revision"), std::string::npos) << c.args[0] << ": " << r.err;
    for (const std::string& n : c.notNamed) EXPECT_EQ(r.err.find(n), std::string::npos) << c.args[0] << ": " << r.err;
  }
}

TEST_F(VerifyTest, MissingDigestsAreRecordedOnce) {
  Submit("//depot/a", "a1\n");
  Submit("//depot/b", "b22\n");
  Forget("//depot/b", 1);
  QxResult r = Qx({"verify", "-u", "//depot/a", "//depot/b"});
  EXPECT_EQ(r.err, "//depot/a - file(s) already have digests.\n");
  EXPECT_EQ(r.out, "//depot/b#1 - add change 2 (text) 00000000000000000000000000000000\n");
  EXPECT_EQ(StoredRev("//depot/b", 1).REsize, 4);
  r = Qx({"verify", "-u", "//depot/b"});
  EXPECT_EQ(r.err, "//depot/b - file(s) already have digests.\n");
  EXPECT_EQ(Qx({"verify", "//depot/b"}).out,
            "//depot/b#1 - add change 2 (text) " + Md5("b22\n") + "\n");
}

TEST_F(VerifyTest, BatchesAndLimitsReportEachRevisionOnce) {
  for (int i = 1; i <= 5; ++i) Submit("//depot/f" + std::to_string(i), "x\n");
  auto lines = [](const std::string& out) {
    int n = 0;
    for (char c : out) n += c == '\n';
    return n;
  };
  EXPECT_EQ(lines(Qx({"verify", "-b", "2", "//depot/..."}).out), 5);
  EXPECT_EQ(lines(Qx({"verify", "-b", "2", "-m", "3", "//depot/..."}).out), 3);
  EXPECT_EQ(lines(Qx({"verify", "-b", "2", "-m", "4", "//depot/..."}).out), 4);
}

TEST_F(VerifyTest, AnArchiveTheNextCheckinWouldRefuseFailsVerify) {
  WriteFile("ws/a.txt", "one\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "a"}).status, 0);
  ASSERT_EQ(Qx({"verify", "-q", "//depot/a.txt"}).status, 0);
  // Text after the archive's last "@".
  FILE* f = fopen((root + "/depot/a.txt,v").c_str(), "a");
  ASSERT_TRUE(f);
  fputs("trailing words\n", f);
  fclose(f);
  QxResult r = Qx({"verify", "-q", "//depot/a.txt"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("//depot/a.txt#1"), std::string::npos) << r.out << r.err;
  // It is there, damaged, and says what is wrong with it.
  EXPECT_EQ((r.out + r.err).find("MISSING!"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find(" BAD!\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("RCS parse error"), std::string::npos) << r.err;
  // What verify refuses is what the next submit refuses.
  ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  WriteFile("ws/a.txt", "two\n");
  QxResult s = Qx({"submit", "-d", "again"});
  EXPECT_NE(s.status, 0);
  EXPECT_NE(s.err.find("RCS parse error"), std::string::npos) << s.err;
}

TEST_F(VerifyTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"verify", "-u", "-v", "//depot/..."}, "Usage: verify [ -m maxRevs ]"},
      {{"verify"}, "Usage: verify [ -m maxRevs ]"},
      {{"verify", "-t", "//depot/..."}, "Verify -t only allowed on replica servers.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.args);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

}  // namespace
