/*
 * Drives JobMgr through whole edit cycles: a test fetches a form, submits text, or asks for a
 * delete, fix or upgrade, then compares the messages and the stored rows. The fixture's helpers
 * scan the tables in full, so assertions see what was written and not what a manager remembers.
 * Submitting, showing and deleting usually go through a new manager from Mgr(), as separate
 * commands would. A job spec is itself a table row, so a test stores it before making the manager
 * that is to use it.
 */
#include "server/dm/dmjobmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

using Strings = std::vector<std::string>;

// A site job spec with an "always" field that records the fix action and
// a "once" date.
const char kSiteSpec[] =
    "Job;code:101;rq;len:32;;"
    "Status;code:102;type:select;rq;len:10;pre:open,fix/suspended;val:open/suspended/closed;;"
    "User;code:103;rq;len:32;pre:$user;;"
    "Date;code:104;type:date;opt:once;len:20;pre:$now;;"
    "Description;code:105;type:text;rq;pre:$blank;;"
    "LastAction;code:110;type:line;opt:always;pre:%user% %action%;;";

class JobSpec : public SpecTest {
 protected:
  void SetUp() override {
    DmvInstallTypes();
    SpecTest::SetUp();
  }

  // The spec lives in the body text table under the key "job" with attribute 0, beside the fields
  // of real jobs. A later call replaces the earlier spec, and jobs already stored keep their rows.
  void UseSiteSpec(const char* def = kSiteSpec) {
    DmrBodText row;
    row.BTkey = "job";
    row.BTattr = 0;
    row.BTtext = def;
    PutRow(dm->Tables(), kDmtTabBodtext, row);
  }

  // EXPECT is used because the ASSERT macros return without a value and can't stand in a function
  // that returns one. A failed construction is therefore reported, but the test goes on.
  std::unique_ptr<JobMgr> Mgr() {
    Error e;
    std::unique_ptr<JobMgr> m(new JobMgr(dm.get(), &caller, &text, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }

  // A job made through the form; its name.
  std::string MakeJob(const char* name, const char* desc, const char* status = "open") {
    auto m = Mgr();
    std::string form = std::string("Job: ") + name + "\nStatus: " + status +
                       "\nUser: bob\nDescription:\n\t" + desc + "\n";
    // Submit sets this to 1 when the job was saved, 0 when the form held no change and -1 when it
    // was refused.
    int ret = 0;
    std::string msgs = Submit(*m, form, &ret);
    EXPECT_EQ(ret, 1) << msgs;
    // The name comes from the manager because a form for "new" doesn't hold the final one: after
    // the save the manager has a numbered name such as job000008.
    return m->Name().Text();
  }

  // A field's stored value ("" when missing).
  std::string Field(const char* job, int code) {
    // A missing row and a row with empty text both give "", so a test that expects "" can't tell
    // them apart.
    for (const DmrBodText& r : AllRows<DmrBodText>(dm->Tables(), kDmtTabBodtext))
      if (r.BTkey == StrRef(job) && r.BTattr == code) return r.BTtext.Text();
    return "";
  }
  // Gives "word/attr" entries in table order, so "Crash" in field 105 shows as "crash/105". The
  // job's name is the value part of an index row, not the word.
  Strings Index(const char* job) {
    Strings out;
    for (const DmrIxText& r : AllRows<DmrIxText>(dm->Tables(), kDmtTabIxtext))
      if (r.ITvalue == StrRef(job))
        out.push_back(std::string(r.ITword.Text()) + "/" + std::to_string(r.ITattr));
    return out;
  }
  // Rows under the key "job" are left out because they hold the spec. No real job is hidden by
  // this under the usual case rule, as that name is refused.
  Strings Bodies() {
    Strings out;
    for (const DmrBodText& r : AllRows<DmrBodText>(dm->Tables(), kDmtTabBodtext))
      if (r.BTkey != StrRef("job"))
        out.push_back(std::string(r.BTkey.Text()) + "/" + std::to_string(r.BTattr) + "/" +
                      r.BTtext.Text());
    return out;
  }
  // Writes the fix row straight into both fix tables, so no change 12 has to exist and the job's
  // status isn't touched.
  void AddFix(const char* job, int change) {
    DmrFix f;
    f.FXjob = job;
    f.FXchange = change;
    f.FXstatus = "closed";
    PutRow(dm->Tables(), kDmtTabFix, f);
    PutRow(dm->Tables(), kDmtTabFixrev, f);
  }
};

TEST_F(JobSpec, ANewFormHoldsThePresetsAndABlankDescriptionIsRefused) {
  auto m = Mgr();
  Error e;
  std::string form = FormOf(*m, "", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_NE(form.find("Job:\tnew\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Status:\topen\n"), std::string::npos) << form;
  EXPECT_NE(form.find("User:\tbob\n"), std::string::npos) << form;
  EXPECT_NE(form.find("\t<enter description here>\n"), std::string::npos) << form;
  // The newline in front ties the match to the start of a line, so the word inside a comment of
  // the form would not count.
  EXPECT_EQ(form.find("\nDate:"), std::string::npos) << form;

  auto again = Mgr();
  int ret = 0;
  // The placeholder text sent back as it stands counts as blank, so a required description is
  // still refused and no job row is written.
  EXPECT_EQ(Submit(*again, form, &ret), "'Description' field blank.  You must provide it.\n");
  EXPECT_EQ(ret, -1);
  EXPECT_TRUE(AllRows<DmrJob>(dm->Tables(), kDmtTabJob).empty());
}

TEST_F(JobSpec, NewJobsTakeTheFirstFreeNumberAndAreStampedAndIndexed) {
  // The counter lags behind a job created by name.
  EXPECT_EQ(MakeJob("job000007", "seven"), "job000007");
  Error e;
  // With the counter at 6 the next number is 7, which is taken by job000007, so the new job has to
  // move on to 8.
  dm->SetCounterInt(StrRef("job"), 6, 1, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  auto m = Mgr();
  int ret = 0;
  std::string msgs = Submit(*m, "Job: new\nStatus: open\nUser: bob\nDescription:\n\tCrash in parser\n",
                            &ret);
  EXPECT_EQ(msgs, "Job job000008 saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(m->Name(), StrRef("job000008"));

  std::vector<DmrJob> jobs = AllRows<DmrJob>(dm->Tables(), kDmtTabJob);
  // Stops the test here if a row is missing, because the lines below read jobs[1]. Rows come in
  // name order, so that is job000008.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].JOjob, StrRef("job000008"));
  EXPECT_EQ(jobs[1].JOdesc, StrRef("Crash in parser\n"));
  EXPECT_EQ(Field("job000008", kJobFieldJob), "job000008");
  // The always date is written as padded seconds.
  EXPECT_EQ(Field("job000008", kJobFieldDate).size(), 12u);
  Strings words = Index("job000008");
  // Words are folded to lower case and carry the code of their field. The name, status and user
  // are indexed just as the description is.
  for (const char* w : {"crash/105", "in/105", "parser/105", "open/102", "bob/103", "job000008/101"})
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
}

TEST_F(JobSpec, TheReservedNameFollowsTheCaseRule) {
  struct Case {
    const char* name;
    int caseMode;  // StrBuf case use: 0 sensitive, 1 folding
    bool refused;
  } cases[] = {{"job", 0, true}, {"JOB", 1, true}, {"JOB", 0, false}};
  // The case mode is the process's: put it back as it was.
  const int savedCase = StrPtr::caseUse, savedFolding = StrPtr::foldingSet;
  for (const Case& c : cases) {
    // This changes static state that all strings share, which is why both members were saved
    // before the loop.
    StrBuf::SetCaseUse(c.caseMode);
    auto m = Mgr();
    std::string form = std::string("Job: ") + c.name +
                       "\nStatus: open\nUser: bob\nDescription:\n\tx\n";
    std::string msgs = Submit(*m, form);
    // Put back straight after the submit, so that the comparison below and the next form are built
    // under the mode the process started with.
    StrPtr::caseUse = savedCase;
    StrPtr::foldingSet = savedFolding;
    EXPECT_EQ(msgs == "The job name 'job' is reserved.\n", c.refused) << c.name << ": " << msgs;
  }
}

TEST_F(JobSpec, AnUnchangedFormIsNotWrittenUnlessForced) {
  MakeJob("bug1", "first");
  auto show = Mgr();
  Error e;
  std::string form = FormOf(*show, "bug1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Saved before the forced submit, to be compared with the stored date after it.
  std::string date = Field("bug1", kJobFieldDate);

  auto m = Mgr();
  int ret = 0;
  EXPECT_EQ(Submit(*m, form, &ret), "Job bug1 not changed.\n");
  EXPECT_EQ(ret, 0);

  auto forced = Mgr();
  EXPECT_EQ(Submit(*forced, form, &ret, 1), "Job bug1 saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(Field("bug1", kJobFieldDate), date);  // -f stamps nothing
}

TEST_F(JobSpec, ReadOnlyFieldsKeepTheirStoredValues) {
  UseSiteSpec();
  MakeJob("bug1", "first");
  const std::string created = Field("bug1", kJobFieldDate);
  // The conversion to a number below needs real digits, so a date of the wrong shape ends the test
  // here.
  ASSERT_EQ(created.size(), 12u);
  // The preset "%user% %action%" is expanded at each save: "bob created" for the first one and
  // "bob edited" for a later one.
  EXPECT_EQ(Field("bug1", 110), "bob created");

  auto show = Mgr();
  Error e;
  std::string form = FormOf(*show, "bug1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);

  // A once date may not change, but dropping its line keeps it.
  auto m = Mgr();
  // The new date goes in front of the old one, and the # turns the old one into a comment, so the
  // field reads 2001/01/01 00:00:00.
  std::string moved = Replace(form, "Date:\t", "Date:\t2001/01/01 00:00:00 #");
  std::string msgs = Submit(*m, moved);
  // The value is decimal seconds padded with zeros, such as 001323000000. stoi reads base 10, so
  // the zeros in front don't matter, and the result is formatted the way the message shows it.
  int seconds = std::stoi(created);
  EXPECT_EQ(msgs, std::string("Date is read-only and can't be changed from '") +
                      DmtFmtDate(&seconds).Text() + "'.\n");

  // Joins the text before "Date:" to the text after that line's newline. Both searches take the
  // first match, so the field itself must be the first place where "Date:" occurs in the form.
  std::string dropped = form.substr(0, form.find("Date:")) +
                        form.substr(form.find('\n', form.find("Date:")) + 1);
  // The description has to differ as well: a form without its date line but otherwise the same
  // could count as unchanged, and then "bob edited" would not be recorded.
  dropped = Replace(dropped, "\tfirst", "\tsecond");
  auto edit = Mgr();
  EXPECT_EQ(Submit(*edit, dropped), "Job bug1 saved.\n");
  EXPECT_EQ(Field("bug1", kJobFieldDate), created);
  EXPECT_EQ(Field("bug1", 110), "bob edited");

  // An always field changed in the form is refused.
  auto show2 = Mgr();
  // Fetched again because the last save changed the always field. The older form still says "bob
  // created", so the replacement below would find nothing.
  std::string now = FormOf(*show2, "bug1", &e);
  auto clash = Mgr();
  EXPECT_EQ(Submit(*clash, Replace(Replace(now, "bob edited", "eve edited"), "second", "third")),
            "LastAction is a read-only always field and can't be changed from 'bob edited'.\n"
            "The job may have been updated while you were editing.\n");
}

TEST_F(JobSpec, DeletingAJobWithFixesIsRefused) {
  MakeJob("bug1", "first bug");
  MakeJob("bug2", "second bug");
  AddFix("bug1", 12);

  auto m = Mgr();
  Error e;
  EXPECT_EQ(m->Delete(StrRef("bug1"), 1, &e), 0);
  EXPECT_EQ(Messages(e), "bug1 has 1 fixes associated with it and can't be deleted.\n");
  // A refused delete must leave the words of the job in the index.
  EXPECT_FALSE(Index("bug1").empty());

  // A delete that succeeds reports through the Error too, so each call has its own and the texts
  // can't mix.
  Error e2;
  EXPECT_EQ(m->Delete(StrRef("bug2"), 0, &e2), 1);
  EXPECT_EQ(Messages(e2), "Job bug2 deleted.\n");
  EXPECT_TRUE(Index("bug2").empty());
  EXPECT_EQ(Field("bug2", kJobFieldJob), "");
  EXPECT_EQ(AllRows<DmrJob>(dm->Tables(), kDmtTabJob).size(), 1u);

  Error e3;
  EXPECT_EQ(m->Delete(StrRef("bug9"), 0, &e3), 0);
  EXPECT_EQ(Messages(e3), "Job 'bug9' doesn't exist.\n");
}

// Adding a fix to a pending change (changeStatus 0) leaves the job open, while adding it to a
// submitted one (1) closes it. FixSubmitted closes the job even with 0, because that action is the
// submit itself. The fix status "same" leaves the job as it was, and deleting the fix ends with
// the job open.
TEST_F(JobSpec, FixesMoveTheStatusOnlyWhenTheChangeIsSubmitted) {
  UseSiteSpec();
  struct Case {
    int action;
    int changeStatus;
    const char* fixStatus;
    const char* status;
    const char* description;
  } cases[] = {
      {JobMgr::FixAdded, 0, "closed", "open", "pending change 42 added"},
      {JobMgr::FixAdded, 1, "closed", "closed", "submitted change 42 added"},
      {JobMgr::FixSubmitted, 0, "closed", "closed", "pending change 42 submitted"},
      {JobMgr::FixDeleted, 1, "closed", "open", "submitted change 42 deleted"},
      {JobMgr::FixSubmitted, 0, "same", "open", "pending change 42 submitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets a new job, so it starts from "open" and "bob created" whatever the case
    // before did.
    const std::string job = MakeJob("new", "a bug");
    auto m = Mgr();
    Error e;
    m->FixJob(c.action, StrRef(job.c_str()), 42, c.changeStatus, StrRef(c.fixStatus), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Field(job.c_str(), kJobFieldStatus), c.status);
    // The always field saw the fix's description; the once date stayed.
    EXPECT_EQ(Field(job.c_str(), 110), std::string("bob ") + c.description);
    Strings words = Index(job.c_str());
    EXPECT_NE(std::find(words.begin(), words.end(), std::string(c.status) + "/102"), words.end());

    // Touched jobs are handed out one at a time, followed by null. The record carries the form
    // text after the change, so it must show the new status.
    const JobTouch* t = m->NextTouched();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->description, StrRef(c.description));
    EXPECT_EQ(t->job, StrRef(job.c_str()));
    EXPECT_NE(std::string(t->jobText.Text()).find(std::string("Status:\t") + c.status),
              std::string::npos)
        << t->jobText.Text();
    EXPECT_EQ(m->NextTouched(), nullptr);
  }
}

TEST_F(JobSpec, AFixToTheDefaultChangeAndAFailedFixLeaveTheRightTouchList) {
  MakeJob("bug1", "a bug");
  auto m = Mgr();
  Error e;
  m->FixJob(JobMgr::FixAdded, StrRef("bug1"), 0, 0, StrRef("closed"), &e);
  // A date preset that does not parse fails the fix and keeps no record.
  ASSERT_FALSE(e.Test());
  // Change number 0 stands for the default change, which the description names in words instead of
  // printing a number.
  EXPECT_EQ(m->TouchedCount(), 1);
  EXPECT_EQ(m->NextTouched()->description, StrRef("pending default change added"));

  // The codes 101 and 102 match those the job was stored with, so bug1 stays readable under this
  // spec. Stamp is an always field, so the fix has to fill it, and its preset "not a date" fails
  // there.
  UseSiteSpec(
      "Job;code:101;rq;len:32;;Status;code:102;type:select;rq;len:10;pre:open;val:open/closed;;"
      "Stamp;code:111;type:date;opt:always;pre:not a date;;");
  auto bad = Mgr();
  Error e2;
  bad->FixJob(JobMgr::FixAdded, StrRef("bug1"), 3, 1, StrRef("closed"), &e2);
  EXPECT_TRUE(e2.Test());
  EXPECT_EQ(bad->TouchedCount(), 0);
  // The change is submitted and the fix status is "closed", so a fix that went through would have
  // closed the job. "open" shows that the failure came before anything was stored.
  EXPECT_EQ(Field("bug1", kJobFieldStatus), "open");
}

// The allowed statuses are the values of the select field, plus "same", which is accepted though
// no list names it. The default is "closed" unless the status preset has a fix/ part, as in
// "open,fix/suspended". Without a status field any word is accepted and the default stays
// "closed".
TEST_F(JobSpec, FixStatusesComeFromTheStatusField) {
  struct Case {
    const char* spec;  // null: the built-in one
    const char* fixStatus;
    const char* error;
    const char* defaultStatus;
  } cases[] = {
      {nullptr, "closed", "", "closed"},
      {nullptr, "same", "", "closed"},
      {nullptr, "fixed", "Job fix status must be one of open/suspended/closed.\n", "closed"},
      {kSiteSpec, "suspended", "", "suspended"},
      {"Job;code:101;rq;len:32;;", "anything", "", "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixStatus);
    // Built-in cases come first; a site spec replaces the one before.
    if (c.spec) UseSiteSpec(c.spec);
    auto m = Mgr();
    Error e;
    m->CheckFixStatus(StrRef(c.fixStatus), &e);
    EXPECT_EQ(Messages(e), c.error);
    StrBuf def;
    m->DefaultFixStatus(def);
    EXPECT_EQ(def, StrRef(c.defaultStatus));
  }
}

TEST_F(JobSpec, SummaryLinesShowTheFieldsAJobHas) {
  MakeJob("bug1", "Crash   in\tthe parser when the input holds a very long line");
  // Only the name field is stored for this job, so its line must leave out the date, user, status
  // and description together with the words around them.
  DmrBodText bare;
  bare.BTkey = "bare";
  bare.BTattr = kJobFieldJob;
  bare.BTtext = "bare";
  PutRow(dm->Tables(), kDmtTabBodtext, bare);

  auto m = Mgr();
  // The day is worked out from the stored date and not from the clock, so a run across midnight
  // still agrees.
  const std::string day = [&] {
    int seconds = std::stoi(Field("bug1", kJobFieldDate));
    return std::string(DmtFmtDay(&seconds).Text());
  }();
  Error e;
  m->JobListLine(StrRef("bug1"), &e);
  // The list line holds the first 32 characters of the description, with its tab turned into a
  // space and the run of three spaces kept. The summary line below prints the whole text with the
  // tab intact.
  EXPECT_EQ(Messages(e), "bug1 on " + day + " by bob *open* 'Crash   in the parser when the i'\n");
  Error e2;
  m->JobSummaryLine(StrRef("bug1"), &e2);
  EXPECT_EQ(Messages(e2), "bug1 on " + day +
                              " by bob *open*\n\n\tCrash   in\tthe parser when the input holds a "
                              "very long line\n\n");
  Error e3;
  m->JobListLine(StrRef("bare"), &e3);
  EXPECT_EQ(Messages(e3), "bare\n");
}

TEST_F(JobSpec, OldRowFormJobsAreUpgradedOnceAndReindexedAfter) {
  // Only a table set opened for replay still creates the obsolete db.jobdesc
  // that an old root has.
  dm->Tables()->SetReplayMode();
  // In the old form the job row holds the user, date and status itself and the description sits in
  // a table of its own. No body rows exist yet, which is why the form is refused below.
  DmrJob old;
  old.JOjob = "job000001";
  old.JOuser = "ann";
  old.JOdate = 1323000000;
  old.JOstatus = 2;
  PutRow(dm->Tables(), kDmtTabJob, old);
  DmrJobDesc desc;
  desc.JDjob = "job000001";
  desc.JDdesc = "Old words\n";
  PutRow(dm->Tables(), kDmtTabJobdesc, desc);

  auto m = Mgr();
  Error e;
  FormOf(*m, "job000001", &e);
  EXPECT_EQ(Messages(e), "Jobs database must be upgraded with 'qx jobs -R'!\n");

  Error e2;
  m->UpgradeJob(StrRef("job000001"), &e2);
  ASSERT_FALSE(e2.Test()) << Messages(e2);
  const Strings bodies = Bodies();
  // Each old column becomes a body row: status 2 turns into "suspended", and the date is padded to
  // twelve digits.
  EXPECT_EQ(bodies, (Strings{"job000001/101/job000001", "job000001/102/suspended",
                             "job000001/103/ann", "job000001/104/001323000000",
                             "job000001/105/Old words\n"}));
  const Strings index = Index("job000001");
  EXPECT_TRUE(AllRows<DmrJobDesc>(dm->Tables(), kDmtTabJobdesc).empty());
  std::vector<DmrJob> rows = AllRows<DmrJob>(dm->Tables(), kDmtTabJob);
  ASSERT_EQ(rows.size(), 1u);
  // The job row remains but its old columns are emptied, since the body rows now hold the values.
  EXPECT_EQ(rows[0].JOuser, StrRef(""));
  EXPECT_EQ(rows[0].JOstatus, 0);

  // The second run must work from the body rows. Converting the emptied job row again would
  // replace "ann" and "suspended" with blanks.
  Error e3;
  m->UpgradeJob(StrRef("job000001"), &e3);
  ASSERT_FALSE(e3.Test()) << Messages(e3);
  EXPECT_EQ(Bodies(), bodies);
  EXPECT_EQ(Index("job000001"), index);
  EXPECT_NE(std::find(index.begin(), index.end(), "suspended/102"), index.end());
}

}  // namespace
