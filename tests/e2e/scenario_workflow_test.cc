// Three developers sharing one depot day to day: work handed over on a
// shelf, changes given up, work done offline found again, files moved, and
// an exclusive file that only one of them may have open at a time.

#include <sys/stat.h>

#include <string>

#include "tests/e2e/scenario.h"

namespace {

class WorkflowStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Workspaces({"alice", "bob", "carol"});
    WriteFile("alice-ws/a.txt", "one\n");
    WriteFile("alice-ws/b.txt", "config=1\n");
    Ok({"add", "a.txt", "b.txt"}, alice);
    Ok({"submit", "-d", "first files"}, alice);
  }
  bool Writable(const std::string& rel) const {
    struct stat st;
    return stat(Path(rel).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
  }
  // Work done by hand where the server cannot see it.
  void EditOffline(const std::string& rel, const std::string& text) {
    chmod(Path(rel).c_str(), 0644);
    WriteFile(rel, text);
  }
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
  QxOptions carol = At("carol", "carol-ws");
};

TEST_F(WorkflowStory, AShelfHandedToAnotherUserIsSubmittedFromTheirWorkspace) {
  Ok({"edit", "a.txt"}, alice);
  WriteFile("alice-ws/a.txt", "one\ntwo\n");
  QxOptions form = alice;
  form.input = "Change:\tnew\nDescription:\n\tfor bob to finish\nFiles:\n\t//depot/a.txt\n";
  std::string out = Ok({"shelve", "-i"}, form);
  EXPECT_TRUE(Has(out, "Change 2 files shelved.")) << out;
  // Alice gives her copy up: the shelf keeps the work.
  Ok({"revert", "a.txt"}, alice);
  EXPECT_EQ(ReadFile("alice-ws/a.txt"), "one\n");
  EXPECT_FALSE(Writable("alice-ws/a.txt"));
  EXPECT_EQ(Qx({"opened"}, alice).err, "File(s) not opened on this client.\n");

  Ok({"sync"}, bob);
  EXPECT_EQ(Ok({"unshelve", "-s", "2"}, bob), "//depot/a.txt#1 - unshelved, opened for edit\n");
  EXPECT_EQ(ReadFile("bob-ws/a.txt"), "one\ntwo\n");
  out = Ok({"opened"}, bob);
  EXPECT_EQ(out, "//depot/a.txt#1 - edit default change (text)\n");
  WriteFile("bob-ws/a.txt", "one\ntwo\nthree\n");
  out = Ok({"submit", "-d", "alice's work, finished"}, bob);
  EXPECT_TRUE(Has(out, "Change 3 submitted.")) << out;

  // The shelf stays until its owner drops it; the depot has bob's bytes.
  std::string shelf = Ok({"describe", "-S", "-s", "2"}, alice);
  EXPECT_TRUE(Has(shelf, "Shelved files ...\n\n//depot/a.txt#1 edit\n")) << shelf;
  Ok({"shelve", "-d", "-c", "2"}, alice);
  EXPECT_EQ(Ok({"unshelve", "-s", "2"}, carol), "");
  EXPECT_EQ(Qx({"opened"}, carol).err, "File(s) not opened on this client.\n");
  // The sync checks what arrives against the digest recorded for bob's
  // revision: the bytes he sent, not the shelf's.
  Ok({"sync"}, alice);
  EXPECT_EQ(ReadFile("alice-ws/a.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(Ok({"print", "-q", "//depot/a.txt"}, carol), "one\ntwo\nthree\n");
}

TEST_F(WorkflowStory, RevertPutsEditedAddedAndDeletedFilesBack) {
  Ok({"sync"}, bob);
  Ok({"edit", "b.txt"}, bob);
  WriteFile("bob-ws/b.txt", "config=mistake\n");
  Ok({"delete", "a.txt"}, bob);
  EXPECT_FALSE(Exists("bob-ws/a.txt"));
  WriteFile("bob-ws/new.txt", "never mind\n");
  Ok({"add", "new.txt"}, bob);

  std::string out = Ok({"revert", "//..."}, bob);
  EXPECT_TRUE(Has(out, "//depot/a.txt#1 - was delete, reverted")) << out;
  EXPECT_TRUE(Has(out, "//depot/b.txt#1 - was edit, reverted")) << out;
  EXPECT_TRUE(Has(out, "//depot/new.txt#none - was add, abandoned")) << out;
  EXPECT_EQ(ReadFile("bob-ws/a.txt"), "one\n");
  EXPECT_EQ(ReadFile("bob-ws/b.txt"), "config=1\n");
  EXPECT_FALSE(Writable("bob-ws/b.txt"));
  // A file that was only added is no longer opened, and stays.
  EXPECT_EQ(ReadFile("bob-ws/new.txt"), "never mind\n");
  EXPECT_EQ(Qx({"opened"}, bob).err, "File(s) not opened on this client.\n");
  EXPECT_EQ(Ok({"files", "//depot/..."}, alice),
            "//depot/a.txt#1 - add change 1 (text)\n//depot/b.txt#1 - add change 1 (text)\n");
}

TEST_F(WorkflowStory, OfflineWorkIsFoundOpenedAndSubmitted) {
  Ok({"sync"}, carol);
  // On a train: carol edits, adds and deletes without telling the server.
  EditOffline("carol-ws/b.txt", "config=offline\n");
  ASSERT_EQ(unlink(Path("carol-ws/a.txt").c_str()), 0);
  WriteFile("carol-ws/docs/notes.txt", "written offline\n");
  WriteFile("carol-ws/untouched/keep.txt", "x\n");

  // A preview opens nothing.
  std::string preview = Ok({"reconcile", "-n", "//carol-ws/b.txt", "//carol-ws/a.txt",
                            "//carol-ws/docs/..."},
                           carol);
  EXPECT_EQ(preview,
            "//depot/b.txt#1 - opened for edit\n"
            "//depot/a.txt#1 - opened for delete\n"
            "//depot/docs/notes.txt#1 - opened for add\n");
  EXPECT_EQ(Qx({"opened"}, carol).err, "File(s) not opened on this client.\n");

  std::string out = Ok({"reconcile", "//carol-ws/b.txt", "//carol-ws/a.txt", "//carol-ws/docs/..."},
                       carol);
  EXPECT_EQ(out, preview);
  EXPECT_EQ(Ok({"opened"}, carol),
            "//depot/a.txt#1 - delete default change (text)\n"
            "//depot/b.txt#1 - edit default change (text)\n"
            "//depot/docs/notes.txt#1 - add default change (text)\n");
  out = Ok({"submit", "-d", "offline work"}, carol);
  EXPECT_TRUE(Has(out, "Change 2 submitted.")) << out;

  // Another workspace sees carol's work as she left it on disk.
  Ok({"sync"}, bob);
  EXPECT_FALSE(Exists("bob-ws/a.txt"));
  EXPECT_EQ(ReadFile("bob-ws/b.txt"), "config=offline\n");
  EXPECT_EQ(ReadFile("bob-ws/docs/notes.txt"), "written offline\n");
  EXPECT_FALSE(Exists("bob-ws/untouched/keep.txt"));
  // Nothing is left to reconcile for what was submitted.
  QxResult again = Qx({"reconcile", "-n", "//carol-ws/b.txt", "//carol-ws/docs/..."}, carol);
  EXPECT_EQ(again.out, "") << again.err;
  EXPECT_EQ(again.err,
            "//carol-ws/b.txt - no file(s) to reconcile.\n"
            "//carol-ws/docs/... - no file(s) to reconcile.\n");
}

TEST_F(WorkflowStory, AMovedFileKeepsItsHistoryAndMovesInOtherWorkspaces) {
  Ok({"sync"}, bob);
  Ok({"edit", "a.txt"}, alice);
  std::string out = Ok({"move", "a.txt", "docs/guide.txt"}, alice);
  EXPECT_EQ(out, "//depot/docs/guide.txt#1 - moved from //depot/a.txt#1\n");
  EXPECT_FALSE(Exists("alice-ws/a.txt"));
  EXPECT_EQ(ReadFile("alice-ws/docs/guide.txt"), "one\n");
  WriteFile("alice-ws/docs/guide.txt", "one\nmoved and edited\n");
  out = Ok({"submit", "-d", "a.txt becomes the guide"}, alice);
  EXPECT_TRUE(Has(out, "Change 2 submitted.")) << out;
  // And once more by its other name.
  Ok({"edit", "b.txt"}, alice);
  Ok({"rename", "b.txt", "conf/b.conf"}, alice);
  Ok({"submit", "-d", "config moves"}, alice);

  std::string log = Ok({"filelog", "//depot/docs/guide.txt"}, bob);
  EXPECT_TRUE(Has(log, "//depot/docs/guide.txt\n... #1 change 2 move/add on ")) << log;
  EXPECT_TRUE(Has(log, "'a.txt becomes the guide '\n... ... moved from //depot/a.txt#1\n")) << log;
  log = Ok({"filelog", "//depot/a.txt"}, bob);
  EXPECT_TRUE(Has(log, "... #2 change 2 move/delete on ")) << log;
  EXPECT_TRUE(Has(log, "... ... moved into //depot/docs/guide.txt#1\n")) << log;

  Ok({"sync"}, bob);
  EXPECT_FALSE(Exists("bob-ws/a.txt"));
  EXPECT_FALSE(Exists("bob-ws/b.txt"));
  EXPECT_EQ(ReadFile("bob-ws/docs/guide.txt"), "one\nmoved and edited\n");
  EXPECT_EQ(ReadFile("bob-ws/conf/b.conf"), "config=1\n");
  EXPECT_EQ(Ok({"have"}, bob),
            "//depot/conf/b.conf#1 - " + Path("bob-ws/conf/b.conf") + "\n" +
                "//depot/docs/guide.txt#1 - " + Path("bob-ws/docs/guide.txt") + "\n");
}

TEST_F(WorkflowStory, AnExclusiveFileIsOpenToOneUserAtATime) {
  WriteFile("alice-ws/model.bin", std::string("\x01\x02model", 7));
  Ok({"add", "-t", "binary+l", "model.bin"}, alice);
  Ok({"submit", "-d", "the model"}, alice);
  Ok({"sync"}, bob);
  Ok({"sync"}, carol);

  Ok({"edit", "model.bin"}, bob);
  EXPECT_EQ(Ok({"edit", "model.bin"}, carol),
            "//depot/model.bin - can't edit exclusive file already opened\n"
            "//depot/model.bin - also opened by bob@bob-ws\n");
  EXPECT_EQ(Qx({"opened"}, carol).err, "File(s) not opened on this client.\n");
  EXPECT_EQ(Ok({"opened", "-a"}, carol),
            "//depot/model.bin#1 - edit default change (binary+l) by bob@bob-ws *exclusive*\n");

  WriteFile("bob-ws/model.bin", std::string("\x01\x02model v2", 10));
  Ok({"submit", "-d", "model v2"}, bob);
  // Released by bob's submit: carol may take it now, on the new revision.
  Ok({"sync"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/model.bin"), std::string("\x01\x02model v2", 10));
  EXPECT_EQ(Ok({"edit", "model.bin"}, carol), "//depot/model.bin#2 - opened for edit\n");
  EXPECT_EQ(Ok({"edit", "model.bin"}, bob),
            "//depot/model.bin - can't edit exclusive file already opened\n"
            "//depot/model.bin - also opened by carol@carol-ws\n");
}

}  // namespace
