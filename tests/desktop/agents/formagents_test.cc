// The form create, delete and edit agents and the new form agent on a fake
// connection: the commands they send for each type and right, the refusals
// without a command, the confirmations they read, the names they report and
// what they refresh afterwards.

#include "desktop/agents/formagents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "desktop/agents/newformagent.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// The arguments fill the message's placeholders in the order given, so each caller must list them
// as the message expects: DomainDelete takes the spec word first and then the name, as in
// {"Client", "ws3"}. The agents are then given a real message id to recognise, not just a text.
Op::Message Msg(const ErrorId& id, std::initializer_list<const char*> args) {
  Error e;
  e.Set(id);
  for (const char* a : args) e << a;
  return Op::Message(&e, StringTranslator());
}

// The spec command of the type.
QString Word(Obj::ObjectType type) {
  // Goes through the update command of the type, which doubles as the operation type, so the tests
  // build their expected lines from the same mapping: a client gives "client", to which they
  // append " -i" or " -d name".
  return Op::Operation::commandFromType(static_cast<Op::OperationType>(Obj::Form::FormUpdateCommandForType(type)));
}

// What one run of an agent gave: its result and every message passed on.
struct Outcome {
  // Kept apart from ok so that an agent that never finishes can be told from one that finished
  // with false.
  bool ended = false;
  bool ok = false;
  QStringList messages;
};

// A form store with the spec definitions that the tested types need already scripted, so a form
// can be built and turned into text. Each test, or each row of a table, makes its own, which keeps
// the recorded commands and the forms of one case out of the next.
struct AgentStore : FormStore {
  // Write is the default right, so a test that does not choose one sees the commands of an
  // ordinary user. Tests of the force flags pass Admin or Super explicitly.
  AgentStore(Op::MaxPerm perm = Op::MaxPermWrite) : FormStore(true, 31, false) {
    setMaxPerm(perm);
    context.script("spec -o client", Spec({"Client 301 word", "Update 302 date", "Owner 305 line", "Root 307 line",
                                           "View 311 wlist"}));
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select", "User 103 line",
                                        "Description 105 text"}));
    context.script("spec -o group", Spec({"Group 401 word", "Owners 409 wlist", "Users 410 wlist"}));
    context.script("spec -o label", Spec({"Label 651 word", "Update 652 date", "Owner 654 line"}));
    context.script("spec -o stream", Spec({"Stream 701 line", "Update 702 date", "Owner 704 line", "Name 705 line",
                                           "Parent 706 line", "Type 707 line"}));
    context.script("spec -o user", Spec({"User 651 word", "Update 653 date", "Email 652 word",
                                         "Password 657 line"}));
    // JobStatus is a defined field here. Its absence from the text of a saved change therefore
    // comes from the save dropping it, not from a spec that lacks it.
    context.script("spec -o change", Spec({"Change 201 word", "Date 202 date", "Status 205 word",
                                           "Description 206 text", "JobStatus 203 select", "Files 210 llist"}));
    context.script("spec -o typemap", Spec({"TypeMap 601 llist"}));
    context.script("spec -o depot", Spec({"Depot 251 word", "Type 253 word", "Map 255 line",
                                          "Description 257 text"}));
  }
  // Runs the agent through go; waits for its end and for the commands it
  // left behind.
  Outcome run(Obj::AgentSingleShot* agent, const std::function<void()>& go) {
    // Both lambdas write into this local by reference, so the caller gets whatever was gathered up
    // to the return. Messages that an agent passes on later than that are not part of the outcome.
    Outcome out;
    // Connected before go is called, because an agent that refuses its input may end within that
    // call, and a later connection would miss the signal.
    QObject::connect(agent, &Obj::Agent::message,
                     [&out](const Op::Message& m, const Op::Operation*) { out.messages << m.formatted(); });
    QObject::connect(agent, &Obj::AgentSingleShot::done, [&out](bool ok, const Obj::Agent&) {
      out.ended = true;
      out.ok = ok;
    });
    go();
    // An EXPECT, since the ASSERT forms need a function that returns void. If the wait times out
    // the test is marked failed here, so a case that expects ok to be false cannot pass merely
    // because the agent never ended.
    EXPECT_TRUE(QxTest::WaitUntil([&out] { return out.ended; }));
    // An agent can set off refreshes as it ends. The first delivery handles what is already
    // waiting, the event pass runs queued slots that may issue more commands, and the second
    // delivery handles those. Without all three steps a test could look at the recorded commands
    // too early.
    context.deliver();
    QCoreApplication::processEvents();
    context.deliver();
    return out;
  }
  // Gives a form to hand to an agent, with no values set by this method. A type with a list gets
  // its form from that list, so that list and form know each other as in the program; otherwise a
  // free-standing form is made and named.
  Ptr<Obj::Form> form(Obj::ObjectType type, const QString& name) {
    Ptr<Obj::Form> f;
    // Leaves f null both when the type has no list and when the list gives no form, so the
    // fallback below covers either case.
    if (Ptr<Obj::FormList> list = stash->formListForType(type)) f = list->newFormWithID(name);
    if (!f) {
      auto* plain = new Obj::Form(type, stash.get());
      plain->setName(name);
      f = Ptr<Obj::Form>(plain);
    }
    return f;
  }
  // The first record of a command that is no spec definition.
  FakeContext::Record sentRecord() const {
    // Stops at the first match. A test that wants a later command has to clear the records before
    // it, as the pending change test does, or look up the index in commandLines(), as the new form
    // tests do.
    for (const FakeContext::Record& r : context.records)
      if (!r.commandLine.startsWith("spec ")) return r;
    // ADD_FAILURE does not leave the function, so an empty record is returned. The caller's checks
    // then run on empty values instead of on a missing element.
    ADD_FAILURE() << "no command";
    return FakeContext::Record{};
  }
  // The commands that are neither spec definitions nor the connection's.
  QStringList sentSpecCommands() const {
    // Keeps the order of sending, which the tests rely on: the first entry is the fetch, save or
    // deletion under test, and refreshes come after it. Repeated commands stay in the list, so an
    // extra fetch shows up.
    QStringList out;
    for (const QString& c : context.commandLines())
      if (!c.startsWith("spec ")) out << c;
    return out;
  }
};

// ---- create

TEST(FormCreateAgentTest, AnEmptyNameBecomesTheTypesPlaceholder) {
  // The name is settled in setFormType, before any command, so no agent is run here. The last row
  // shows that a given name is kept: CLIENT with "ws3" stays "ws3", while CLIENT with "" becomes
  // the placeholder.
  AgentStore store;
  const struct {
    Obj::ObjectType type;
    const char* name;
    const char* expected;
  } cases[] = {{Obj::STREAM, "", "//x_depot_name_x/x_new_stream_name"},
               {Obj::LABEL, "", "x_new_spec_name_x"},
               {Obj::CLIENT, "", "x_new_spec_name_x"},
               {Obj::PENDING_CHANGE, "", "default"},
               {Obj::JOB, "", "new"},
               {Obj::TYPEMAP, "", "x_new_spec_name_x"},
               {Obj::CLIENT, "ws3", "ws3"}};
  for (const auto& c : cases) {
    auto* agent = new Obj::FormCreateAgent(store.stash.get());
    // The returned form and agent->form() must be the same object, since callers keep the returned
    // one and read the fetched values from it after the run.
    const Ptr<Obj::Form> f = agent->setFormType(c.type, c.name);
    ASSERT_TRUE(f) << c.type;
    EXPECT_EQ(f, agent->form());
    EXPECT_EQ(f->name(), c.expected) << c.type;
    EXPECT_EQ(f->objectType(), c.type);
    // This agent was never started, so the test has to delete it. The other tests start their
    // agents and leave them alone afterwards.
    delete agent;
  }
}

// Covers three outcomes for a template. A client copied from client "t1" adds "-t t1"; a template
// of another type or without a name makes the agent fail before sending anything; for a user the
// template is ignored and the plain fetch goes out. Placeholder names are left out of the line
// too, so an unnamed job gives "job -o", not "job -o new".
TEST(FormCreateAgentTest, TheFetchCommandOfEachTypeAndTemplate) {
  const struct {
    Obj::ObjectType type;
    const char* name;
    Obj::ObjectType templateType;  // PROTECT: no template
    const char* templateName;
    const char* command;  // null: false without a command
  } cases[] = {{Obj::CLIENT, "ws3", Obj::CLIENT, "t1", "client -o -t t1 ws3"},
               {Obj::CLIENT, "ws3", Obj::LABEL, "t1", nullptr},
               {Obj::CLIENT, "ws3", Obj::CLIENT, "", nullptr},
               {Obj::LABEL, "rel2", Obj::LABEL, "rel1", "label -o -t rel1 rel2"},
               // Only workspaces and labels copy a template.
               {Obj::USER, "bob", Obj::USER, "carol", "user -o bob"},
               {Obj::CLIENT, "ws3", Obj::PROTECT, "", "client -o ws3"},
               {Obj::JOB, "", Obj::PROTECT, "", "job -o"},
               {Obj::PENDING_CHANGE, "", Obj::PROTECT, "", "change -o"},
               {Obj::STREAM, "//d/s", Obj::PROTECT, "", "stream -ov //d/s"},
               // The single tables take no name.
               {Obj::TYPEMAP, "", Obj::PROTECT, "", "typemap -o"},
               {Obj::TRIGGERS, "", Obj::PROTECT, "", "triggers -o"}};
  for (const auto& c : cases) {
    AgentStore store;
    // The scripted row holds a field because a fetch answered with an empty row counts as failed.
    // For rows that expect no command the answer is filed under "-", a line that no agent sends.
    store.context.script(c.command ? c.command : "-", FakeContext::Answer{{FormStore::Row({{"Root", "/r"}})}, {}});
    auto* agent = new Obj::FormCreateAgent(store.stash.get());
    agent->setSuppressErrorDialog(true);
    agent->setFormType(c.type, c.name);
    if (c.templateType != Obj::PROTECT) agent->setTemplate(store.form(c.templateType, c.templateName));
    const Outcome out = store.run(agent, [agent] { agent->run(); });
    const QStringList expected = c.command ? QStringList{c.command} : QStringList();
    // Compares the whole list, not just its first entry, so a fetch must not be followed by a
    // refresh or by a second fetch.
    EXPECT_EQ(store.sentSpecCommands(), expected) << c.type << " " << c.name;
    EXPECT_EQ(out.ok, c.command != nullptr) << c.type << " " << c.name;
    if (c.command) {
      // The setting made on the agent has to arrive on the command itself, because that is where
      // the error dialog is suppressed. Tagged output is needed as the form is filled from named
      // fields.
      EXPECT_TRUE(store.sentRecord().tagged);
      EXPECT_TRUE(store.sentRecord().suppressErrorDialog);
    }
  }
}

// The refusal row carries complete data together with a failure message, so it shows that the
// message decides: the data does not rescue the fetch. The empty row shows the reverse, a fetch
// without a complaint that still fails because there is nothing to fill the form with.
TEST(FormCreateAgentTest, TheFormFillsFromTheRowAndFailsOnABadMessageOrAnEmptyRow) {
  const struct {
    const char* what;
    QList<Op::TagDict> rows;
    QList<Op::Message> messages;
    bool ok;
  } cases[] = {
      {"a whole row", {FormStore::Row({{"Client", "ws3"}, {"Root", "/r"}})}, {}, true},
      {"a refusal", {FormStore::Row({{"Client", "ws3"}, {"Root", "/r"}})}, {FakeContext::Failure("no")}, false},
      {"an empty row", {Op::TagDict()}, {}, false},
  };
  for (const auto& c : cases) {
    AgentStore store;
    store.context.script("client -o ws3", FakeContext::Answer{c.rows, c.messages});
    auto* agent = new Obj::FormCreateAgent(store.stash.get());
    const Ptr<Obj::Form> ws = agent->setFormType(Obj::CLIENT, "ws3");
    const Outcome out = store.run(agent, [agent] { agent->run(); });
    EXPECT_EQ(out.ok, c.ok) << c.what;
    // The agent swallows no message of a fetch: the refusal reaches the caller exactly once, and
    // the other rows pass on none.
    EXPECT_EQ(out.messages.size(), c.messages.size()) << c.what;
    if (c.ok) {
      EXPECT_EQ(ws->heldValue("Root").toString(), "/r");
      EXPECT_TRUE(ws->isValid());
      // A spec the server does not have yet is still one to save.
      EXPECT_TRUE(ws->exists());
    }
    // Limited to the refusal. For the empty row the test settles only the result and says nothing
    // about the validity of the form.
    if (!c.messages.isEmpty()) {
      EXPECT_FALSE(ws->isValid()) << c.what;
    }
    // Only the one fetch: the form did not fetch itself again.
    EXPECT_EQ(store.sentSpecCommands(), QStringList{"client -o ws3"}) << c.what;
  }
}

// ---- delete

TEST(FormDeleteAgentTest, TheDeleteCommandByTypeOwnerAndRight) {
  // The force flag needs several things at once: the caller asks for it, the right is Admin or
  // Super, the spec belongs to someone other than the connected user alice, and the type takes the
  // flag. Admin, force and owner bob give "client -d -f ws3"; changing just the owner to alice
  // gives "client -d ws3". Review does not count as an administrator's right, and depots and
  // groups get no flag even from Super.
  const struct {
    Op::MaxPerm perm;
    bool force;
    Obj::ObjectType type;
    const char* name;
    const char* owner;
    const char* command;
  } cases[] = {{Op::MaxPermAdmin, true, Obj::CLIENT, "ws3", "bob", "client -d -f ws3"},
               {Op::MaxPermSuper, true, Obj::CLIENT, "ws3", "bob", "client -d -f ws3"},
               {Op::MaxPermAdmin, true, Obj::CLIENT, "ws3", "alice", "client -d ws3"},
               {Op::MaxPermAdmin, false, Obj::CLIENT, "ws3", "bob", "client -d ws3"},
               {Op::MaxPermWrite, true, Obj::CLIENT, "ws3", "bob", "client -d ws3"},
               {Op::MaxPermReview, true, Obj::CLIENT, "ws3", "bob", "client -d ws3"},
               {Op::MaxPermSuper, true, Obj::DEPOT, "d1", "bob", "depot -d d1"},
               {Op::MaxPermSuper, true, Obj::GROUP, "g1", "bob", "group -d g1"},
               {Op::MaxPermSuper, true, Obj::LABEL, "rel", "bob", "label -d -f rel"},
               {Op::MaxPermSuper, true, Obj::PENDING_CHANGE, "12", "bob", "change -d -f 12"}};
  for (const auto& c : cases) {
    AgentStore store(c.perm);
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    // A change names its owner in the User field, the other specs of this table in Owner. With the
    // wrong field the change would seem to have no other owner.
    f->setValue(c.type == Obj::PENDING_CHANGE ? "User" : "Owner", c.owner);
    auto* agent = new Obj::FormDeleteAgent(store.stash.get());
    agent->setForm(f);
    agent->setForceDelete(c.force);
    // The getter gives the wish combined with the right, without looking at the owner. In the
    // third row it is true although the command carries no -f, because the owner is compared only
    // for the command line.
    EXPECT_EQ(agent->forceDelete(), c.force && (c.perm == Op::MaxPermAdmin || c.perm == Op::MaxPermSuper));
    QList<bool> logged;
    // Connected after the form has been made and just before the run, so the first entry belongs
    // to the deletion. It must be flagged for the log.
    QObject::connect(&store.context, &Op::Context::schedulingOperation,
                     [&logged](const Op::Operation& op) { logged << op.logInfo(); });
    store.run(agent, [agent] { agent->run(); });
    ASSERT_FALSE(store.sentSpecCommands().isEmpty()) << c.command;
    // No answer is scripted for the deletion, so the result of the run is not looked at here, just
    // the line that was sent.
    EXPECT_EQ(store.sentSpecCommands().first(), c.command);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.first()) << c.command;
  }
}

// Success depends on recognising the confirmation of the type, not on the absence of errors: an
// empty answer gives false. The confirmation is consumed and not passed on, whereas any other
// message is. In the last row the two messages thus give passedOn 1, and the failure outweighs the
// confirmation before it.
TEST(FormDeleteAgentTest, OnlyADeletionConfirmationMakesItSucceed) {
  const struct {
    Obj::ObjectType type;
    const char* name;
    QList<Op::Message> messages;
    bool ok;
    int passedOn;
  } cases[] = {
      {Obj::CLIENT, "ws3", {Msg(MsgDm::DomainDelete, {"Client", "ws3"})}, true, 0},
      {Obj::USER, "bob", {Msg(MsgDm::UserDelete, {"bob"})}, true, 0},
      {Obj::GROUP, "g1", {Msg(MsgDm::GroupDeleted, {"g1"})}, true, 0},
      {Obj::JOB, "job1", {Msg(MsgDm::JobDelete, {"job1"})}, true, 0},
      {Obj::DEPOT, "d1", {Msg(MsgDm::DepotDelete, {"d1"})}, true, 0},
      {Obj::PENDING_CHANGE, "12", {Msg(MsgDm::ChangeDeleteSuccess, {"Change 12"})}, true, 0},
      // The command succeeded but said something else.
      {Obj::CLIENT, "ws3", {Msg(MsgDm::DomainNoChange, {"Client", "ws3"})}, false, 1},
      {Obj::CLIENT, "ws3", {}, false, 0},
      {Obj::CLIENT, "ws3", {Msg(MsgDm::DomainDelete, {"Client", "ws3"}), FakeContext::Failure("no")}, false, 1},
  };
  for (const auto& c : cases) {
    AgentStore store;
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    store.context.script(QString("%1 -d %2").arg(Word(c.type), c.name), FakeContext::Answer{{}, c.messages});
    // Raw pointers are enough here because f holds the form until the comparison at the end of the
    // case.
    QList<Obj::Form*> announced;
    QObject::connect(store.stash.get(), &Obj::Stash::formDeleted, [&announced](Obj::Form* d) { announced << d; });
    auto* agent = new Obj::FormDeleteAgent(store.stash.get());
    agent->setForm(f);
    const Outcome out = store.run(agent, [agent] { agent->run(); });
    EXPECT_EQ(out.ok, c.ok) << c.name;
    EXPECT_EQ(out.messages.size(), c.passedOn) << c.name;
    // The form is marked as gone, and formDeleted is emitted once, on success alone. After a
    // failed deletion the form must still count as existing, or it could no longer be saved.
    EXPECT_EQ(f->exists(), !c.ok) << c.name;
    EXPECT_EQ(announced, c.ok ? QList<Obj::Form*>{f.get()} : QList<Obj::Form*>()) << c.name;
  }
}

// The default change has no number on the server that could be deleted. Both agents must still end
// with false: run() reports a failure if done is never emitted, so a silent return would not pass.
TEST(FormDeleteAgentTest, TheDefaultChangeAndAMissingFormFailWithoutACommand) {
  AgentStore store;
  auto* none = new Obj::FormDeleteAgent(store.stash.get());
  EXPECT_FALSE(store.run(none, [none] { none->run(); }).ok);
  auto* def = new Obj::FormDeleteAgent(store.stash.get());
  def->setForm(store.form(Obj::PENDING_CHANGE, "default"));
  EXPECT_FALSE(store.run(def, [def] { def->run(); }).ok);
  EXPECT_TRUE(store.sentSpecCommands().isEmpty()) << store.sentSpecCommands().join(", ").toStdString();
}

TEST(FormDeleteAgentTest, TheListIsRefreshedAfterwardsButNotForOnesOwnUserOrAQuickDelete) {
  const struct {
    Obj::ObjectType type;
    const char* name;
    bool quick;
    const char* list;  // the list command expected after the deletion, or null
  } cases[] = {{Obj::CLIENT, "ws3", false, "clients"},
               {Obj::USER, "bob", false, "users"},
               {Obj::USER, "alice", false, nullptr},
               {Obj::CLIENT, "ws3", true, nullptr}};
  for (const auto& c : cases) {
    AgentStore store;
    const QString word = Word(c.type);
    // The confirmation has to match the type, since users are confirmed by a message of their own.
    // With the wrong one the deletion would count as failed, and the refresh rows would test
    // nothing.
    const Op::Message confirmation = c.type == Obj::USER ? Msg(MsgDm::UserDelete, {c.name})
                                                         : Msg(MsgDm::DomainDelete, {"Client", c.name});
    store.context.script(QString("%1 -d %2").arg(word, c.name), FakeContext::Answer{{}, {confirmation}});
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    auto* agent = new Obj::FormDeleteAgent(store.stash.get());
    Outcome out;
    if (c.quick) {
      // quickDelete gets a name and a type instead of a form and starts the agent itself. The form
      // f made above stays unknown to it and so keeps its state.
      out = store.run(agent, [agent, &c] { agent->quickDelete(c.name, c.type); });
    } else {
      agent->setForm(f);
      out = store.run(agent, [agent] { agent->run(); });
    }
    EXPECT_TRUE(out.ok) << c.name;
    const QStringList sent = store.sentSpecCommands();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), QString("%1 -d %2").arg(word, c.name));
    QStringList lists;
    // Compares the first word alone, because a list command may carry arguments that do not matter
    // here. The deletion itself is skipped by mid(1).
    for (const QString& s : sent.mid(1))
      if (s.section(' ', 0, 0) == (c.type == Obj::USER ? "users" : "clients")) lists << s;
    EXPECT_EQ(!lists.isEmpty(), c.list != nullptr) << c.name << " " << sent.join(", ").toStdString();
    // A quick delete has no form to mark.
    EXPECT_TRUE(f->exists() == c.quick) << c.name;
  }
}

// ---- edit

TEST(FormEditAgentTest, TheSaveCommandByTypeOwnerAndRight) {
  // Force wins over the group owner's flag: with both settings on, a Super user gets "group -i
  // -f", while a Write user falls back to "group -i -a". For clients the owner setting changes
  // nothing, and -f needs the admin setting, the right, and another owner than alice. The typemap
  // gets no flag even from Super.
  const struct {
    Op::MaxPerm perm;
    bool admin;
    bool owner;
    Obj::ObjectType type;
    const char* name;
    const char* ownerName;
    const char* command;
  } cases[] = {{Op::MaxPermWrite, false, true, Obj::GROUP, "g1", "", "group -i -a"},
               {Op::MaxPermWrite, true, true, Obj::GROUP, "g1", "", "group -i -a"},
               {Op::MaxPermSuper, true, true, Obj::GROUP, "g1", "", "group -i -f"},
               {Op::MaxPermWrite, false, true, Obj::CLIENT, "ws3", "bob", "client -i"},
               {Op::MaxPermAdmin, true, false, Obj::CLIENT, "ws3", "bob", "client -i -f"},
               {Op::MaxPermAdmin, true, false, Obj::CLIENT, "ws3", "alice", "client -i"},
               {Op::MaxPermWrite, true, false, Obj::CLIENT, "ws3", "bob", "client -i"},
               {Op::MaxPermSuper, true, false, Obj::TYPEMAP, "", "", "typemap -i"},
               {Op::MaxPermWrite, false, false, Obj::STREAM, "//d/s", "alice", "stream -i -t development"}};
  for (const auto& c : cases) {
    AgentStore store(c.perm);
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    // An empty owner in the table means that the field is not set at all, which differs from
    // setting it to an empty text.
    if (*c.ownerName) f->setValue("Owner", c.ownerName);
    f->setValue(Obj::Form::FormTypeID(c.type), c.name);
    // The save command repeats this value after -t, so the expected "stream -i -t development"
    // comes from the form and not from a default.
    if (c.type == Obj::STREAM) f->setValue("Type", "development");
    if (c.type == Obj::TYPEMAP) f->setValue("TypeMap", QStringList{"text //....txt"});
    if (c.type == Obj::GROUP) f->setValue("Users", QStringList{"alice"});
    auto* agent = new Obj::FormEditAgent(store.stash.get());
    agent->setForm(f);
    agent->setAllowAdminEdit(c.admin);
    agent->setAllowOwnerEdit(c.owner);
    // Taken before the run as the expected input. The check that it is not empty matters: a
    // missing input also reads as an empty text, and two empty texts would compare equal.
    const QString text = f->formatted();
    ASSERT_FALSE(text.isEmpty()) << c.command;
    store.run(agent, [agent] { agent->run(); });
    const QStringList sent = store.sentSpecCommands();
    ASSERT_FALSE(sent.isEmpty()) << c.command;
    EXPECT_EQ(sent.first(), c.command);
    // The text goes only as the named input.
    EXPECT_EQ(store.sentRecord().inputs.value("inputForm"), text) << c.command;
  }
}

// The name is read from the message, not from the form: the form is "12", but the confirmation
// "Change 124" makes newName "124". An unchanged user counts as saved, an unchanged group does
// not. The last row shows that name and result are independent: the confirmation still yields
// "ws3", while the failure after it makes the save false.
TEST(FormEditAgentTest, TheSavedNameComesFromTheConfirmation) {
  const struct {
    Obj::ObjectType type;
    const char* name;
    QList<Op::Message> messages;
    const char* newName;
    bool ok;
  } cases[] = {
      {Obj::PENDING_CHANGE, "123", {Msg(MsgDm::ChangeUpdated, {"Change 123"})}, "123", true},
      {Obj::PENDING_CHANGE, "12", {Msg(MsgDm::ChangeCreated, {"Change 124", "2"})}, "124", true},
      {Obj::USER, "bob", {Msg(MsgDm::UserSave, {"bob"})}, "bob", true},
      {Obj::USER, "bob", {Msg(MsgDm::UserNoChange, {"bob"})}, "bob", true},
      {Obj::JOB, "job1", {Msg(MsgDm::JobSave, {"job1"})}, "job1", true},
      {Obj::CLIENT, "ws3", {Msg(MsgDm::DomainSave, {"Client", "ws3"})}, "ws3", true},
      {Obj::GROUP, "g1", {Msg(MsgDm::GroupCreated, {"g1"})}, "g1", true},
      {Obj::GROUP, "g1", {Msg(MsgDm::GroupNotUpdated, {"g1"})}, "", false},
      {Obj::DEPOT, "d1", {Msg(MsgDm::DepotSave, {"d1"})}, "d1", true},
      // Single tables name nothing; every other spec must be named.
      {Obj::TYPEMAP, "", {}, "", true},
      {Obj::LABEL, "rel", {}, "", false},
      {Obj::CLIENT, "ws3", {Msg(MsgDm::DomainSave, {"Client", "ws3"}), FakeContext::Failure("no")}, "ws3", false},
  };
  for (const auto& c : cases) {
    AgentStore store;
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    f->setValue("Description", "d");
    f->setValue(Obj::Form::FormTypeID(c.type), c.name);
    if (c.type == Obj::TYPEMAP) f->setValue("TypeMap", QStringList{"text //....txt"});
    const QString word = Word(c.type);
    // With the Write right and neither edit setting switched on, each type in this table saves
    // with a plain -i, groups included.
    store.context.script(word + " -i", FakeContext::Answer{{}, c.messages});
    // Collects each formSaved signal, and the comparison below is with a list of one entry. The
    // signal must therefore come exactly once per run, for failed saves too, with the same name
    // that newName() gives.
    QList<QPair<bool, QString>> saved;
    QObject::connect(store.stash.get(), &Obj::Stash::formSaved,
                     [&saved](Obj::Form*, bool ok, const QString& n) { saved << qMakePair(ok, n); });
    auto* agent = new Obj::FormEditAgent(store.stash.get());
    agent->setForm(f);
    const Outcome out = store.run(agent, [agent] { agent->run(); });
    EXPECT_EQ(store.sentSpecCommands().value(0), word + " -i") << c.name;
    EXPECT_EQ(out.ok, c.ok) << word.toStdString() << " " << c.name;
    EXPECT_EQ(agent->newName(), c.newName) << word.toStdString() << " " << c.name;
    // Every message reaches the caller, the confirmations too.
    EXPECT_EQ(out.messages.size(), c.messages.size()) << c.name;
    EXPECT_EQ(saved, (QList<QPair<bool, QString>>{{c.ok, c.newName}})) << c.name;
  }
}

// All the agents share one store, so the single check at the end proves that none of them sent
// anything. Each must also end properly, since run() fails the test if done does not come.
TEST(FormEditAgentTest, FormsThatCannotBeSavedFailWithoutACommand) {
  AgentStore store;
  auto* none = new Obj::FormEditAgent(store.stash.get());
  none->setForm(Ptr<Obj::Form>());
  EXPECT_FALSE(store.run(none, [none] { none->run(); }).ok);
  auto* noneValues = new Obj::FormEditAgent(store.stash.get());
  // Values alone are not enough: they are merged into the text of a form, and this agent has none.
  EXPECT_FALSE(store.run(noneValues, [noneValues] { noneValues->save(QHash<QString, QVariant>{{"A", 1}}); }).ok);

  // The form has its name filled in, so it is the cleared exists flag that makes it unfit for
  // saving.
  Ptr<Obj::Form> gone = store.form(Obj::CLIENT, "ws3");
  gone->setValue("Client", "ws3");
  gone->setExists(false);
  auto* missing = new Obj::FormEditAgent(store.stash.get());
  missing->setForm(gone);
  EXPECT_FALSE(store.run(missing, [missing] { missing->run(); }).ok);

  // The default change is refused even though it has a description; the edit agent saves numbered
  // changes.
  Ptr<Obj::Form> def = store.form(Obj::PENDING_CHANGE, "default");
  def->setValue("Description", "d");
  auto* pending = new Obj::FormEditAgent(store.stash.get());
  pending->setForm(def);
  EXPECT_FALSE(store.run(pending, [pending] { pending->run(); }).ok);

  auto* empty = new Obj::FormEditAgent(store.stash.get());
  empty->setForm(gone);
  EXPECT_FALSE(store.run(empty, [empty] { empty->save(QString()); }).ok);
  EXPECT_TRUE(store.sentSpecCommands().isEmpty()) << store.sentSpecCommands().join(", ").toStdString();
}

// Follows the sent text through both ways of saving, the form as it is and the form with values
// laid over it. No answer is scripted, since what matters is the input and not the result.
TEST(FormEditAgentTest, APendingChangeLosesItsJobStatusAndGivenValuesGoIntoTheText) {
  AgentStore store;
  Ptr<Obj::Form> twelve = store.form(Obj::PENDING_CHANGE, "12");
  twelve->setValue("Change", "12");
  twelve->setValue("Description", "old");
  twelve->setValue("JobStatus", "closed");
  auto* agent = new Obj::FormEditAgent(store.stash.get());
  agent->setForm(twelve);
  store.run(agent, [agent] { agent->run(); });
  const QString sent = store.sentRecord().inputs.value("inputForm");
  EXPECT_FALSE(sent.contains("JobStatus")) << sent.toStdString();
  EXPECT_TRUE(sent.contains("old"));

  // sentRecord() returns the first match, so without clearing it would give the text of the first
  // save again.
  store.context.records.clear();
  auto* values = new Obj::FormEditAgent(store.stash.get());
  values->setForm(twelve);
  store.run(values, [values] { values->save(QHash<QString, QVariant>{{"Description", "new words"}}); });
  const QString merged = store.sentRecord().inputs.value("inputForm");
  EXPECT_TRUE(merged.contains("new words")) << merged.toStdString();
  // The form's other values go along.
  EXPECT_TRUE(merged.contains("Change:\t12")) << merged.toStdString();
  // The given value replaces the one held by the form: "new words" is sent in place of "old", not
  // next to it.
  EXPECT_FALSE(merged.contains("old")) << merged.toStdString();
  // The values went into the text only.
  EXPECT_EQ(twelve->heldValue("Description").toString(), "old");
}

// Command lines can be shown and logged, so the password may travel in the input text alone. The
// line and the argument list are separate fields of the record, and both are checked.
TEST(FormEditAgentTest, APasswordStaysOutOfTheCommandLine) {
  AgentStore store(Op::MaxPermSuper);
  Ptr<Obj::Form> bob = store.form(Obj::USER, "bob");
  bob->setValue("User", "bob");
  bob->setValue("Password", "s3cr3t-pw");
  auto* agent = new Obj::FormEditAgent(store.stash.get());
  agent->setForm(bob);
  store.run(agent, [agent] { agent->run(); });
  const FakeContext::Record r = store.sentRecord();
  EXPECT_TRUE(r.inputs.value("inputForm").contains("s3cr3t-pw"));
  EXPECT_FALSE(r.commandLine.contains("s3cr3t-pw"));
  EXPECT_FALSE(r.args.join(' ').contains("s3cr3t-pw"));
}

// What is fetched again depends on whether the spec was new. The placeholder names "new" and
// "x_new_spec_name_x" lead to a list refresh without a fetch of the form, whereas the saved
// "job000007" is fetched itself and its list is left alone. The refusal row sets dirtyList, so
// even a request to refresh the list has no effect after a failed save.
TEST(FormEditAgentTest, ASuccessfulSaveRefreshesWhatItTouched) {
  const struct {
    Obj::ObjectType type;
    const char* name;
    bool dirtyList;
    Op::Message confirmation;
    QStringList refreshed;  // the commands after the save
  } cases[] = {
      // A workspace the list does not hold: the form and the list.
      {Obj::CLIENT, "ws3", false, Msg(MsgDm::DomainSave, {"Client", "ws3"}), {"client -o ws3", "clients"}},
      // A new job: only the job list.
      {Obj::JOB, "new", false, Msg(MsgDm::JobSave, {"job000007"}), {"jobs"}},
      {Obj::JOB, "job000007", false, Msg(MsgDm::JobSave, {"job000007"}), {"job -o job000007"}},
      {Obj::LABEL, "x_new_spec_name_x", false, Msg(MsgDm::DomainSave, {"Label", "rel"}), {"labels"}},
      // A refusal refreshes nothing.
      {Obj::CLIENT, "ws3", true, FakeContext::Failure("no"), {}},
  };
  for (const auto& c : cases) {
    AgentStore store;
    Ptr<Obj::Form> f = store.form(c.type, c.name);
    f->setValue(Obj::Form::FormTypeID(c.type), c.name);
    f->setValue("Description", "d");
    const QString word = Word(c.type);
    store.context.script(word + " -i", FakeContext::Answer{{}, {c.confirmation}});
    auto* agent = new Obj::FormEditAgent(store.stash.get());
    agent->setForm(f);
    agent->setDirtyList(c.dirtyList);
    store.run(agent, [agent] { agent->run(); });
    QStringList after = store.sentSpecCommands();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.takeFirst(), word + " -i");
    QStringList words;
    // Fetches of the spec are kept whole so that the name is checked, and list commands are cut to
    // their first word because their arguments do not matter. For a client, "client -o ws3" stays
    // as it is, while a "clients" command with arguments becomes "clients".
    for (const QString& a : after) words << (a.section(' ', 0, 0) == word ? a : a.section(' ', 0, 0));
    // Both lists are sorted as the order of the refreshes is not promised. Duplicates remain, so
    // fetching the same thing twice would still fail the comparison.
    words.sort();
    QStringList expected = c.refreshed;
    expected.sort();
    EXPECT_EQ(words, expected) << word.toStdString() << " " << c.name << ": " << after.join(", ").toStdString();
  }

  // Without the refresh setting nothing is fetched again.
  AgentStore store;
  Ptr<Obj::Form> f = store.form(Obj::CLIENT, "ws3");
  f->setValue("Client", "ws3");
  store.context.script("client -i", FakeContext::Answer{{}, {Msg(MsgDm::DomainSave, {"Client", "ws3"})}});
  auto* agent = new Obj::FormEditAgent(store.stash.get());
  agent->setForm(f);
  // The save is the same as in the first row of the table, where it leads to two more commands.
  // Here it has to be the only one.
  agent->setRefresh(Obj::Agent::NoRefresh);
  EXPECT_TRUE(store.run(agent, [agent] { agent->run(); }).ok);
  EXPECT_EQ(store.sentSpecCommands(), QStringList{"client -i"});
}

// Walks one agent through the life of its form. The first values to arrive in an empty form are
// its loading and not an edit by someone else; after that, a differing content is reported once;
// and from the start of the save on, nothing is.
TEST(FormEditAgentTest, AChangedFormIsReportedButNotItsFirstFill) {
  AgentStore store;
  Ptr<Obj::Form> empty = store.form(Obj::CLIENT, "ws3");
  auto* agent = new Obj::FormEditAgent(store.stash.get());
  int changes = 0;
  QObject::connect(agent, &Obj::FormEditAgent::formChanged, [&changes] { ++changes; });
  agent->setForm(empty);
  // Connecting did not make the form fetch itself.
  store.context.deliver();
  EXPECT_TRUE(store.sentSpecCommands().isEmpty());
  empty->setValue("Client", "ws3");
  emit empty->updated();
  EXPECT_EQ(changes, 0);
  empty->setValue("Root", "/r");
  emit empty->updated();
  EXPECT_EQ(changes, 1);
  // The signal comes again with unchanged values and must not count, so the agent goes by the
  // content of the form and not by the signal alone.
  emit empty->updated();
  EXPECT_EQ(changes, 1);
  // Once started, updates are the save's own business.
  store.context.script("client -i", FakeContext::Answer{{}, {Msg(MsgDm::DomainSave, {"Client", "ws3"})}});
  // Keeps the save from fetching the form again, so the update sent by hand below is the only
  // thing that could raise the count.
  agent->setRefresh(Obj::Agent::NoRefresh);
  store.run(agent, [agent] { agent->run(); });
  empty->setValue("Root", "/s");
  emit empty->updated();
  EXPECT_EQ(changes, 1);
}

// ---- new form

struct NewFormRun {
  // Holds copies of what the agent reported, so that the tests need not touch the agent after its
  // run.
  Outcome out;
  bool existed = false;
  QString newName;
};

// Runs a new form agent to its end. An empty name stands for a spec that the server is to name,
// and the values are laid over the fetched ones before the save.
NewFormRun RunNewForm(AgentStore& store, Obj::ObjectType type, const QString& name,
                      const QHash<QString, QVariant>& values = {}) {
  auto* agent = new Obj::NewFormAgent(store.stash.get(), type);
  agent->setName(name);
  agent->setOverriddenValues(values);
  NewFormRun r;
  // Connected before run() adds its own handler for done. Qt calls directly connected slots in the
  // order of connection, so both fields are filled before the wait can end.
  QObject::connect(agent, &Obj::AgentSingleShot::done, [&r, agent](bool, const Obj::Agent&) {
    r.existed = agent->isFormExisted();
    r.newName = agent->newName();
  });
  r.out = store.run(agent, [agent] { agent->run(); });
  return r;
}

TEST(NewFormAgentTest, ATakenNameEndsBeforeAnySave) {
  AgentStore store(Op::MaxPermSuper);
  // The Update date is what gives away an existing spec: the server answers a fetch of an unknown
  // name with a filled row as well, but without that date. The rows of the following tests leave
  // it out and go on to be saved.
  store.context.script("client -o ws3", FakeContext::Answer{{FormStore::Row({{"Client", "ws3"},
                                                                              {"Update", "1700000000"}})}, {}});
  // Run with the Super right and with a value to set, which shows that neither of them lets the
  // agent overwrite a spec that is already there.
  const NewFormRun r = RunNewForm(store, Obj::CLIENT, "ws3", {{"Root", "/r"}});
  EXPECT_FALSE(r.out.ok);
  EXPECT_TRUE(r.existed);
  EXPECT_EQ(store.sentSpecCommands(), QStringList{"client -o ws3"});
}

TEST(NewFormAgentTest, ANewJobIsFetchedAsNewAndSavedUnderTheServersName) {
  AgentStore store;
  store.context.script("job -o", FakeContext::Answer{{FormStore::Row({{"Job", "new"}, {"Status", "open"},
                                                                       {"User", "alice"}})}, {}});
  store.context.script("job -i", FakeContext::Answer{{}, {Msg(MsgDm::JobSave, {"job000007"})}});
  // A field the form does not know is handed to it as it is.
  const NewFormRun r = RunNewForm(store, Obj::JOB, "", {{"Description", "broken"}, {"Nonsense", "kept"}});
  EXPECT_TRUE(r.out.ok);
  EXPECT_FALSE(r.existed);
  EXPECT_EQ(r.newName, "job000007");
  const QStringList sent = store.sentSpecCommands();
  // More commands may follow the save, such as a refresh of the job list, so only the first two
  // are pinned down.
  ASSERT_GE(sent.size(), 2);
  EXPECT_EQ(sent.mid(0, 2), (QStringList{"job -o", "job -i"}));
  // A user below admin: a plain save.
  const FakeContext::Record& save = store.context.records[store.context.commandLines().indexOf("job -i")];
  // The caller did not ask for this: the new form agent suppresses the dialog of its save by
  // itself and leaves it to the caller to show the messages.
  EXPECT_TRUE(save.suppressErrorDialog);
  EXPECT_TRUE(save.inputs.value("inputForm").contains("broken"));
  // Both steps' messages reach the caller.
  EXPECT_EQ(r.out.messages.size(), 1);
}

// Nobody sets an edit permission here, so the agent has to switch on the admin edit itself and
// leave the decision to the right. The fetched owner is bob, not the connected alice: Write saves
// with "client -i", Admin and Super with "client -i -f".
TEST(NewFormAgentTest, TheSaveForcesAnotherOwnersSpecOnlyForAdministrators) {
  const struct {
    Op::MaxPerm perm;
    const char* command;
  } cases[] = {{Op::MaxPermWrite, "client -i"}, {Op::MaxPermAdmin, "client -i -f"}, {Op::MaxPermSuper, "client -i -f"}};
  for (const auto& c : cases) {
    AgentStore store(c.perm);
    store.context.script("client -o ws3",
                         FakeContext::Answer{{FormStore::Row({{"Client", "ws3"}, {"Owner", "bob"}})}, {}});
    // Scripted under the expected line, so a save with other flags would not receive this
    // confirmation and the run would not succeed.
    store.context.script(c.command, FakeContext::Answer{{}, {Msg(MsgDm::DomainSave, {"Client", "ws3"})}});
    const NewFormRun r = RunNewForm(store, Obj::CLIENT, "ws3");
    EXPECT_TRUE(r.out.ok) << c.command;
    EXPECT_EQ(r.newName, "ws3") << c.command;
    EXPECT_EQ(store.sentSpecCommands().mid(0, 2), (QStringList{"client -o ws3", c.command}));
  }
}

// Root is part of the client spec and must reach the saved text. Nonsense is not, and must be
// neither rejected nor lost: the form holds it after the save. Whether it appears in the text is
// left open.
TEST(NewFormAgentTest, UnknownFieldsReachTheFormAsTheyAre) {
  AgentStore store;
  store.context.script("client -o ws3", FakeContext::Answer{{FormStore::Row({{"Client", "ws3"}})}, {}});
  auto* agent = new Obj::NewFormAgent(store.stash.get(), Obj::CLIENT);
  agent->setName("ws3");
  agent->setOverriddenValues({{"Root", "/r"}, {"Nonsense", "kept"}});
  Ptr<Obj::Form> saved;
  // The test has no other way to the form that the agent makes for itself. Wrapping it in a Ptr
  // keeps it for the checks after the run.
  QObject::connect(store.stash.get(), &Obj::Stash::formSaved,
                   [&saved](Obj::Form* f, bool, const QString&) { saved = Ptr<Obj::Form>(f); });
  store.context.script("client -i", FakeContext::Answer{{}, {Msg(MsgDm::DomainSave, {"Client", "ws3"})}});
  EXPECT_TRUE(store.run(agent, [agent] { agent->run(); }).ok);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->heldValue("Nonsense").toString(), "kept");
  EXPECT_TRUE(store.sentRecord().commandLine == "client -o ws3");
  const int save = store.context.commandLines().indexOf("client -i");
  ASSERT_GE(save, 0);
  EXPECT_TRUE(store.context.records[save].inputs.value("inputForm").contains("/r"));
}

// A failed fetch must stop the agent before the save, and a failed save must leave no name behind.
// In both cases isFormExisted() stays false, so a caller can tell a refusal by the server from a
// name that is taken.
TEST(NewFormAgentTest, AFailedFetchOrSaveEndsFalse) {
  const struct {
    const char* what;
    FakeContext::Answer fetch;
    FakeContext::Answer save;
    QStringList sent;
  } cases[] = {
      {"fetch", FakeContext::Answer{{}, {FakeContext::Failure("no")}}, FakeContext::Answer{{}, {}}, {"client -o ws3"}},
      {"save", FakeContext::Answer{{FormStore::Row({{"Client", "ws3"}})}, {}},
       FakeContext::Answer{{}, {FakeContext::Failure("no")}}, {"client -o ws3", "client -i"}},
  };
  for (const auto& c : cases) {
    AgentStore store;
    store.context.script("client -o ws3", c.fetch);
    store.context.script("client -i", c.save);
    const NewFormRun r = RunNewForm(store, Obj::CLIENT, "ws3");
    EXPECT_FALSE(r.out.ok) << c.what;
    EXPECT_FALSE(r.existed) << c.what;
    EXPECT_TRUE(r.newName.isEmpty()) << c.what;
    // The failure is passed on once, whichever step it comes from; the agent neither repeats it
    // nor adds a message of its own.
    EXPECT_EQ(r.out.messages.size(), 1) << c.what;
    EXPECT_EQ(store.sentSpecCommands().mid(0, c.sent.size()), c.sent) << c.what;
  }
}

}  // namespace
