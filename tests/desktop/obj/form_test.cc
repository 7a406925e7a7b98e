// Spec forms: filled whole by "<type> -o", partly from a list row, and
// fetching themselves whole on the first read of a value the row lacked.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <list>
#include <string>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/protect.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

Ptr<Obj::Form> MakeForm(FormStore& store, Obj::ObjectType type, const QString& name) {
  auto* f = new Obj::Form(type, store.stash.get());
  f->setName(name);
  return Ptr<Obj::Form>(f);
}

TEST(FormTest, APartlyFilledWorkspaceFetchesItselfOnceForAMissingValue) {
  FormStore store;
  FakeContext::Answer whole;
  whole.rows << FormStore::Row({{"Client", "ws1"}, {"Root", "/ws"}, {"Update", "1700000000"}});
  store.context.script("client -o ws1", whole);
  Ptr<Obj::Form> ws = MakeForm(store, Obj::CLIENT, "ws1");
  ws->updateData(FormStore::Row({{"client", "ws1"}, {"Owner", "alice"}, {"Update", "1700000000"}}));
  ASSERT_TRUE(ws->isValid());
  ASSERT_TRUE(ws->isPartiallyValid());
  EXPECT_EQ(ws->owner(), "alice");
  store.context.deliver();
  EXPECT_TRUE(store.commands("client").isEmpty());

  EXPECT_FALSE(ws->value("Root").isValid());
  EXPECT_FALSE(ws->value("Root").isValid());
  QCoreApplication::processEvents();
  store.context.deliver();
  EXPECT_EQ(store.commands("client"), QStringList{"client -o ws1"});
  EXPECT_EQ(ws->value("Root").toString(), "/ws");
  // The whole form never turns partial again.
  ws->updateData(FormStore::Row({{"client", "ws1"}, {"Update", "1700000001"}}));
  EXPECT_FALSE(ws->isPartiallyValid());
}

TEST(FormTest, JobsAndFormsNamedNoneAreNotFetched) {
  FormStore store;
  Ptr<Obj::Form> job = MakeForm(store, Obj::JOB, "job000001");
  job->updateData(FormStore::Row({{"Job", "job000001"}}));
  EXPECT_FALSE(job->value("Status").isValid());
  Ptr<Obj::Form> none = MakeForm(store, Obj::CLIENT, "none");
  Ptr<Obj::Form> fresh = MakeForm(store, Obj::JOB, "new");
  EXPECT_TRUE(none->validate(store.stash.get(), -1, true));
  EXPECT_TRUE(fresh->validate(store.stash.get(), -1, true));
  QCoreApplication::processEvents();
  store.context.deliver();
  EXPECT_TRUE(store.commands("job").isEmpty());
  EXPECT_TRUE(store.commands("client").isEmpty());
  EXPECT_TRUE(none->isValid());
  EXPECT_TRUE(fresh->isValid());
}

TEST(FormTest, EachTypeFetchesWithItsCommand) {
  FormStore store;
  const struct {
    Obj::ObjectType type;
    const char* name;
    const char* command;
  } cases[] = {{Obj::STREAM, "//d/s", "stream -o -v //d/s"},
               {Obj::PROTECT, "", "protect -o"},
               {Obj::TYPEMAP, "", "typemap -o"},
               {Obj::PENDING_CHANGE, "12", "change -o 12"},
               {Obj::USER, "bob", "user -o bob"}};
  for (const auto& c : cases) {
    store.context.records.clear();
    Ptr<Obj::Form> f = MakeForm(store, c.type, c.name);
    f->validate(store.stash.get(), -1, true);
    store.context.deliver();
    QStringList expected{c.command};
    // A user the server does not know has the user list checked again.
    if (c.type == Obj::USER) expected << "users -a";
    EXPECT_EQ(store.context.commandLines(), expected);
    ASSERT_FALSE(store.context.records.isEmpty());
    EXPECT_TRUE(store.context.records[0].tagged);
  }
}

TEST(FormTest, AFetchFillsTheFormOrFindsNoSpec) {
  FormStore store;
  FakeContext::Answer found;
  found.rows << FormStore::Row({{"Client", "ws1"}, {"Root", "/ws"}, {"Update", "1700000000"}});
  store.context.script("client -o ws1", found);
  // A workspace the server does not have comes without a date.
  FakeContext::Answer missing;
  missing.rows << FormStore::Row({{"Client", "ws2"}, {"Root", "/new"}});
  store.context.script("client -o ws2", missing);
  FakeContext::Answer failed;
  failed.messages << FakeContext::Failure("no such user");
  store.context.script("user -o bob", failed);

  QList<QPair<QString, bool>> updates;
  QObject::connect(store.stash.get(), &Obj::Stash::formUpdated,
                   [&](Obj::Form* f, bool ok) { updates << qMakePair(f->name(), ok); });
  Ptr<Obj::Form> ws1 = MakeForm(store, Obj::CLIENT, "ws1");
  Ptr<Obj::Form> ws2 = MakeForm(store, Obj::CLIENT, "ws2");
  Ptr<Obj::Form> bob = MakeForm(store, Obj::USER, "bob");
  for (const auto& f : {ws1, ws2, bob}) f->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(ws1->value("Root").toString(), "/ws");
  EXPECT_TRUE(ws1->exists());
  EXPECT_TRUE(ws1->isValid());
  EXPECT_FALSE(ws2->exists());
  EXPECT_TRUE(ws2->isValid());
  EXPECT_FALSE(bob->isValid());
  std::sort(updates.begin(), updates.end());
  const QList<QPair<QString, bool>> expected{{"bob", false}, {"ws1", true}, {"ws2", true}};
  EXPECT_EQ(updates, expected);
}

// A message of the given severity that does not fail the command itself.
Op::Message Note(int severity, const char* text) {
  static std::list<std::string> texts;  // the ids keep their formats
  texts.emplace_back(text);
  const ErrorId id = {(severity << 28) | (1 << 16), texts.back().c_str()};
  Error e;
  e.Set(id);
  return Op::Message(&e, StringTranslator());
}

TEST(FormTest, AnInfoMessageAfterABadOneLeavesTheFetchFailed) {
  const Op::Message info = Note(E_INFO, "just a note");
  const Op::Message warning = Note(E_WARN, "user bob has no access");
  ASSERT_FALSE(info.isBad());
  ASSERT_TRUE(warning.isBad());
  const struct {
    QList<Op::Message> messages;
    bool valid;
  } cases[] = {{{warning, info}, false},
               {{info, warning}, false},
               {{FakeContext::Failure("no such user"), info}, false},
               {{info}, true}};
  int i = 0;
  for (const auto& c : cases) {
    FormStore store;
    FakeContext::Answer answer;
    answer.rows << FormStore::Row({{"User", "bob"}, {"Update", "1700000000"}});
    answer.messages = c.messages;
    store.context.script("user -o bob", answer);
    Ptr<Obj::Form> bob = MakeForm(store, Obj::USER, "bob");
    bob->validate(store.stash.get(), -1, true);
    store.context.deliver();
    EXPECT_EQ(bob->isValid(), c.valid) << i;
    EXPECT_EQ(bob->updateFailed(), !c.valid) << i++;
  }
}

TEST(FormTest, ARowWithTheFormsDateChangesNothingAndAShortenedDescriptionRefetches) {
  FormStore store;
  FakeContext::Answer ws;
  ws.rows << FormStore::Row({{"Client", "ws1"}, {"Owner", "alice"}, {"Update", "1700000000"}});
  store.context.script("client -o ws1", ws);
  Ptr<Obj::Form> form = MakeForm(store, Obj::CLIENT, "ws1");
  form->validate(store.stash.get(), -1, true);
  store.context.deliver();
  ASSERT_TRUE(form->isValid());
  form->updateData(FormStore::Row({{"client", "ws1"}, {"Owner", "bob"}, {"Update", "1700000000"}}));
  EXPECT_EQ(form->owner(), "alice");
  EXPECT_FALSE(form->isPartiallyValid());
  form->updateData(FormStore::Row({{"client", "ws1"}, {"Owner", "bob"}, {"Update", "1700000005"}}));
  EXPECT_EQ(form->owner(), "bob");

  FakeContext::Answer change;
  change.rows << FormStore::Row({{"Change", "12"}, {"Date", "100"}, {"Description", "old"}});
  store.context.script("change -o 12", change);
  Ptr<Obj::Form> c = MakeForm(store, Obj::CHANGE, "12");
  c->validate(store.stash.get(), -1, true);
  store.context.deliver();
  ASSERT_TRUE(c->isValid());
  store.context.records.clear();
  for (int length : {249, 250}) {
    c->updateData(FormStore::Row(
        {{"change", "12"}, {"Date", QString::number(length)}, {"desc", QString(length, 'x')}}));
    store.context.deliver();
    EXPECT_EQ(store.commands("change").size(), length == 250 ? 1 : 0) << length;
  }
}

TEST(FormTest, KeysFollowTheServersCaseRule) {
  for (bool cs : {true, false}) {
    FormStore store(cs);
    EXPECT_EQ(Obj::Form::HashKey("Main", store.stash.get()), cs ? "Main" : "main");
  }
  EXPECT_EQ(Obj::Form::FormTypeString(Obj::PENDING_CHANGE), "Pending Change");
  EXPECT_EQ(Obj::Form::FormTypeID(Obj::PROTECT), "Unknown");
  EXPECT_EQ(Obj::Form::FormUpdateCommandForType(Obj::DIRECTORY), -1);
}

TEST(ProtectTest, TheTableReadsBackAsItsLinesAndStartsEmpty) {
  FormStore store;
  Ptr<Obj::Protect> table = store.stash->protectionsForm();
  ASSERT_TRUE(table);
  EXPECT_EQ(store.stash->protectionsForm(), table);
  EXPECT_EQ(store.stash->formForID(Obj::PROTECT, QString()), Ptr<Obj::Form>(table));
  EXPECT_TRUE(table->getProtectTable().isEmpty());
  const QStringList lines{"write user * * //...", "", "super user alice * //...", "",
                          "super user alice * //..."};
  table->setProtectTable(lines);
  EXPECT_EQ(table->getProtectTable(), lines);
  table->setProtectTable({});
  EXPECT_TRUE(table->getProtectTable().isEmpty());
}

}  // namespace
