#include "server/dm/dmspecchange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmspecdriver.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

using Strings = std::vector<std::string>;

// Records the archives and form-commit triggers a change command makes.
class RecordingIo : public DmSpecIo {
 public:
  // Claims that commit triggers alone exist, so the trigger log holds nothing from other stages of
  // a form's life.
  int HasFormTrigger(int type, const StrPtr&, Error*) override { return type == kTriggerFormCommit; }
  void RunFormTrigger(int type, const StrPtr& kind, const StrPtr& name, const StrPtr* action,
                      StrBuf& form, Error*) override {
    if (type != kTriggerFormCommit) return;
    // A missing action is logged as empty parentheses, since a null pointer cannot be appended to
    // a string.
    log.push_back(std::string("commit ") + kind.Text() + " " + name.Text() + " (" +
                  (action ? action->Text() : "") + ")");
    // Grows once per commit, not once per log entry, so forms[0] belongs to the first "commit"
    // line in the log.
    forms.push_back(form.Text());
  }
  int SendsSpec() override { return 0; }
  StrDict* TaggedOutput() override { return nullptr; }
  void Output(const StrPtr*, const StrPtr&, Error*) override {}
  void Edit(const StrPtr&, const StrPtr&, const StrPtr*, Error*) override {}
  void Retry(const StrPtr&, const StrPtr&, Error*) override {}
  void RunFixTriggers(int change, const StrPtr& removed, const StrPtr& added, Error*) override {
    // Both lists are logged exactly as received, including the space that follows each job name.
    // The expected strings depend on those spaces.
    log.push_back("fix " + std::to_string(change) + " -" + removed.Text() + " +" + added.Text());
  }
  void Archive(const StrPtr& kind, const StrPtr& name, const StrPtr*, Error*) override {
    log.push_back(std::string("archive ") + kind.Text() + " " + name.Text());
  }
  Strings log;
  Strings forms;
};

class ChangeSpec : public SpecTest {
 protected:
  void SetUp() override {
    DmvInstallTypes();
    SpecTest::SetUp();
    caller.Client().DOname = "ws";
    caller.Client().DOtype = 'c';
    Error e;
    // Built after the base set-up because it needs the context held in dm.
    env.reset(new DmCommandEnv(dm.get(), &server, &e));
    ASSERT_FALSE(e.Test()) << Messages(e);
    // The users need stored rows because a change form naming an unknown user is refused, as the
    // "nobody" case further down shows.
    for (const char* u : {"bob", "ann"}) {
      DmrUser user;
      user.USuser = u;
      PutRow(dm->Tables(), kDmtTabUser, user);
    }
  }
  void TearDown() override {
    // The environment was given a raw pointer to the context, so it goes first, before the base
    // class takes its own objects down.
    env.reset();
    SpecTest::TearDown();
  }

  // The manager reads the caller through a pointer, so a test that switches user does so before
  // asking for the next manager.
  std::unique_ptr<ChangeMgr> Mgr(ChangeArgs a = ChangeArgs()) {
    Error e;
    std::unique_ptr<ChangeMgr> m(new ChangeMgr(dm.get(), env.get(), &caller, &text, a, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }

  // Writes the row directly, with no check that the client, user or change exists. Change 0 means
  // the default change, and client and user can be set to make files the caller does not own.
  void Open(const char* file, int change, const char* client = "ws", const char* user = "bob") {
    DmrWorking w;
    w.WOcfile = (std::string("//") + client + "/" + file).c_str();
    w.WOdfile = (std::string("//depot/") + file).c_str();
    w.WOclient = client;
    w.WOuser = user;
    w.WOchange = change;
    w.WOaction = DmtActEdit;
    Error e;
    dm->PutWorking(w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void Job(const char* name, const char* status = "open") {
    Error e;
    JobMgr jobs(dm.get(), &caller, nullptr, &e);
    std::string form = std::string("Job: ") + name + "\nStatus: " + status +
                       "\nUser: bob\nDescription:\n\tjob " + name + "\n";
    // Saving a job reports 1 here, whereas saving a change through Submit reports 0.
    int ret = 0;
    std::string msgs = Submit(jobs, form, &ret);
    ASSERT_EQ(ret, 1) << msgs;
  }
  // Opened files as "depot path@change".
  Strings Opened() {
    Strings out;
    // Rows arrive in table order, which is by depot path and not by order of opening, so expected
    // lists must be sorted that way.
    for (const DmrWorking& w : AllRows<DmrWorking>(dm->Tables(), kDmtTabWorking))
      out.push_back(std::string(w.WOdfile.Text()) + "@" + std::to_string(w.WOchange));
    return out;
  }
  Strings Fixes() {
    Strings out;
    for (const DmrFix& f : AllRows<DmrFix>(dm->Tables(), kDmtTabFix))
      out.push_back(std::string(f.FXjob.Text()) + "@" + std::to_string(f.FXchange) + "/" +
                    f.FXstatus.Text());
    return out;
  }
  std::string JobStatus(const char* job) {
    // Attribute 102 is where the Status line of the job form ends up. A job without such a row
    // gives "", which fails the comparison instead of crashing.
    for (const DmrBodText& r : AllRows<DmrBodText>(dm->Tables(), kDmtTabBodtext))
      if (r.BTkey == StrRef(job) && r.BTattr == 102) return r.BTtext.Text();
    return "";
  }
  // Makes a change from a new form with the given Jobs and Files lines.
  std::string Create(const std::string& jobs, const std::string& files, int* ret = nullptr) {
    auto m = Mgr();
    return Submit(*m,
                  "Change: new\nClient: ws\nUser: bob\nStatus: new\nDescription:\n\tWork.\n" +
                      jobs + files,
                  ret);
  }

  DmServer server;
  std::unique_ptr<DmCommandEnv> env;
};

TEST_F(ChangeSpec, ANewFormShowsNewAndTheDefaultChangesFiles) {
  // Opened in reverse, so the sorted Files section checked below cannot come from the order of
  // opening.
  Open("b.c", 0);
  Open("a.c", 0);
  Open("other.c", 0, "ws", "ann");  // another user's, on the same client
  Open("c.c", 4);
  auto m = Mgr();
  Error e;
  // An empty name asks for the form of a change that does not exist yet.
  std::string form = FormOf(*m, "", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(form.find("Change:\tnew\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Status:\tnew\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Client:\tws\n"), std::string::npos) << form;
  EXPECT_NE(form.find("User:\tbob\n"), std::string::npos) << form;
  EXPECT_NE(form.find("\t<enter description here>\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Files:\n\t//depot/a.c\t# edit\n\t//depot/b.c\t# edit\n"),
            std::string::npos)
      << form;
  EXPECT_EQ(form.find("\nDate:"), std::string::npos) << form;
  EXPECT_EQ(form.find("\nType:"), std::string::npos) << form;
  EXPECT_EQ(form.find("other.c"), std::string::npos) << form;

  auto again = Mgr();
  // Searching backwards from position 0 is a test for a prefix. The form goes back unedited, and
  // its placeholder text counts as no description at all.
  EXPECT_EQ(Submit(*again, form).rfind("Change description missing.  You must enter one.\n", 0), 0u);
}

TEST_F(ChangeSpec, SavingANewChangeNumbersItMovesItsFilesAndFixesItsJobs) {
  Open("a.c", 0);
  Open("b.c", 0);
  Job("job000001");
  Job("job000002");
  // Starts at -1 so that the 0 checked below must have been written by the save.
  int ret = -1;
  std::string msgs = Create("Jobs:\n\tjob000001\n\tjob000002\n", "Files:\n\t//depot/a.c\n", &ret);
  EXPECT_EQ(msgs, "Change 1 created with 1 open file(s) fixing 2 job(s).\n");
  EXPECT_EQ(ret, 0);
  // b.c was not listed in the form, so it stays behind in the default change.
  EXPECT_EQ(Opened(), (Strings{"//depot/a.c@1", "//depot/b.c@0"}));
  // The form gave no fix status, and the fix is stored as "closed", the status the job is to take
  // later.
  EXPECT_EQ(Fixes(), (Strings{"job000001@1/closed", "job000002@1/closed"}));
  // A fix on a pending change leaves the job's status.
  EXPECT_EQ(JobStatus("job000001"), "open");

  std::vector<DmrChange> changes = AllRows<DmrChange>(dm->Tables(), kDmtTabChange);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].CHclient, StrRef("ws"));
  EXPECT_EQ(changes[0].CHdesc, StrRef("Work.\n"));

  // Without files or jobs the optional parts of the message go.
  EXPECT_EQ(Create("", ""), "Change 2 created.\n");
}

TEST_F(ChangeSpec, TheDriverArchivesAndCommitsTheJobsAChangeFormFixed) {
  Job("job000001");
  Job("job000002");
  // The driver keeps a pointer to this object, so it is declared first and destroyed last.
  RecordingIo io;
  DmSpecDriver driver(&io);
  auto m = Mgr();
  Error e;
  const std::string form =
      "Change: new\nClient: ws\nUser: bob\nStatus: new\nDescription:\n\tWork.\n"
      "Jobs:\n\tjob000001\n\tjob000002\n";
  EXPECT_EQ(driver.Change(*m, StrRef(form.c_str()), StrRef("dm-UpdateChange"), 0, 0, &e), 1);
  EXPECT_EQ(Messages(e), "Change 1 created fixing 2 job(s).\n");
  // The fix triggers see the new change's jobs before it has a number;
  // the change form itself is neither archived nor committed.
  EXPECT_EQ(io.log, (Strings{"fix 0 - +job000001 job000002 ", "archive job job000001", "commit job job000001 (pending change 1 added)",
                             "archive job job000002",
                             "commit job job000002 (pending change 1 added)"}));
  ASSERT_EQ(io.forms.size(), 2u);
  EXPECT_NE(io.forms[0].find("Job:\tjob000001"), std::string::npos) << io.forms[0];

  // An edit that drops one fix names only that job.
  io.log.clear();
  Error again;
  const std::string edit =
      "Change: 1\nClient: ws\nUser: bob\nStatus: pending\nDescription:\n\tWork.\n"
      "Jobs:\n\tjob000001\n";
  // The temporary manager lives until the full call has finished, which is as long as the driver
  // needs it.
  EXPECT_EQ(driver.Change(*Mgr(), StrRef(edit.c_str()), StrRef("dm-UpdateChange"), 0, 0, &again),
            1)
      << Messages(again);
  ASSERT_FALSE(io.log.empty());
  // The two spaces before the plus are the one ending the removed list and the one the recorder
  // adds. job000001 is on both the old and new form, so it appears in neither list.
  EXPECT_EQ(io.log[0], "fix 1 -job000002  +");
}

TEST_F(ChangeSpec, FilesNotOpenedAndUnknownJobsAreRefusedBeforeAnyWrite) {
  Open("a.c", 0);
  // Same user but another client: having the file open elsewhere does not make it available to
  // this change.
  Open("theirs.c", 0, "elsewhere", "bob");
  Job("job000001");
  struct Case {
    const char* jobs;
    const char* files;
    const char* messages;
  } cases[] = {
      {"", "Files:\n\t//depot/nothere.c\n",
       "Can't include file(s) not already opened.\nOpen new files with qx add, qx edit, etc.\n"},
      {"", "Files:\n\t//depot/theirs.c\n",
       "Can't include file(s) not already opened.\nOpen new files with qx add, qx edit, etc.\n"},
      {"Jobs:\n\tjob000009\n", "", "Job 'job000009' doesn't exist.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Create(c.jobs, c.files), c.messages) << c.files;
  // Looking at the tables after all the refusals shows that no half-made change or fix was written
  // on the way.
  EXPECT_TRUE(AllRows<DmrChange>(dm->Tables(), kDmtTabChange).empty());
  EXPECT_TRUE(Fixes().empty());
}

TEST_F(ChangeSpec, AFormsFilesAreFoundAmongTheCallersOwnDefaultChangeInAnyOrder) {
  for (const char* f : {"a.c", "b.c", "c.c", "d.c"}) Open(f, 0);
  Open("anns.c", 0, "ws", "ann");
  Open("held.c", 7);
  // The cases build on each other: a.c and d.c belong to change 1 after the first, so the later
  // rows expect them there. The first message counts the form's lines, 3 with the repeated one,
  // while two files move.
  struct Case {
    const char* files;
    const char* messages;
    Strings opened;
  } cases[] = {
      // Out of depot order, and a line given twice, which names its file once.
      {"Files:\n\t//depot/d.c\n\t//depot/a.c\n\t//depot/d.c\n",
       "Change 1 created with 3 open file(s).\n",
       {"//depot/a.c@1", "//depot/anns.c@0", "//depot/b.c@0", "//depot/c.c@0", "//depot/d.c@1",
        "//depot/held.c@7"}},
      // Another user's file of the same client, and one in another change.
      {"Files:\n\t//depot/b.c\n\t//depot/anns.c\n",
       "Can't include file(s) not already opened.\nOpen new files with qx add, qx edit, etc.\n",
       {"//depot/a.c@1", "//depot/anns.c@0", "//depot/b.c@0", "//depot/c.c@0", "//depot/d.c@1",
        "//depot/held.c@7"}},
      {"Files:\n\t//depot/held.c\n\t//depot/c.c\n",
       "Can't include file(s) not already opened.\nOpen new files with qx add, qx edit, etc.\n",
       {"//depot/a.c@1", "//depot/anns.c@0", "//depot/b.c@0", "//depot/c.c@0", "//depot/d.c@1",
        "//depot/held.c@7"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create("", c.files), c.messages) << c.files;
    // A refused form moves nothing, not even its good lines: b.c and c.c were open in the default
    // change and remain there.
    EXPECT_EQ(Opened(), c.opened) << c.files;
  }
}

TEST_F(ChangeSpec, EditingAChangeMovesFilesAndFixesBothWays) {
  Open("a.c", 0);
  Open("b.c", 0);
  Job("job000001");
  Job("job000002");
  ASSERT_EQ(Create("Jobs:\n\tjob000001\n", "Files:\n\t//depot/a.c\n"),
            "Change 1 created with 1 open file(s) fixing 1 job(s).\n");

  auto show = Mgr();
  Error e;
  std::string form = FormOf(*show, "1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(form.find("Status:\tpending\n"), std::string::npos) << form;
  EXPECT_NE(form.find("\tjob000001\t# job job000001"), std::string::npos) << form;

  // a.c goes back to the default change, b.c joins; job000001 is unfixed.
  std::string edited = Replace(Replace(form, "//depot/a.c", "//depot/b.c"), "job000001",
                               "job000002");
  auto m = Mgr();
  // One swap of a file and one of a job count as an addition and a removal each, giving the four
  // parts of the message.
  EXPECT_EQ(Submit(*m, edited),
            "Change 1 updated, adding 1 file(s), removing 1 file(s), adding 1 fix(es), removing "
            "1 fix(es).\n");
  EXPECT_EQ(Opened(), (Strings{"//depot/a.c@0", "//depot/b.c@1"}));
  EXPECT_EQ(Fixes(), (Strings{"job000002@1/closed"}));

  // The touch list holds each fix action for the driver, in call order.
  const JobTouch* removed = m->Jobs()->NextTouched();
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->job, StrRef("job000001"));
  EXPECT_EQ(removed->description, StrRef("pending change 1 deleted"));
  const JobTouch* added = m->Jobs()->NextTouched();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->description, StrRef("pending change 1 added"));
  EXPECT_EQ(m->Jobs()->NextTouched(), nullptr);

  // The same form again changes nothing.
  auto same = Mgr();
  // After the first save the tables already match this text, so every count is zero and its part
  // of the message vanishes.
  EXPECT_EQ(Submit(*same, edited), "Change 1 updated.\n");
}

TEST_F(ChangeSpec, AChangexFormCarriesFixStatusesAndIgnoresIgnoredLines) {
  Job("job000001");
  Job("job000002");
  ChangeArgs x;
  // With this set, each Jobs line carries a status after the job name, both in the form shown and
  // in the form read back.
  x.withFixStatus = 1;
  auto m = Mgr(x);
  EXPECT_EQ(Submit(*m,
                   "Change: new\nClient: ws\nUser: bob\nStatus: new\nDescription:\n\tWork.\n"
                   "Jobs:\n\tjob000001 suspended\n\tjob000002 ignore\n"),
            "Change 1 created fixing 1 job(s).\n");
  // The "ignore" line is dropped before the fixes are made, which is why the message counts 1 job
  // and job000002 has no row.
  EXPECT_EQ(Fixes(), (Strings{"job000001@1/suspended"}));

  // Changing only the status deletes and re-adds the fix.
  auto show = Mgr(x);
  Error e;
  std::string form = FormOf(*show, "1", &e);
  auto edit = Mgr(x);
  // A fix is not updated in place, so a new status shows up as one removal plus one addition.
  EXPECT_EQ(Submit(*edit, Replace(form, "suspended", "closed")),
            "Change 1 updated, adding 1 fix(es), removing 1 fix(es).\n");
  EXPECT_EQ(Fixes(), (Strings{"job000001@1/closed"}));

  auto bad = Mgr(x);
  // This starts from the form fetched earlier, which still says "suspended", and checks the
  // opening of the message alone because more text may follow.
  EXPECT_EQ(Submit(*bad, Replace(form, "suspended", "fixed"))
                .rfind("Job fix status must be one of open/suspended/closed.\n", 0),
            0u);
}

TEST_F(ChangeSpec, OwnershipAndStatusRulesHold) {
  ASSERT_EQ(Create("", ""), "Change 1 created.\n");
  auto show = Mgr();
  Error e;
  std::string form = FormOf(*show, "1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Force widens what may be edited but still protects client and status, hence the shorter
  // message in the second case. An unknown user is reported as such even without force.
  struct Case {
    const char* from;
    const char* to;
    int force;
    const char* messages;
  } cases[] = {
      {"Status:\tpending", "Status:\tsubmitted", 0,
       "Client, user, date and status cannot be changed.\n"},
      {"Status:\tpending", "Status:\tsubmitted", 1, "Client and status cannot be changed.\n"},
      {"User:\tbob", "User:\tnobody", 0, "User nobody doesn't exist.\n"},
  };
  for (const Case& c : cases) {
    auto m = Mgr();
    EXPECT_EQ(Submit(*m, Replace(form, c.from, c.to), nullptr, c.force), c.messages) << c.to;
  }

  // Another user's change.
  caller.User().USuser = "ann";
  auto theirs = Mgr();
  EXPECT_EQ(Submit(*theirs, form), "Change 1 can only be updated by user bob.\n");
}

TEST_F(ChangeSpec, AUsersJobViewListsJobsToBeIgnored) {
  Job("job000001", "open");
  Job("job000002", "closed");
  // Open jobs matching the view are offered with the status "ignore", so saving the form without
  // touching those lines fixes nothing.
  caller.User().USjobview = "status=open";
  ChangeArgs x;
  x.withFixStatus = 1;
  auto m = Mgr(x);
  Error e;
  std::string form = FormOf(*m, "", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(form.find("\tjob000001 ignore\t# job job000001"), std::string::npos) << form;
  EXPECT_EQ(form.find("job000002"), std::string::npos) << form;

  // The open parenthesis makes the expression unreadable. The error comes while the form is being
  // made, so the returned text is not looked at.
  caller.User().USjobview = "status=(";
  auto bad = Mgr(x);
  Error e2;
  FormOf(*bad, "", &e2);
  EXPECT_EQ(Messages(e2), "Invalid JobView.  Set with 'qx user'.\n");
}

TEST_F(ChangeSpec, JobStatusOffersTheJobSpecsValues) {
  auto m = Mgr();
  std::string def = m->SpecDef().Text();
  EXPECT_NE(def.find("JobStatus;code:207;"), std::string::npos) << def;
  // The choices are two fixed words followed by the statuses the job form defines, so a change to
  // the job form's values would show up here.
  EXPECT_NE(def.find("val:(default)/same/open/suspended/closed;"), std::string::npos) << def;
}

TEST_F(ChangeSpec, DeletingAChangeNeedsItEmpty) {
  Open("a.c", 0);
  Job("job000001");
  // Three changes are prepared: the first holds a file, the second a fix and the third nothing,
  // one for each outcome of a delete.
  ASSERT_EQ(Create("", "Files:\n\t//depot/a.c\n"), "Change 1 created with 1 open file(s).\n");
  ASSERT_EQ(Create("Jobs:\n\tjob000001\n", ""), "Change 2 created fixing 1 job(s).\n");
  ASSERT_EQ(Create("", ""), "Change 3 created.\n");
  struct Case {
    const char* change;
    int deleted;
    const char* messages;
  } cases[] = {
      {"1", 0, "Change 1 has 1 open file(s) associated with it and can't be deleted.\n"},
      {"2", 0, "Change 2 has 1 fixes associated with it and can't be deleted.\n"},
      {"3", 1, "Change 3 deleted.\n"},
      {"9", 0, "Change 9 unknown.\n"},
  };
  for (const Case& c : cases) {
    auto m = Mgr();
    Error e;
    EXPECT_EQ(m->Delete(StrRef(c.change), 0, &e), c.deleted) << c.change;
    EXPECT_EQ(Messages(e), c.messages);
  }
  // Changes 1 and 2 must still be there, since their deletes were refused.
  EXPECT_EQ(AllRows<DmrChange>(dm->Tables(), kDmtTabChange).size(), 2u);
}

TEST_F(ChangeSpec, ARestrictedChangeHidesItsDescriptionFromOthers) {
  ASSERT_EQ(Create("", ""), "Change 1 created.\n");
  auto show = Mgr();
  Error e;
  std::string form = FormOf(*show, "1", &e);
  auto m = Mgr();
  // The new line goes in ahead of the Description heading. The leading newline in the search text
  // ties the match to the start of a line.
  ASSERT_EQ(Submit(*m, Replace(form, "\nDescription:", "\nType:\trestricted\nDescription:")),
            "Change 1 updated.\n");

  caller.User().USuser = "ann";
  auto theirs = Mgr();
  std::string seen = FormOf(*theirs, "1", &e);
  EXPECT_NE(seen.find("<description: restricted, no permission to view>"), std::string::npos)
      << seen;
  // The rest of the form stays visible to ann; the description is the part replaced by the notice.
  EXPECT_NE(seen.find("Type:\trestricted"), std::string::npos) << seen;
  // The form she sees holds the notice in place of the real text, so saving it back would
  // overwrite the description.
  EXPECT_TRUE(theirs->IsReadOnly());
}

}  // namespace
