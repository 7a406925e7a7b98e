// A team's release bookkeeping: labels that pin what shipped, jobs that
// submits fix and close, and a site check run before every submit that
// turns work away until it is approved.

#include <sys/stat.h>

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class JobsStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Workspaces({"alice", "bob"});
    WriteFile("alice-ws/app.c", "v1\n");
    WriteFile("alice-ws/readme", "first\n");
    Ok({"add", "app.c", "readme"}, alice);
    Ok({"submit", "-d", "first cut"}, alice);
  }
  // A line of a listing with its date taken out: the dates are today's.
  static std::string Undated(std::string text) {
    for (size_t at = text.find(" on "); at != std::string::npos; at = text.find(" on ", at + 1))
      if (at + 14 <= text.size() && text[at + 8] == '/' && text[at + 11] == '/')
        text.erase(at, 14);
    return text;
  }

  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
};

TEST_F(JobsStory, LabelsPinWhatShippedAndANewWorkspaceGetsItsBytes) {
  Ok({"label", "-i"}, At("alice", "alice-ws",
                         "Label:\trel1\nOwner:\talice\nDescription:\n\tfirst release\n"
                         "Options:\tunlocked\nView:\n\t//depot/...\n"));
  EXPECT_EQ(Ok({"labelsync", "-l", "rel1"}, alice),
            "//depot/app.c#1 - added\n//depot/readme#1 - added\n");

  Ok({"edit", "app.c"}, alice);
  WriteFile("alice-ws/app.c", "v2\n");
  Ok({"submit", "-d", "second cut"}, alice);
  // The next release is tagged from named revisions, not from a workspace.
  EXPECT_EQ(Ok({"tag", "-l", "rel2", "//depot/app.c#2", "//depot/readme"}, bob),
            "//depot/app.c#2 - added\n//depot/readme#1 - added\n");
  std::string labels = Ok({"labels"}, bob);
  EXPECT_TRUE(Has(labels, "Label rel1 ")) << labels;
  EXPECT_TRUE(Has(labels, "Label rel2 ")) << labels;

  Workspaces({"carol"});
  QxOptions carol = At("carol", "carol-ws");
  Ok({"sync", "//...@rel1"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/app.c"), "v1\n");
  EXPECT_EQ(ReadFile("carol-ws/readme"), "first\n");
  Ok({"sync", "//...@rel2"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/app.c"), "v2\n");

  // The readme is taken out of the first release: syncing to it now
  // removes the file, and the label's listing says so.
  EXPECT_EQ(Ok({"labelsync", "-d", "-l", "rel1", "//depot/readme"}, alice),
            "//depot/readme#1 - deleted\n");
  Ok({"sync", "//...@rel1"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/app.c"), "v1\n");
  EXPECT_FALSE(Exists("carol-ws/readme"));
  EXPECT_EQ(Ok({"files", "//...@rel1"}, carol), "//depot/app.c#1 - add change 1 (text)\n");

  // Once locked, its owner's label is no one's to change.
  Ok({"label", "-i"}, At("alice", "alice-ws",
                         "Label:\trel1\nOwner:\talice\nDescription:\n\tfirst release\n"
                         "Options:\tlocked\nView:\n\t//depot/...\n"));
  EXPECT_EQ(Refused({"tag", "-l", "rel1", "//depot/readme"}, bob),
            "Can't modify label 'rel1' owned by 'alice'.\n");
  EXPECT_EQ(Refused({"labelsync", "-a", "-l", "rel1", "//depot/readme"}, alice),
            "Can't modify locked label 'rel1'.\nUse 'label' to change label options.\n");
  EXPECT_EQ(Ok({"files", "//...@rel1"}, carol), "//depot/app.c#1 - add change 1 (text)\n");
}

TEST_F(JobsStory, AJobFixedByASubmitClosesAndTheHistoryShowsIt) {
  EXPECT_EQ(Ok({"job", "-i"}, At("bob", "bob-ws",
                                 "Job:\tnew\nStatus:\topen\nUser:\tbob\n"
                                 "Description:\n\tcrash on start\n")),
            "Job job000001 saved.\n");
  Ok({"job", "-i"}, At("bob", "bob-ws",
                       "Job:\tnew\nStatus:\topen\nUser:\tbob\nDescription:\n\tslow start\n"));

  Ok({"sync"}, bob);
  Ok({"edit", "app.c"}, bob);
  WriteFile("bob-ws/app.c", "v1 fixed\n");
  EXPECT_EQ(Ok({"change", "-i"}, At("bob", "bob-ws",
                                    "Change:\tnew\nDescription:\n\tfix the crash\n"
                                    "Jobs:\n\tjob000001\nFiles:\n\t//depot/app.c\n")),
            "Change 2 created with 1 open file(s) fixing 1 job(s).\n");
  EXPECT_EQ(Undated(Ok({"fixes", "-j", "job000001"}, bob)),
            "job000001 fixed by change 2 by bob@bob-ws (closed)\n");
  // Pending, the fix leaves the job open.
  EXPECT_TRUE(Has(Ok({"jobs", "-e", "status=open"}, bob), "job000001 ")) << "still open";

  std::string out = Ok({"submit", "-c", "2"}, bob);
  EXPECT_TRUE(Has(out, "Change 2 submitted.")) << out;

  EXPECT_EQ(Undated(Ok({"jobs"}, alice)),
            "job000001 by bob *closed* 'crash on start '\n"
            "job000002 by bob *open* 'slow start '\n");
  EXPECT_EQ(Undated(Ok({"jobs", "-e", "status=open"}, alice)),
            "job000002 by bob *open* 'slow start '\n");
  EXPECT_EQ(Undated(Ok({"fixes", "-j", "job000001"}, alice)),
            "job000001 fixed by change 2 by bob@bob-ws (closed)\n");
  std::string described = Undated(Ok({"describe", "-s", "2"}, alice));
  EXPECT_TRUE(Has(described, "Jobs fixed ...\n\njob000001 by bob *closed*\n\n\tcrash on start\n"))
      << described;
  EXPECT_TRUE(Has(described, "Affected files ...\n\n")) << described;
  EXPECT_TRUE(Has(described, "//depot/app.c#2 edit\n")) << described;
  EXPECT_EQ(Undated(Ok({"jobs", "//depot/app.c"}, alice)),
            "job000001 by bob *closed* 'crash on start '\n");

  // A fix recorded after the submit can name the status it leaves.
  Ok({"fix", "-s", "suspended", "-c", "2", "job000002"}, alice);
  EXPECT_EQ(Undated(Ok({"jobs", "-e", "job=job000002"}, alice)),
            "job000002 by bob *suspended* 'slow start '\n");
}

TEST_F(JobsStory, AChangeSubmitTriggerRefusesUntilTheChangeIsApproved) {
  // The site's check: a change goes in only once an approval file for it
  // exists; it says why it refuses.
  WriteFile("approve.sh",
            "#!/bin/sh\n"
            "[ -f \"$1/approved.$2\" ] && exit 0\n"
            "echo \"change $2 by $3 is not approved yet\"\n"
            "exit 1\n");
  ASSERT_EQ(chmod(Path("approve.sh").c_str(), 0755), 0);
  Ok({"triggers", "-i"}, At("alice", "alice-ws",
                            "Triggers:\n\tapproval change-submit //depot/main/... \"" +
                                Path("approve.sh") + " " + scratch +
                                " %change% %user%\"\n"));

  Ok({"sync"}, bob);
  WriteFile("bob-ws/main/feature.c", "new feature\n");
  Ok({"add", "main/feature.c"}, bob);
  QxResult r = Qx({"submit", "-d", "the feature"}, bob);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(r.err,
            "Submit validation failed -- fix problems then use 'qx submit -c 2'.\n"
            "'approval' validation failed: change 2 by bob is not approved yet\n")
      << r.out;
  EXPECT_EQ(Qx({"files", "//depot/main/..."}, alice).err, "//depot/main/... - no such file(s).\n");
  EXPECT_TRUE(Has(Ok({"opened"}, bob), "//depot/main/feature.c#1 - add change 2 (text)")) << "";

  // Files the trigger does not cover are not held up by it.
  Ok({"edit", "readme"}, bob);
  WriteFile("bob-ws/readme", "second\n");
  std::string out = Ok({"submit", "-d", "docs", "//depot/readme"}, bob);
  EXPECT_TRUE(Has(out, "Change 3 submitted.")) << out;

  WriteFile("approved.2", "ok\n");
  // Change 3 went in meanwhile, so 2 takes the next number as it lands.
  out = Ok({"submit", "-c", "2"}, bob);
  EXPECT_TRUE(Has(out, "Change 2 renamed change 4 and submitted.")) << out;
  EXPECT_EQ(Ok({"files", "//depot/main/..."}, alice),
            "//depot/main/feature.c#1 - add change 4 (text)\n");
  Client("carol-ws", "carol", "//depot/main/... //carol-ws/...");
  Ok({"sync"}, At("carol", "carol-ws"));
  EXPECT_EQ(ReadFile("carol-ws/feature.c"), "new feature\n");
}

}  // namespace
