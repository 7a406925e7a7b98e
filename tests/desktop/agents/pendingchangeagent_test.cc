// The pending change agent against the fake context: what a save writes
// into the change's form (the description note, the type), a save of the
// default change that makes a numbered one, and a submit's command, rows,
// errors and the changes it dirties.

#include "desktop/agents/pendingchangeagent.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/obj/formlist.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::PendingChangeAgent;
using Obj::Testing::FormStore;

namespace {

using Obj::Testing::Msg;

// Notes what a submit reported, as a progress window would.
class Progress : public Obj::SubmitProgressUI {
 public:
  // Each call adds one entry, so the lists show how often a submit reported as well as what it
  // said: a second progressDone would appear as a second entry in ended.
  void progressUpdate(const Op::TagDict& record) override { totals << record.value("total"); }
  void progressDone(bool success) override { ended << success; }
  QStringList totals;
  QList<bool> ended;
};

// A fake context with the client ws and a scripted change form, plus helpers that build a change,
// run an agent to its end and find the form a command carried. Every test, and every row of a
// table, makes its own store, so recorded commands don't carry over from one case to the next.
struct ChangeStore : FormStore {
  ChangeStore() : FormStore(true, 33, false) {
    // The configuration is copied, changed and set back, so only the client differs from what
    // FormStore set up.
    Op::Configuration c = context.configuration();
    c.setClient("ws");
    context.setConfiguration(c);
    context.script("spec -o change", Spec({"Change 201 word", "Date 202 date", "Client 203 word", "User 204 word",
                                           "Status 205 word", "Type 211 word", "Description 206 text",
                                           "JobStatus 207 select", "Jobs 209 wlist", "Files 210 llist"}));
  }
  // Takes the change from the stash and fills four fields by hand, so a test starts from known
  // values. The default change gets new as its number and status, while 12 gets 12 and pending.
  // The result is null when the stash gives no pending change for the name, which is why the save
  // test asserts the pointer first.
  Ptr<Obj::PendingChange> change(const QString& name) {
    Ptr<Obj::PendingChange> c(qobject_cast<Obj::PendingChange*>(stash->formForID(Obj::PENDING_CHANGE, name).get()));
    if (c) {
      c->setValue("Change", name == "default" ? "new" : name);
      c->setValue("User", "alice");
      c->setValue("Client", "ws");
      c->setValue("Status", name == "default" ? "new" : "pending");
    }
    return c;
  }
  // The agent's end, with the forms the commands carried.
  struct Outcome {
    // Tells a failed run from one that did not finish in time, as ok is false in both.
    bool ended = false;
    bool ok = false;
    QStringList errors;
    QList<Obj::Form*> announced;
  };
  // Connects the three signals before calling go(), so that a report made from within the agent's
  // start is noted too.
  Outcome run(PendingChangeAgent* agent, const std::function<void()>& go) {
    Outcome out;
    QObject::connect(agent, &PendingChangeAgent::done, [&out](bool ok, const Obj::Agent&) {
      out.ended = true;
      out.ok = ok;
    });
    QObject::connect(agent, &PendingChangeAgent::error,
                     [&out](const Op::Operation&, const QString& text) { out.errors << text.trimmed(); });
    QObject::connect(agent, &PendingChangeAgent::newChange, [&out](Obj::Form* f) { out.announced << f; });
    go();
    // EXPECT and not ASSERT, because googletest's ASSERT macros need a function that returns void.
    // A timeout is recorded as a failure and the outcome goes back with ended false.
    EXPECT_TRUE(QxTest::WaitUntil([&out] { return out.ended; }, 5000));
    // Comes after done, so that what the agent's end left queued in the context is delivered
    // before a test reads the recorded commands.
    context.deliver();
    return out;
  }
  // The first record with exactly this command line counts. With none the string is empty, and the
  // contains checks of the callers fail.
  QString form(const QString& commandLine) const {
    for (const FakeContext::Record& r : context.records)
      if (r.commandLine == commandLine) return r.inputs.value("inputForm");
    return QString();
  }
};

TEST(PendingChangeAgentTest, ASaveWritesTheDescriptionNoteAndTheTypeAsAsked) {
  // An empty description becomes the note alone and the placeholder gets the note appended, while
  // real text such as "fix it" goes out unchanged. ChangelistTypeNone keeps the type already on
  // the form, restricted; ChangelistTypePublic replaces it.
  const struct {
    const char* description;
    Obj::ChangelistType type;
    const char* written;
    const char* typeWritten;
  } cases[] = {
      {"", Obj::ChangelistTypeNone, "<saved by Vostrell>", "restricted"},
      {"<enter description here>", Obj::ChangelistTypeNone, "<enter description here><saved by Vostrell>",
       "restricted"},
      {"fix it", Obj::ChangelistTypePublic, "fix it", "public"},
  };
  for (const auto& c : cases) {
    ChangeStore store;
    store.context.script("change -i", FakeContext::Answer{{}, {Msg(MsgDm::ChangeUpdated, "Change 12")}});
    Ptr<Obj::PendingChange> twelve = store.change("12");
    ASSERT_TRUE(twelve);
    // Set before the agent gets the change, so that the first two rows can show the type kept and
    // the third can show it overwritten.
    twelve->setValue("Type", "restricted");
    auto* agent = new PendingChangeAgent(store.stash.get(), nullptr);
    agent->setChange(twelve);
    agent->setDescription(c.description);
    agent->setChangeType(c.type);
    // The path goes in with a plain @ and has to reach the form as %40.
    agent->setUnEscapedFiles({"//depot/a@b.c"});
    const ChangeStore::Outcome out = store.run(agent, [agent] { agent->save(); });
    EXPECT_TRUE(out.ok) << c.description;
    const QString sent = store.form("change -i");
    EXPECT_TRUE(sent.contains(QString("Description:\n\t%1\n").arg(c.written))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QString("Type:\t%1\n").arg(c.typeWritten))) << sent.toStdString();
    EXPECT_TRUE(sent.contains("//depot/a%40b.c")) << sent.toStdString();
    EXPECT_FALSE(store.commands("change").contains("change -o")) << "a numbered change is not made again";
  }
}

TEST(PendingChangeAgentTest, SavingTheDefaultChangeMakesANewNumberedOne) {
  ChangeStore store;
  // The default change has no number yet, so the agent first asks for a fresh form with change -o
  // and sends it back with change -i. The number 124 is known only from the message that answers
  // the second command.
  store.context.script("change -o", FakeContext::Answer{{FormStore::Row({{"Change", "new"}, {"Client", "ws"},
                                                                         {"User", "alice"}, {"Status", "new"}})},
                                                        {}});
  store.context.script("change -i", FakeContext::Answer{{}, {Msg(MsgDm::ChangeCreated, "Change 124", "1")}});
  auto* agent = new PendingChangeAgent(store.stash.get(), nullptr);
  agent->setChange(store.stash->defaultChange());
  agent->setDescription("x");
  const ChangeStore::Outcome out = store.run(agent, [agent] { agent->save(); });
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(store.commands("change"), QStringList({"change -o", "change -i"}));
  ASSERT_EQ(out.announced.size(), 1);
  // The announced form has the new number as its name, but still the user and client from the row
  // that answered change -o.
  EXPECT_EQ(out.announced[0]->name(), "124");
  EXPECT_EQ(out.announced[0]->value("User").toString(), "alice");
  EXPECT_EQ(out.announced[0]->value("Client").toString(), "ws");
}

TEST(PendingChangeAgentTest, ASubmitSendsTheFormAndReadsItsRowsAndErrors) {
  // The rows answered are the same in all four cases, so the messages alone decide. A reported
  // error is not yet a failure: commit-fail leaves the submit a success, while submit-check and
  // the refused lock make it fail.
  const struct {
    const char* what;
    QList<Op::Message> messages;
    bool ok;
    QStringList errors;
  } cases[] = {
      {"clean", {}, true, {}},
      {"only the commit trigger failed",
       {Msg(MsgServer::TriggerFailed, "commit-fail", "mail down")},
       true,
       {"'commit-fail' validation failed: mail down"}},
      {"a submit trigger failed",
       {Msg(MsgServer::TriggerFailed, "submit-check", "no")},
       false,
       {"'submit-check' validation failed: no"}},
      {"a warning that counts",
       {Msg(MsgDm::LockNoPermission, "//depot/a.c")},
       false,
       {"//depot/a.c - no permission to lock file"}},
  };
  for (const auto& c : cases) {
    ChangeStore store;
    Ptr<Obj::PendingChange> twelve = store.change("12");
    // Marked valid first, so that the describe of the default change at the end shows that the
    // submit made it stale.
    store.stash->defaultChange()->markValid(true);
    store.context.script(
        "submit -f leaveunchanged+reopen -i",
        FakeContext::Answer{{FormStore::Row({{"depotFile", "//depot/a.c"}, {"rev", "2"}, {"action", "edit"}}),
                             FormStore::Row({{"submittedChange", "15"}})},
                            c.messages});
    Progress progress;
    auto* agent = new PendingChangeAgent(store.stash.get(), &progress);
    QSignalSpy transfers(agent, &PendingChangeAgent::submitTransfer);
    QList<QPair<QString, bool>> announced;
    QObject::connect(store.stash.get(), &Obj::Stash::changeSubmitted,
                     [&announced](Obj::PendingChange*, const QString& n, bool ok) { announced << qMakePair(n, ok); });
    agent->setChange(twelve);
    agent->setDescription("x");
    agent->setFiles(QStringList{"//depot/a.c", "//depot/b.c"});
    // LeaveUnchanged together with true gives the "leaveunchanged+reopen" in the scripted command
    // line.
    agent->setSubmitOptions(Obj::LeaveUnchanged, true);
    const ChangeStore::Outcome out = store.run(agent, [agent] { agent->submit(); });
    EXPECT_EQ(out.ok, c.ok) << c.what;
    // QStringList made from a string has one entry even if that string is empty, so the clean case
    // needs the list without entries spelled out.
    EXPECT_EQ(out.errors, c.errors.isEmpty() ? QStringList() : QStringList(c.errors.join(""))) << c.what;
    EXPECT_TRUE(store.form("submit -f leaveunchanged+reopen -i").contains("Change:\t12")) << c.what;
    // Two rows are answered but only one names a file; the submittedChange row gives no transfer.
    ASSERT_EQ(transfers.size(), 1) << c.what;
    EXPECT_EQ(transfers[0], QVariantList({"//depot/a.c", "2", "edit"}));
    // Both updates carry 2, which is the number of paths given to setFiles, although the server
    // answered a file row for only one of them.
    EXPECT_EQ(progress.totals, QStringList({"2", "2"}));
    EXPECT_EQ(progress.ended, QList<bool>({c.ok}));
    // The signal carries 15, from the submittedChange row, and not the 12 the change had before.
    // It comes for a failed submit too, with false.
    EXPECT_EQ(announced, (QList<QPair<QString, bool>>{{"15", c.ok}})) << c.what;
    // A numbered change's submit leaves the default one to be fetched again.
    const QStringList all = store.context.commandLines();
    // The list is cut to start at the submit, so a describe sent earlier does not count.
    EXPECT_EQ(all.mid(all.indexOf("submit -f leaveunchanged+reopen -i")).filter("describe -s default").size(), 1)
        << c.what << ": " << all.join(", ").toStdString();
  }
}

TEST(PendingChangeAgentTest, TheDefaultChangeIsSubmittedWithADescriptionOnly) {
  ChangeStore store;
  auto* idle = new PendingChangeAgent(store.stash.get(), nullptr);
  int idleDone = 0;
  QObject::connect(idle, &PendingChangeAgent::done, [&idleDone] { ++idleDone; });
  idle->submitDefaultChange("");
  // Gives a queued done the chance to arrive, so that the zero below means none was sent.
  QCoreApplication::processEvents();
  EXPECT_FALSE(idle->isStarted());
  EXPECT_FALSE(idle->isFinished());
  EXPECT_EQ(idleDone, 0);
  EXPECT_TRUE(store.commands("submit").isEmpty());
  // The agent was neither started nor finished, so the test ends it itself.
  delete idle;

  auto* agent = new PendingChangeAgent(store.stash.get(), nullptr);
  agent->setChange(store.stash->defaultChange());
  const ChangeStore::Outcome out = store.run(agent, [agent] { agent->submitDefaultChange("all of it"); });
  EXPECT_TRUE(out.ok);
  // The recorded line joins the arguments with blanks and without quotes, so the description shows
  // as plain words.
  EXPECT_EQ(store.commands("submit"), QStringList({"submit -d all of it"}));
}

}  // namespace
