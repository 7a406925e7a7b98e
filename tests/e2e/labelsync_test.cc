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

namespace {

// Every label command over one, two and four files, into a label that
// exists and one that does not, before and after a spec depot is made:
// each line it prints stands in the label, and the label holds no more.
TEST_F(LabelSyncTest, ListsOfFilesWithAndWithoutASpecDepot) {
  const char* const all[] = {"//depot/b/f1.txt", "//depot/b/f2.txt", "//depot/c/f3.txt",
                             "//depot/c/f4.txt"};
  for (const char* f : all) Submit(f, "x\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  auto makeLabel = [&](const std::string& name) {
    QxOptions o;
    o.input = "Label: " + name + "\nOwner: alice\nView:\n\t//depot/...\n";
    QxResult r = Qx({"label", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
  };
  // What files lists at the label, as "file#rev" lines.
  auto inLabel = [&](const std::string& name) {
    QxResult r = Qx({"files", "//depot/...@" + name});
    std::string got;
    for (size_t at = 0; at < r.out.size();) {
      size_t nl = r.out.find('\n', at);
      const std::string line = r.out.substr(at, nl - at);
      got += line.substr(0, line.find(' ')) + "\n";
      at = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    return got;
  };

  struct Step {
    std::vector<std::string> command;  // before the label and the files
    bool makeFirst;                    // the label exists before the command
    const char* says;                  // each file's line ends so; null: refused
    bool holds;                        // the files are in the label after it
    const char* revision;              // appended to each file argument
  } steps[] = {
      {{"tag"}, false, " - added", true, ""},
      {{"tag"}, true, " - added", true, ""},
      {{"tag", "-d"}, false, " - deleted", false, ""},
      {{"labelsync"}, true, " - added", true, ""},
      {{"labelsync", "-a"}, true, " - added", true, "#1"},
      {{"labelsync", "-d"}, false, " - deleted", false, ""},
      {{"labelsync"}, false, nullptr, false, ""},
  };
  int made = 0;
  for (bool spec : {false, true}) {
    if (spec) {
      QxOptions form;
      form.input = "Depot: spec\nType: spec\nMap: spec/...\n";
      QxResult r = Qx({"depot", "-i"}, form);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    for (int n : {1, 2, 4}) {
      std::string label;
      for (const Step& s : steps) {
        std::vector<std::string> cmd = s.command;
        // A delete works on the label the step before it filled.
        if (s.makeFirst || s.says == nullptr || !label.size()) {
          label = "l" + std::to_string(++made);
          if (s.makeFirst) makeLabel(label);
        }
        cmd.insert(cmd.end(), {"-l", label});
        std::string lines, held;
        for (int i = 0; i < n; ++i) {
          cmd.push_back(std::string(all[i]) + s.revision);
          if (s.says) lines += std::string(all[i]) + "#1" + s.says + "\n";
          if (s.holds) held += std::string(all[i]) + "#1\n";
        }
        const std::string what = cmd[0] + (cmd[1][0] == '-' && cmd[1] != "-l" ? " " + cmd[1] : "") +
                                 " of " + std::to_string(n) + (spec ? " with" : " without") +
                                 " a spec depot, label " + (s.makeFirst ? "made" : "not made");
        QxResult r = Qx(cmd);
        if (s.says) {
          EXPECT_EQ(r.status, 0) << what << ": " << r.err;
          EXPECT_EQ(r.out, lines) << what;
          EXPECT_EQ(r.err, "") << what;
        } else {
          EXPECT_EQ(r.status, 1) << what;
          EXPECT_EQ(r.out, "") << what;
          EXPECT_NE(r.err, "") << what;
        }
        EXPECT_EQ(inLabel(label), held) << what;
        if (!s.says) {
          EXPECT_EQ(Qx({"labels", "-e", label}).out, "") << what;
        }
      }
    }
  }
  // The server writes on.
  QxResult r = Qx({"tag", "-l", "last", all[0], all[1]});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
