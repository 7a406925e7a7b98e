// annotate against a running qxd, as a user runs it, over revisions and
// integration records written straight into the server root, each case
// with the revisions in single copies and in RCS archives.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class AnnotateTest : public DepotTest, public ::testing::WithParamInterface<int> {
 protected:
  AnnotateTest() { storage = GetParam(); }
  // An integration record of target#toRev from source#fromStart+1..fromEnd
  // with the how code, and its mirror.
  void Integ(const char* target, int toRev, const char* source, int fromStart, int fromEnd,
             int how, int mirror) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrInteged i;
      i.INtfile = target;
      i.INffile = source;
      i.INsfrev = fromStart;
      i.INefrev = fromEnd;
      i.INstrev = toRev - 1;
      i.INetrev = toRev;
      i.INhow = static_cast<unsigned char>(how);
      i.INchange = changes;
      dm.PutInteged(i, &e);
      if (e.Test()) return;
      DmrInteged m;
      m.SetReverse(i);
      m.INhow = static_cast<unsigned char>(mirror);
      dm.PutInteged(m, &e);
    });
  }
  // main.txt in changes 1 and 2, branched to rel.txt in change 3, which
  // change 4 edits.
  void Branched() {
    Submit("//depot/main.txt", "base\n");
    Submit("//depot/main.txt", "base\nmain2\n");
    Submit("//depot/rel.txt", "base\nmain2\n");
    Integ("//depot/rel.txt", 1, "//depot/main.txt", 0, 2, 2, 3);
    Submit("//depot/rel.txt", "base\nmain2\nrel\n");
  }
};

TEST_P(AnnotateTest, LinesShowTheRevisionsThatHoldThem) {
  Submit("//depot/a.txt", "one\ntwo\nthree\n");
  Submit("//depot/a.txt", "one\n2\nthree\n");
  Submit("//depot/a.txt", "one\nthree\n");
  Submit("//depot/a.txt", "one\nthree\n");
  Submit("//depot/a.txt", "one\n2\nthree\nfour\n");

  QxResult r = Qx({"annotate", "//depot/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // "2" was deleted in revision 3 and added again in 5: only the new line
  // reaches the head.
  EXPECT_EQ(r.out,
            "//depot/a.txt#5 - edit change 5 (text)\n"
            "1: one\n5: 2\n1: three\n5: four\n");
  r = Qx({"annotate", "-a", "-q", "//depot/a.txt"});
  // A line added again comes before the lines that had ended where it goes.
  EXPECT_EQ(r.out, "1-5: one\n5-5: 2\n1-1: two\n2-2: 2\n1-5: three\n5-5: four\n");
  r = Qx({"annotate", "-q", "//depot/a.txt#2"});
  EXPECT_EQ(r.out, "1: one\n2: 2\n1: three\n");

  r = Qx({"annotate", "//depot/a.txt"}, [] {
    QxOptions o;
    o.tagged = true;
    return o;
  }());
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 2),
            "... depotFile //depot/a.txt\n... rev 5\n... change 5\n... action edit\n"
            "... type text\n... time 1700000005\n\n");
  EXPECT_NE(r.out.find("... upper 5\n... lower 1\n... data one\n"), std::string::npos) << r.out;
}

// A line holding a NUL comes out whole, plain and tagged: the client
// prints the counted message, not the text up to its first NUL.
TEST_P(AnnotateTest, ALineWithANulIsPrintedWhole) {
  const std::string line("a\0b", 3);
  SubmitBytes("//depot/n.txt", line + "\n");
  QxResult r = Qx({"annotate", "-q", "//depot/n.txt"});
  EXPECT_EQ(r.out, "1: " + line + "\n");
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"annotate", "-q", "//depot/n.txt"}, tagged);
  EXPECT_NE(r.out.find("... data " + line + "\n"), std::string::npos) << r.out;
}

TEST_P(AnnotateTest, DeletedBinaryAndMissingFiles) {
  Submit("//depot/gone.txt", "x\ny\n");
  Submit("//depot/gone.txt", "x\n");
  Submit("//depot/gone.txt", nullptr);
  Submit("//depot/bin.dat", "b\n", 0x10003);

  QxResult r = Qx({"annotate", "//depot/gone.txt"});
  EXPECT_EQ(r.out, "");
  r = Qx({"annotate", "-a", "//depot/gone.txt"});
  EXPECT_EQ(r.out, "//depot/gone.txt#3 - delete change 3 (text)\n1-2: x\n1-1: y\n");
  r = Qx({"annotate", "//depot/bin.dat"});
  EXPECT_EQ(r.out, "//depot/bin.dat#1 - add change 4 (binary)\n(... files differ ...)\n");
  r = Qx({"annotate", "-t", "-q", "//depot/bin.dat"});
  EXPECT_EQ(r.out, "1: b\n");
  r = Qx({"annotate", "//depot/none.txt"});
  EXPECT_EQ(r.err, "//depot/none.txt - no such file(s).\n");
  r = Qx({"annotate"});
  EXPECT_EQ(r.err, "Usage: annotate [ -aciIqt -d<flags> ] files...\nMissing/wrong number of arguments.\n");
}

TEST_P(AnnotateTest, TheSizeLimitAndItsZero) {
  Submit("//depot/a.txt", "0123456789\n");
  ASSERT_EQ(QxdMode({"-c", "set dm.annotate.maxsize=5"}).status, 0);
  QxResult r = Qx({"annotate", "-q", "//depot/a.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File size exceeds dm.annotate.maxsize (5 bytes).\n");
  ASSERT_EQ(QxdMode({"-c", "set dm.annotate.maxsize=0"}).status, 0);
  r = Qx({"annotate", "-q", "//depot/a.txt"});
  EXPECT_EQ(r.out, "1: 0123456789\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(AnnotateTest, BranchesAndIntegrationsCreditTheirSources) {
  Branched();
  Submit("//depot/main.txt", "base\nmain2\nmain3\n");    // change 5
  Submit("//depot/rel.txt", "base\nmain2\nmain3\nrel\n");  // change 6: merged
  Integ("//depot/rel.txt", 3, "//depot/main.txt", 2, 3, 0, 1);

  // By revision the branched lines are the branch's own.
  QxResult r = Qx({"annotate", "-q", "//depot/rel.txt"});
  EXPECT_EQ(r.out, "1: base\n1: main2\n3: main3\n2: rel\n");
  // Following the branch, they go back to the changes of the source; the
  // merged line stays with the merge.
  r = Qx({"annotate", "-q", "-i", "//depot/rel.txt"});
  EXPECT_EQ(r.out, "1: base\n2: main2\n6: main3\n4: rel\n");
  // Following every integration credits the merged line too; -i adds
  // nothing to -I.
  r = Qx({"annotate", "-q", "-I", "//depot/rel.txt"});
  EXPECT_EQ(r.out, "1: base\n2: main2\n5: main3\n4: rel\n");
  EXPECT_EQ(Qx({"annotate", "-q", "-I", "-i", "//depot/rel.txt"}).out, r.out);

  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"annotate", "-I", "//depot/rel.txt"}, tagged);
  EXPECT_NE(r.out.find("... upper 6\n... lower 5\n... data main3\n\n... depotFile0 //depot/main.txt\n"
                       "... upper0 5\n... lower0 5\n"),
            std::string::npos)
      << r.out;

  // A merge from a second file: one list and one credit more, and main's
  // history read once although two records lead to it.
  Submit("//depot/other.txt", "x\n");                         // change 7
  Submit("//depot/rel.txt", "base\nmain2\nmain3\nrel\nx\n");  // change 8
  Integ("//depot/rel.txt", 4, "//depot/other.txt", 0, 1, 0, 1);
  r = Qx({"annotate", "-q", "-I", "//depot/rel.txt"});
  EXPECT_EQ(r.out, "1: base\n2: main2\n5: main3\n4: rel\n7: x\n");
  r = Qx({"annotate", "-q", "-i", "//depot/rel.txt"});
  EXPECT_EQ(r.out, "1: base\n2: main2\n6: main3\n4: rel\n8: x\n");
}

// A source the user may not read lends the branch neither its changes nor
// its name: its lines are the branch's own.
TEST_P(AnnotateTest, ASourceTheUserMayNotReadIsNotCredited) {
  Branched();
  QxOptions admin;
  admin.input = "Protections:\n\tsuper user alice * //...\n\twrite user bob * //...\n"
                "\tread user bob * -//depot/main.txt\n";
  ASSERT_EQ(Qx({"protect", "-i"}, admin).status, 0);
  WholeDepotWorkspace("bobs", "bob");
  QxOptions bob = In("bobs");
  bob.user = "bob";
  for (const char* flag : {"-I", "-i"}) {
    QxResult r = Qx({"annotate", "-q", flag, "//depot/rel.txt"}, bob);
    EXPECT_EQ(r.out, "3: base\n3: main2\n4: rel\n") << flag << r.err;
    QxOptions tagged = bob;
    tagged.tagged = true;
    r = Qx({"annotate", flag, "//depot/rel.txt"}, tagged);
    EXPECT_EQ(r.out.find("main.txt"), std::string::npos) << flag << r.out;
    // Whoever may read it is credited as before.
    EXPECT_EQ(Qx({"annotate", "-q", flag, "//depot/rel.txt"}).out, "1: base\n2: main2\n4: rel\n")
        << flag;
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, AnnotateTest, ::testing::Values(LbrKindBinary, LbrKindRcs),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == LbrKindRcs ? std::string("Rcs") : std::string("Copies");
                         });

// A server that logs each RCS archive it parses, each walk of its deltas
// from its head and each revision it reads whole (qxd -v rcs=1 -v lbr=1).
class AnnotateParsesTest : public AnnotateTest {
 protected:
  AnnotateParsesTest() { serverOptions = {"-v", "rcs=1", "-v", "lbr=1"}; }
  // The lines the server logged since the last call that start so.
  int Logged(const std::string& start) {
    std::istringstream log(ReadFile("qxd.log"));
    std::string line;
    int all = 0;
    while (std::getline(log, line)) all += line.compare(0, start.size(), start) == 0;
    const int n = all - logged[start];
    logged[start] = all;
    return n;
  }
  int Parses(const std::string& archive) { return Logged("RcsParse: " + archive); }
  std::map<std::string, int> logged;
};

// One file of many revisions, one line appended and one edited in each,
// equal lines added and removed, a delete and a re-add among them, and a
// lazy copy of it: annotate parses its RCS archive once and walks its
// deltas once, whatever its flags, for the file itself and for the copy;
// it reads whole only the first revision of each list unless lines are
// compared other than byte for byte; and it says what it says of a twin
// kept in single copies.
TEST_P(AnnotateParsesTest, AFileOfManyRevisionsParsesItsArchiveOnce) {
  const int n = 40;
  std::string text;
  for (int k = 1; k <= n; ++k) {
    text += "line " + std::to_string(k) + "\n";
    if (k % 4 == 0) text.replace(text.find("line " + std::to_string(k / 2) + "\n"), 0, "was ");
    if (k % 5 == 0) text.replace(text.find("line " + std::to_string(k - 2) + "\n"), 0, "same\n");
    if (k % 5 == 2 && k > 5) text.erase(text.find("same\n"), 5);
    if (k % 6 == 0) text.insert(0, "same\n");
    // The twin's revisions are in the same changes.
    for (const char* file : {"//depot/many.txt", "//depot/twin.txt"}) {
      storage = file[8] == 'm' ? LbrKindRcs : LbrKindBinary;
      if (k == 20) Submit(file, nullptr);
      if (k == 20 && file[8] == 't') --changes;
      Submit(file, text.c_str());
      if (file[8] == 'm') --changes;
    }
  }
  // Each copy's one revision is its file's head, in one change.
  const int headChange = changes;
  for (const char* file : {"many", "twin"}) {
    const std::string source = std::string("//depot/") + file + ".txt";
    const std::string copy = std::string("//depot/") + file + "-copy.txt";
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev r;
      r.REdfile = copy.c_str();
      r.RErev = 1;
      r.REaction = DmtActAdd;
      r.REchange = headChange + 1;
      r.REdate = 1700000000 + r.REchange;
      r.REafile = source.c_str();
      r.REarev << "1." << headChange;
      r.REatype = file[0] == 'm' ? LbrKindRcs : LbrKindBinary;
      r.REsize = static_cast<long long>(text.size());
      MD5 md;
      md.Update(text.data(), static_cast<int>(text.size()));
      md.Final(r.REdigest);
      dm.SubmitRev(nullptr, nullptr, r, 0, &e);
    });
    changes = headChange + 1;
    Integ(copy.c_str(), 1, source.c_str(), 0, n + 1, 2, 3);
  }
  EXPECT_EQ(Parses("depot/many.txt"), 0);
  const std::string walks = "RcsWalk: depot/many.txt", reads = "LbrRcs Open: depot/many.txt ";
  Logged(walks);
  Logged(reads);
  // The revisions each reads whole, of the file and of its copy: the
  // first of each list, or with -dw each of the file's n not deleted.
  const struct {
    std::vector<std::string> flags;
    int wholeReads[2];
  } cases[] = {
      {{"-q"}, {1, 1}},       {{"-c"}, {1, 1}}, {{"-a"}, {1, 1}}, {{"-a", "-c"}, {1, 1}},
      {{"-dw", "-q"}, {n, 1}}, {{"-i"}, {1, 1}}, {{"-I"}, {1, 2}}, {{"-I", "-a"}, {1, 2}},
  };
  for (const auto& c : cases)
    for (int copy = 0; copy < 2; ++copy) {
      const std::vector<std::string>& flags = c.flags;
      const char* suffix = copy ? "-copy.txt" : ".txt";
      std::string shown;
      for (const std::string& f : flags) shown += f + " ";
      SCOPED_TRACE(shown + suffix);
      std::vector<std::string> args = {"annotate"};
      args.insert(args.end(), flags.begin(), flags.end());
      std::vector<std::string> twinArgs = args;
      args.push_back(std::string("//depot/many") + suffix);
      twinArgs.push_back(std::string("//depot/twin") + suffix);
      QxResult r = Qx(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Parses("depot/many.txt"), 1) << r.out;
      EXPECT_EQ(Logged(walks), 1);
      EXPECT_EQ(Logged(reads), c.wholeReads[copy]);
      QxResult twin = Qx(twinArgs);
      std::string expected = twin.out;
      for (size_t at; (at = expected.find("twin")) != std::string::npos;) expected.replace(at, 4, "many");
      EXPECT_EQ(r.out, expected);
      EXPECT_NE(r.out.find("line 40"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, AnnotateParsesTest, ::testing::Values(LbrKindRcs),
                         [](const ::testing::TestParamInfo<int>&) { return std::string("Rcs"); });

}  // namespace
