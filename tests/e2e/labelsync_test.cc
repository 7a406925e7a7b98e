// tag and labelsync against a running qxd, as a user runs them: labels made
// from the depot's revisions or a workspace's have list, then used to sync
// another workspace.

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class LabelSyncTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    WholeDepotWorkspace("ws2", "alice");
  }
  QxOptions In(const char* client) {
    QxOptions o;
    o.client = o.dir = client;
    return o;
  }
};

TEST_F(LabelSyncTest, TaggedBytesComeBackInANewWorkspace) {
  Submit("//depot/a.txt", "one\n");
  Submit("//depot/b.txt", "bee\n");
  Submit("//depot/a.txt", "two\n");

  QxResult r = Qx({"tag", "-l", "v1", "//depot/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#2 - added\n//depot/b.txt#1 - added\n");
  // The label was made with the default form.
  EXPECT_NE(Qx({"labels"}).out.find("Label v1 "), std::string::npos);

  // Later revisions do not move the label.
  Submit("//depot/a.txt", "three\n");
  r = Qx({"sync", "//...@v1"}, In("ws2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/a.txt"), "two\n");
  EXPECT_EQ(ReadFile("ws2/b.txt"), "bee\n");

  r = Qx({"tag", "-l", "v1", "//depot/b.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "//depot/b.txt - label in sync.\n");
  r = Qx({"tag", "-d", "-l", "v1", "//depot/b.txt"});
  EXPECT_EQ(r.out, "//depot/b.txt#1 - deleted\n");
  EXPECT_EQ(Qx({"files", "//...@v1"}).out, "//depot/a.txt#2 - edit change 3 (text)\n");

  // A new label through tag, tagged: the rows alone, nothing of the form.
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"tag", "-l", "v2", "//depot/b.txt"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "... depotFile //depot/b.txt\n... rev 1\n... action added\n\n");
}

TEST_F(LabelSyncTest, LabelsyncFollowsTheHaveList) {
  Submit("//depot/a.txt", "one\n");
  Submit("//depot/b.txt", "bee\n");
  Submit("//depot/a.txt", "two\n");
  ASSERT_EQ(Qx({"sync", "//depot/a.txt#1", "//depot/b.txt"}).status, 0);
  {
    QxOptions o;
    o.input = "Label: rel\nOwner: alice\nView:\n\t//depot/...\n";
    ASSERT_EQ(Qx({"label", "-i"}, o).status, 0);
  }

  // A preview writes nothing.
  QxResult r = Qx({"labelsync", "-n", "-l", "rel"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - added\n//depot/b.txt#1 - added\n");
  EXPECT_EQ(Qx({"files", "//...@rel"}).err, "//...@rel - file(s) not in label.\n");

  r = Qx({"labelsync", "-l", "rel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#1 - added\n//depot/b.txt#1 - added\n");
  r = Qx({"labelsync", "-l", "rel"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Label in sync.\n");
  EXPECT_EQ(Qx({"labelsync", "-q", "-l", "rel"}).err, "");

  // The label comes to equal the have list: b's removal deletes it.
  ASSERT_EQ(Qx({"sync", "//depot/a.txt", "//depot/b.txt#none"}).status, 0);
  r = Qx({"labelsync", "-l", "rel"});
  EXPECT_EQ(r.out, "//depot/a.txt#2 - updated\n//depot/b.txt#1 - deleted\n");
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"labelsync", "-l", "rel", "//depot/b.txt#1"}, tagged);
  EXPECT_EQ(r.out, "... depotFile //depot/b.txt\n... rev 1\n... action added\n\n");
  // Quiet says nothing in either form, and still does the work.
  for (bool tags : {false, true}) {
    QxOptions o;
    o.tagged = tags;
    r = Qx({"labelsync", "-q", "-l", "rel", tags ? "//depot/a.txt#1" : "//depot/a.txt#2"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << tags;
    EXPECT_EQ(r.err, "") << tags;
    EXPECT_EQ(Qx({"files", "//depot/a.txt@rel"}).out,
              tags ? "//depot/a.txt#1 - add change 1 (text)\n"
                   : "//depot/a.txt#2 - edit change 3 (text)\n");
  }

  struct Case {
    std::vector<std::string> command;
    std::string err;
  } refused[] = {
      {{"labelsync", "-a", "-d", "-l", "rel"},
       "Can't add (-a) and delete (-d) at the same time.\n"},
      {{"labelsync", "//depot/..."}, "Usage: labelsync [-a -d -n -q] -l label [files...]\n"},
      {{"tag", "-l", "rel"}, "Usage: tag [-d -n] -l label files...\nMissing/wrong number of arguments.\n"},
  };
  for (const Case& c : refused) {
    r = Qx(c.command);
    EXPECT_EQ(r.status, 1) << c.command[0];
    EXPECT_EQ(r.err, c.err) << c.command[0];
  }
  {
    QxOptions o;
    o.input = "Label: rel\nOwner: alice\nOptions: locked\nView:\n\t//depot/...\n";
    ASSERT_EQ(Qx({"label", "-i"}, o).status, 0);
  }
  EXPECT_EQ(Qx({"labelsync", "-l", "rel"}).err,
            "Can't modify locked label 'rel'.\nUse 'label' to change label options.\n");
  // A tag refused before it wrote a row leaves the server writing.
  r = Qx({"tag", "-l", "rel", "//depot/a.txt"});
  EXPECT_EQ(r.err, "Can't modify locked label 'rel'.\nUse 'label' to change label options.\n");
  r = Qx({"tag", "-l", "v3", "//depot/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#2 - added\n");
}

}  // namespace
