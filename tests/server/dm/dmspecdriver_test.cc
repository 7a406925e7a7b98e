/*
 * Checks which steps DmSpecDriver takes, and in what order, by running it between a fake form
 * manager and a fake command interface. A test builds a FakeMgr over the fixture's store, sets
 * triggers, failures or rewrites on FakeIo, and then calls the driver. The manager notes loading,
 * validation and saving in calls, while the io notes triggers, edits, retries, output and
 * archiving in log. Comparing these lists and the store with expected values shows what was done
 * and also what was skipped after an error. The store belongs to the fixture and outlives a
 * manager, whereas calls starts empty with each new one.
 */
#include "server/dm/dmspecdriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/dm/dmspectemplate.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

typedef std::map<std::string, std::string> Fields;

// A manager whose objects are dictionaries of form fields kept in the test.
class FakeMgr : public DmSpecMgr {
 public:
  // Keeps a pointer to the caller's map, so the map must outlive the manager, and what one manager
  // saves is visible to the next.
  FakeMgr(DmContext* dm, DmCaller* c, int type, std::map<std::string, Fields>* store, Error* e)
      : DmSpecMgr(dm, c, nullptr, type, e), store(store) {}

  // Logs the two flags as adjacent digits: force 1 with showAll 0 becomes "new 10". A second "new"
  // entry in calls reveals that the driver started over with fresh data.
  SpecData* NewData(int force, int showAll, Error*) override {
    calls.push_back("new " + std::to_string(force) + std::to_string(showAll));
    return new SpecDataTable;
  }
  // A name missing from the store still loads, as a default server form carrying that name. Update
  // can therefore work on "new1" without setup, and noticing a missing object is left to Exists.
  void Load(const StrPtr& n, SpecData* data, Error*) override {
    StrDict* d = static_cast<SpecDataTable*>(data)->Dict();
    auto it = store->find(n.Text());
    Fields f = it != store->end() ? it->second : Fields{{"ServerID", n.Text()}, {"Type", "server"},
                                                        {"Services", "standard"}};
    for (const auto& kv : f) d->SetVar(kv.first.c_str(), StrRef(kv.second.c_str()));
  }
  // Type "bad" is the one value rejected, which gives tests a form that parses but fails
  // validation. Save uses Name() as its key, so the name must be taken from ServerID here, before
  // the save.
  void Validate(SpecData* data, Error* e) override {
    calls.push_back("validate");
    StrDict* d = static_cast<SpecDataTable*>(data)->Dict();
    StrPtr* type = d->GetVar("Type");
    if (type && *type == "bad") e->Set(MsgDm::InvalidType) << "server type" << *type;
    if (StrPtr* id = d->GetVar("ServerID")) SetName(*id);
  }
  // Rebuilds a plain map from the form and compares it with the stored one. A first save compares
  // against the empty entry that operator[] creates, so it counts as changed if the form has any
  // field.
  int Save(SpecData* data, Error* e) override {
    StrDict* d = static_cast<SpecDataTable*>(data)->Dict();
    Fields f;
    StrRef var, val;
    for (int i = 0; d->GetVar(i, var, val); ++i) f[var.Text()] = val.Text();
    Fields& stored = (*store)[Name().Text()];
    const int changed = stored != f;
    stored = f;
    calls.push_back("save");
    // Success is reported through the Error as well, so tests read the outcome from Messages(e)
    // while e.Test() stays false.
    e->Set(changed ? MsgDm::DomainSave : MsgDm::DomainNoChange) << "Server" << Name();
    return changed;
  }
  // A miss sets the error besides returning 0; that message is what deleting an unknown name shows
  // the user.
  int Exists(const StrPtr& n, Error* e) override {
    if (store->count(n.Text())) return 1;
    e->Set(MsgDm::NoSuchServer) << n;
    return 0;
  }
  int Delete(const StrPtr& n, int, Error* e) override {
    store->erase(n.Text());
    e->Set(MsgDm::DomainDelete) << "Server" << n;
    return 1;
  }
  void ExtraTags(StrDict* tags) override { tags->SetVar("extra", "1"); }
  // Hands back canned job lists, with 7 as the change number to look for in the log. Both lists
  // may be empty while the result is still 1, so the driver has to look at the lists before it
  // runs a fix trigger.
  int FixedJobs(SpecData*, int& change, StrBuf& removed, StrBuf& added) override {
    if (!fixes) return 0;
    change = 7;
    removed = fixRemoved.c_str();
    added = fixAdded.c_str();
    return 1;
  }
  int IsReadOnly() override { return readOnly; }
  int IsEmpty() override { return empty; }

  std::map<std::string, Fields>* store;
  std::vector<std::string> calls;
  int readOnly = 0;
  int empty = 0;
  int fixes = 0;
  std::string fixRemoved, fixAdded;
};

// Records what the driver asks of the command, in order.
class FakeIo : public DmSpecIo {
 public:
  int HasFormTrigger(int type, const StrPtr&, Error*) override { return triggers.count(type); }
  // Logs nothing for a type that is not in triggers, so the log shows triggers that ran and not
  // requests that found none. The rewrite is applied before the failure is raised, and a type may
  // have either, both or neither.
  void RunFormTrigger(int type, const StrPtr& kind, const StrPtr& name, const StrPtr*,
                      StrBuf& form, Error* e) override {
    if (!triggers.count(type)) return;
    log.push_back(std::string(DmtFmtTrigger(&type).Text()) + " " + kind.Text() + " " + name.Text());
    if (rewrite.count(type)) form = rewrite[type](form.Text()).c_str();
    if (failing.count(type)) e->Set(MsgDm::InvalidType) << "trigger" << DmtFmtTrigger(&type);
  }
  int SendsSpec() override { return sendsSpec; }
  // Null selects plain output. Otherwise the driver fills this dictionary and calls Output with a
  // null text, which is logged as "output tagged".
  StrDict* TaggedOutput() override { return tagged ? &tags : nullptr; }
  void Output(const StrPtr* text, const StrPtr& specDef, Error*) override {
    log.push_back(text ? "output" : "output tagged");
    lastText = text ? text->Text() : "";
    lastDef = specDef.Text();
  }
  void Edit(const StrPtr& text, const StrPtr&, const StrPtr* reply, Error*) override {
    log.push_back(std::string("edit ") + (reply ? reply->Text() : "(no reply)"));
    lastText = text.Text();
  }
  // The messages must be copied before Clear wipes them. Clearing means that Change comes back
  // without an error, the complaint having gone out with the form.
  void Retry(const StrPtr& text, const StrPtr& reply, Error* e) override {
    log.push_back(std::string("retry ") + reply.Text());
    lastText = text.Text();
    retried = Messages(*e);
    e->Clear();
  }
  // A failure is keyed on kTriggerFixAdd alone, whichever of the two lists has jobs in it.
  void RunFixTriggers(int change, const StrPtr& removed, const StrPtr& added, Error* e) override {
    log.push_back("fix " + std::to_string(change) + " -" + removed.Text() + " +" + added.Text());
    if (failing.count(kTriggerFixAdd)) e->Set(MsgDm::InvalidType) << "trigger" << "fix-add";
  }
  // A null text marks a deletion; lastText then keeps its previous value.
  void Archive(const StrPtr& kind, const StrPtr& name, const StrPtr* text, Error*) override {
    log.push_back(std::string("archive ") + kind.Text() + " " + name.Text() +
                  (text ? "" : " (deleted)"));
    if (text) lastText = text->Text();
  }

  std::set<int> triggers;
  std::set<int> failing;
  std::map<int, std::function<std::string(std::string)>> rewrite;
  int sendsSpec = 0;
  int tagged = 0;
  StrBufDict tags;
  std::vector<std::string> log;
  std::string lastText, lastDef, retried;
};

typedef std::vector<std::string> Log;

class SpecDriver : public SpecTest {
 protected:
  // A construction error fails the test here, but the manager is still returned and the test goes
  // on.
  std::unique_ptr<FakeMgr> Mgr(int type = kSpecTypeServer) {
    Error e;
    std::unique_ptr<FakeMgr> m(new FakeMgr(dm.get(), &caller, type, &store, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  // Fields come out sorted by name, because Fields is a map, with a blank line after each one.
  static std::string Form(const Fields& f) {
    std::string s;
    for (const auto& kv : f) s += kv.first + ":\t" + kv.second + "\n\n";
    return s;
  }

  // gtest builds a new fixture for each test, so saves and deletions in one test do not reach
  // another.
  std::map<std::string, Fields> store = {
      {"srv", {{"ServerID", "srv"}, {"Type", "server"}, {"Services", "standard"}}}};
  FakeIo io;
  DmSpecDriver driver{&io};
};

// Force has two effects: it adds F to the name of the reply function, and it lets a read-only form
// be sent back after all. Read-only without force leaves the reply null.
TEST_F(SpecDriver, AReadOnlyFormWithoutForceGetsNoReplyFunction) {
  io.triggers = {kTriggerFormOut};
  struct Case {
    int readOnly, force;
    const char* sent;
  } cases[] = {
      {1, 0, "edit (no reply)"},
      {1, 1, "edit dm-UpdateServerSpecF"},
      {0, 0, "edit dm-UpdateServerSpec"},
      {0, 1, "edit dm-UpdateServerSpecF"},
  };
  for (const Case& c : cases) {
    // The io is shared by the rounds and has to be cleared by hand; calls needs no clearing, as
    // the manager is new.
    io.log.clear();
    std::unique_ptr<FakeMgr> m = Mgr();
    m->readOnly = c.readOnly;
    Error e;
    driver.Edit(*m, StrRef("srv"), c.force, StrRef("dm-UpdateServerSpec"), &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(io.log, (Log{"form-out server srv", c.sent})) << c.readOnly << c.force;
    EXPECT_EQ(m->calls, (Log{"new " + std::to_string(c.force) + "0"}));
    EXPECT_NE(io.lastText.find("ServerID:\tsrv\n"), std::string::npos) << io.lastText;
  }
}

// An empty form is a silent no-op and not an error: the three calls leave both the log and the
// error untouched, although triggers are installed that would otherwise be logged.
TEST_F(SpecDriver, EmptyFormsSendNothing) {
  io.triggers = {kTriggerFormOut, kTriggerFormDelete};
  std::unique_ptr<FakeMgr> m = Mgr();
  m->empty = 1;
  Error e;
  driver.Output(*m, StrRef("srv"), 0, &e);
  driver.Edit(*m, StrRef("srv"), 0, StrRef("dm-UpdateServerSpec"), &e);
  driver.Delete(*m, StrRef("srv"), 0, &e);
  EXPECT_TRUE(e.IsEmpty()) << Messages(e);
  EXPECT_TRUE(io.log.empty());
  EXPECT_EQ(store.count("srv"), 1u) << "an empty form is not deleted";
}

TEST_F(SpecDriver, OutputIsForcedAndPassesTheFormOutTrigger) {
  io.triggers = {kTriggerFormOut};
  io.rewrite[kTriggerFormOut] = [](std::string f) { return f + "Name:\tfrom-trigger\n"; };
  std::unique_ptr<FakeMgr> m = Mgr();
  Error e;
  driver.Output(*m, StrRef("srv"), 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The first digit is the force argument; the second shows that Output asks for showAll, which
  // Edit does not.
  EXPECT_EQ(m->calls, (Log{"new 11"}));
  EXPECT_EQ(io.log, (Log{"form-out server srv", "output"}));
  EXPECT_NE(io.lastText.find("Name:\tfrom-trigger"), std::string::npos);
  EXPECT_EQ(io.lastDef, m->SpecDef().Text());

  // Tagged: the form's fields and the manager's extra tags.
  io.tagged = 1;
  io.log.clear();
  driver.Output(*Mgr(), StrRef("srv"), 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(io.log, (Log{"form-out server srv", "output tagged"}));
  EXPECT_STREQ(io.tags.GetVar("ServerID")->Text(), "srv");
  // This value exists nowhere but in the trigger's text, so finding it as a tag proves that the
  // rewritten form was parsed back into fields.
  EXPECT_STREQ(io.tags.GetVar("Name")->Text(), "from-trigger");
  EXPECT_STREQ(io.tags.GetVar("extra")->Text(), "1");

  // A field unknown to the spec makes the trigger's text fail to parse. The trigger is logged, but
  // no output follows it.
  io.rewrite[kTriggerFormOut] = [](std::string) { return std::string("Nonsense:\tx\n"); };
  io.log.clear();
  Error bad;
  driver.Output(*Mgr(), StrRef("srv"), 0, &bad);
  EXPECT_TRUE(bad.HasId(MsgServer::SpecCheckTriggers)) << Messages(bad);
  EXPECT_EQ(io.log, (Log{"form-out server srv"}));
}

TEST_F(SpecDriver, AFormComingBackIsSavedArchivedAndCommitted) {
  io.triggers = {kTriggerFormSave, kTriggerFormCommit};
  Fields f = store["srv"];
  f["Name"] = "central";
  std::unique_ptr<FakeMgr> m = Mgr();
  Error e;
  // A result of 1 means the command is finished, 0 that the form was not accepted. A save that
  // changes nothing also returns 1, as the repeated call below shows.
  EXPECT_EQ(driver.Change(*m, StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpec"), 0, 0, &e), 1);
  EXPECT_EQ(Messages(e), "Server srv saved.\n");
  EXPECT_EQ(m->calls, (Log{"new 00", "validate", "save"}));
  EXPECT_EQ(io.log, (Log{"form-save server srv", "archive server srv", "form-commit server srv"}));
  EXPECT_NE(io.lastText.find("Name:\tcentral"), std::string::npos);
  EXPECT_EQ(store["srv"]["Name"], "central");

  // The same form again changes nothing: no archive, no commit trigger.
  io.log.clear();
  Error again;
  EXPECT_EQ(driver.Change(*Mgr(), StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpecF"), 0, 0,
                          &again),
            1);
  EXPECT_EQ(Messages(again), "Server srv not changed.\n");
  EXPECT_EQ(io.log, (Log{"form-save server srv"}));
}

// FixedJobs is faked, so a server form is enough to exercise the path for change forms.
TEST_F(SpecDriver, AChangeFormRunsItsFixTriggersBeforeTheSave) {
  io.triggers = {kTriggerFormSave};
  Fields f = store["srv"];
  f["Name"] = "fixing";
  // The job lists end in a space that the log keeps: removed "job1 " and added "job2 job3 " give
  // "fix 7 -job1  +job2 job3 " with two spaces in the middle, and an empty removed list leaves a
  // bare "-".
  struct Case {
    std::string removed, added;
    int fail;
    Log log;
  } cases[] = {
      // Nothing fixed or unfixed: no fix trigger at all.
      {"", "", 0, {"form-save server srv", "archive server srv"}},
      {"job1 ", "job2 job3 ", 0,
       {"form-save server srv", "fix 7 -job1  +job2 job3 ", "archive server srv"}},
      // A failing fix trigger stops the save.
      {"", "job2 ", 1, {"form-save server srv", "fix 7 - +job2 "}},
  };
  for (const Case& c : cases) {
    // Drops the Name saved by the round before. An identical form would count as unchanged, and
    // the expected archive entry would be absent.
    store["srv"].erase("Name");
    io.log.clear();
    io.failing.clear();
    if (c.fail) io.failing.insert(kTriggerFixAdd);
    std::unique_ptr<FakeMgr> m = Mgr();
    m->fixes = 1;
    m->fixRemoved = c.removed;
    m->fixAdded = c.added;
    Error e;
    // Passing 1 for noRetry keeps a failure in e. With 0 it would go to Retry, which clears the
    // error, and the check of e.Test() below would see no failure.
    driver.Change(*m, StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpec"), 1, 0, &e);
    EXPECT_EQ(e.Test(), c.fail) << Messages(e);
    EXPECT_EQ(io.log, c.log) << c.added;
    EXPECT_EQ(store["srv"].count("Name"), c.fail ? 0u : 1u) << "saved only when the triggers pass";
  }
}

TEST_F(SpecDriver, AFailedFormGoesBackUnlessTheClientMayNotRetry) {
  Fields f = store["srv"];
  f["Type"] = "bad";
  // Both rounds fail in the same way and differ in where the messages end up: with the returned
  // form when a retry is allowed, in e when it is not.
  for (int noRetry : {0, 1}) {
    io.log.clear();
    std::unique_ptr<FakeMgr> m = Mgr();
    Error e;
    EXPECT_EQ(driver.Change(*m, StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpec"), noRetry, 0,
                            &e),
              0);
    // The manager's own message comes first; the driver then adds the line naming the kind of
    // form.
    const std::string messages = "Invalid server type 'bad'.\nError in server specification.\n";
    if (noRetry) {
      EXPECT_EQ(Messages(e), messages);
      EXPECT_TRUE(io.log.empty());
    } else {
      EXPECT_EQ(io.log, (Log{"retry dm-UpdateServerSpec"}));
      EXPECT_EQ(io.retried, messages);
      EXPECT_NE(io.lastText.find("Type:\tbad"), std::string::npos);
    }
    EXPECT_EQ(store["srv"]["Type"], "server") << "nothing saved";
  }

  // A failing form-save trigger is a failed form too.
  io.triggers = {kTriggerFormSave};
  io.failing = {kTriggerFormSave};
  io.log.clear();
  Error e;
  // Type is valid again, so the trigger is the sole cause of the failure, and the new Name would
  // appear in the store if the save went ahead.
  f["Type"] = "server";
  f["Name"] = "x";
  EXPECT_EQ(driver.Change(*Mgr(), StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpec"), 1, 0, &e),
            0);
  EXPECT_TRUE(e.HasId(MsgServer::ErrorInSpec)) << Messages(e);
  EXPECT_EQ(store["srv"].count("Name"), 0u);

  // A client that gives up ends the command.
  io.log.clear();
  std::unique_ptr<FakeMgr> m = Mgr();
  Error same;
  // The fifth argument marks the client as giving up. It is handled before the form is parsed, so
  // calls stays empty and the form-save trigger, still set to fail, is not reached.
  EXPECT_EQ(driver.Change(*m, StrRef(Form(f).c_str()), StrRef("dm-UpdateServerSpec"), 0, 1, &same),
            1);
  EXPECT_EQ(Messages(same), "Specification not corrected -- giving up.\n");
  EXPECT_EQ(same.GetSeverity(), E_INFO);
  EXPECT_TRUE(m->calls.empty());
}

TEST_F(SpecDriver, AFormInTriggerSeesTheNamedFormAndMayRewriteIt) {
  io.triggers = {kTriggerFormIn};
  io.rewrite[kTriggerFormIn] = [](std::string f) { return f + "Name:\trewritten\n"; };
  std::unique_ptr<FakeMgr> m = Mgr();
  Error e;
  // The trigger is run with the object's name, which is known once Validate has read ServerID from
  // the parsed form.
  driver.Change(*m, StrRef(Form(store["srv"]).c_str()), StrRef("dm-UpdateServerSpec"), 0, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The first pass names the spec for the trigger; the real one starts over.
  EXPECT_EQ(m->calls, (Log{"new 00", "validate", "new 00", "validate", "save"}));
  EXPECT_EQ(io.log, (Log{"form-in server srv", "archive server srv"}));
  EXPECT_EQ(store["srv"]["Name"], "rewritten");
}

TEST_F(SpecDriver, DeleteRunsItsTriggerAndRecordsTheDeletion) {
  io.triggers = {kTriggerFormDelete};
  Error missing;
  // Existence is checked ahead of the trigger, so an unknown name leaves the log empty.
  driver.Delete(*Mgr(), StrRef("nosuch"), 0, &missing);
  EXPECT_EQ(Messages(missing), "Server 'nosuch' doesn't exist.\n");
  EXPECT_TRUE(io.log.empty());

  Error e;
  driver.Delete(*Mgr(), StrRef("srv"), 0, &e);
  EXPECT_EQ(Messages(e), "Server srv deleted.\n");
  EXPECT_EQ(io.log, (Log{"form-delete server srv", "archive server srv (deleted)"}));
  EXPECT_EQ(store.count("srv"), 0u);

  // A failing form-delete trigger keeps the object.
  store["two"] = store["srv"];
  io.failing = {kTriggerFormDelete};
  Error refused;
  driver.Delete(*Mgr(), StrRef("two"), 0, &refused);
  EXPECT_TRUE(refused.Test());
  EXPECT_EQ(store.count("two"), 1u);
}

TEST_F(SpecDriver, UpdatesInPlaceSaveWithoutARoundTrip) {
  std::unique_ptr<FakeMgr> m = Mgr();
  Error e;
  // The store has no new1: Load supplies the default form, and Save finds it different from an
  // empty entry, hence "saved" and an archive entry.
  driver.Update(*m, StrRef("new1"), 0, &e);
  EXPECT_EQ(Messages(e), "Server new1 saved.\n");
  EXPECT_EQ(m->calls, (Log{"new 00", "validate", "save"}));
  EXPECT_EQ(io.log, (Log{"archive server new1"}));

  // With a form-save trigger the form is reparsed first; change forms are
  // not archived in this mode.
  io.triggers = {kTriggerFormSave, kTriggerFormCommit};
  io.log.clear();
  store["12"] = {{"Change", "12"}, {"Description", "a fix"}};
  std::unique_ptr<FakeMgr> c = Mgr(kSpecTypeChange);
  Error ce;
  driver.Update(*c, StrRef("12"), 0, &ce);
  EXPECT_FALSE(ce.Test()) << Messages(ce);
  // The first "new 00" loads the form, the second parses the text that came back from form-save.
  // Validation runs once, on the parsed copy.
  EXPECT_EQ(c->calls, (Log{"new 00", "new 00", "validate", "save"}));
  EXPECT_EQ(io.log, (Log{"form-save change 12"}));
}

TEST_F(SpecDriver, RearchivingFormatsTheCurrentForm) {
  io.triggers = {kTriggerFormOut, kTriggerFormCommit};
  std::unique_ptr<FakeMgr> m = Mgr();
  Error e;
  // The form is loaded with force and passes form-out on its way to the archive. Nothing is saved,
  // so the installed form-commit trigger does not run.
  driver.Rearchive(*m, StrRef("srv"), &e);
  EXPECT_TRUE(e.IsEmpty()) << Messages(e);
  EXPECT_EQ(m->calls, (Log{"new 10"}));
  EXPECT_EQ(io.log, (Log{"form-out server srv", "archive server srv"}));
}

TEST_F(SpecDriver, OldClientsGetNoCustomisedJobForms) {
  DmrBodText row;
  row.BTkey = "job";
  row.BTattr = DmSpecTemplate::AttrDefinition;
  row.BTtext = "Job;code:101;rq;len:32;;Area;code:110;;";
  // The row must be in the table before the job manager is built, since it is what makes the job
  // form a customised one.
  PutRow(dm->Tables(), kDmtTabBodtext, row);
  io.sendsSpec = 1;
  Error e;
  driver.Output(*Mgr(kSpecTypeJob), StrRef("job000001"), 0, &e);
  EXPECT_EQ(Messages(e), "Must upgrade to 98.2 qxwin to access jobs.\n");
  Error other;
  // The server form has no such row and goes through under the same sendsSpec setting; the single
  // "output" in the log is its own.
  driver.Output(*Mgr(), StrRef("srv"), 0, &other);
  EXPECT_FALSE(other.Test()) << Messages(other);
  EXPECT_EQ(io.log, (Log{"output"}));
}

}  // namespace
