// The object base: when refreshes start, what a refresh that was overtaken
// delivers, the callers waiting for validity, ages on the model's clock,
// and the type texts.

#include <gtest/gtest.h>

#include <QPointer>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Obj::Object;
using Obj::Testing::CountingObject;
using Obj::Testing::Receiver;

// Counts the updated() signals of an object.
struct UpdatedCount {
  // Connecting makes this a watcher, so creating the counter can itself start a refresh. The
  // lambda captures this and has no context object, so the counter must be alive whenever the
  // object signals.
  explicit UpdatedCount(Object* o) {
    QObject::connect(o, QOverload<>::of(&Object::updated), [this] { ++n; });
  }
  int n = 0;
};

TEST(ObjectStatesTest, OnlyTheFirstConnectionToItsOwnSignalsStartsARefresh) {
  CountingObject o;
  // With false as the last argument, validate() does nothing for an object that nobody watches.
  EXPECT_FALSE(o.validate(nullptr, -1, false));
  EXPECT_EQ(o.updates, 0);

  QObject watcher;
  QObject::connect(&o, &QObject::destroyed, &watcher, [] {});
  QObject::connect(&o, &QObject::objectNameChanged, &watcher, [] {});
  EXPECT_EQ(o.updates, 0) << "QObject's own signals are no watchers of the data";

  // The refresh starts inside connect(), before any event loop runs. Later connections find the
  // object watched and updating, so the count stays at 1.
  QObject::connect(&o, QOverload<>::of(&Object::updated), &watcher, [] {});
  EXPECT_EQ(o.updates, 1);
  EXPECT_TRUE(o.isUpdating());
  QObject::connect(&o, QOverload<Object*>::of(&Object::updated), &watcher, [](Object*) {});
  QObject::connect(&o, &CountingObject::changed, &watcher, [] {});
  EXPECT_EQ(o.updates, 1);

  // Watched again after everybody left, a valid object stays as it is.
  o.markValid(true);
  QObject::disconnect(&o, nullptr, &watcher, nullptr);
  QObject::connect(&o, &CountingObject::changed, &watcher, [] {});
  EXPECT_EQ(o.updates, 1);
  EXPECT_TRUE(o.isValid());
}

TEST(ObjectStatesTest, ASubclassSignalAloneStartsTheRefresh) {
  CountingObject o;
  QObject watcher;
  // The signal is declared in the subclass, so the base must recognise it as one about the data
  // without having it among its own.
  QObject::connect(&o, &CountingObject::changed, &watcher, [] {});
  EXPECT_EQ(o.updates, 1);
}

TEST(ObjectStatesTest, ARefreshOvertakenByDirtyDeliversNothingAndAnotherFollows) {
  QStringList calls;
  Receiver r("r", &calls);
  CountingObject o;
  UpdatedCount updated(&o);  // the connection starts refresh 1
  ASSERT_EQ(o.updates, 1);
  o.invokeWhenValid(&r, "ready", nullptr);
  EXPECT_EQ(o.updates, 1) << "waiting on an updating object starts nothing";

  // The refresh under way may have read data from before this call. The object is therefore marked
  // Redirtied, and no second refresh runs beside the first.
  o.dirty(nullptr);
  EXPECT_EQ(o.state(), Object::Redirtied);
  // This ends refresh 1, whose result is already out of date: no caller is told, no signal goes
  // out, and refresh 2 starts at once. The next markValid(true) delivers to the receiver that has
  // waited since refresh 1.
  o.markValid(true);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(updated.n, 0);
  EXPECT_EQ(o.updates, 2);
  EXPECT_EQ(o.state(), Object::UpdateRequested);

  o.markValid(true);
  EXPECT_EQ(calls, QStringList({"r:ready"}));
  EXPECT_EQ(updated.n, 1);
  EXPECT_EQ(o.updates, 2);
}

TEST(ObjectStatesTest, AFailedRefreshKeepsItsCallersForTheNextOne) {
  QStringList calls;
  Receiver r("r", &calls);
  CountingObject o;
  o.invokeWhenValid(&r, "ready", nullptr);
  // Failure makes the object invalid but keeps the waiting receiver queued. It is called after the
  // later success without having to ask again.
  o.markValid(false);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(o.state(), Object::Invalid);
  o.dirty(nullptr);
  o.markValid(true);
  EXPECT_EQ(calls, QStringList({"r:ready"}));
}

TEST(ObjectStatesTest, WaitingCallersAreCalledInOrderAfterOneRefresh) {
  QStringList calls;
  Receiver first("first", &calls), second("second", &calls), third("third", &calls);
  // On the heap so that it can be deleted while its call is still waiting.
  auto* gone = new Receiver("gone", &calls);
  CountingObject o;
  o.invokeWhenValid(&first, "ready", nullptr);
  o.invokeWhenValid(gone, "ready", nullptr);
  o.invokeWhenValid(&second, "plain", nullptr);
  // The slot is looked up by name when it is to be called, so a wrong name passes here and is
  // reported only once the object becomes valid. The message shows that a slot taking the object
  // and one taking nothing are both tried.
  o.invokeWhenValid(&third, "noSuchSlot", nullptr);
  EXPECT_EQ(o.updates, 1);
  delete gone;

  QxTest::CapturedWarnings debug(QtDebugMsg);
  // Four callers shared one refresh. The two that cannot be reached, one deleted and one without
  // the slot, are skipped with a message each and do not hold up those after them.
  o.markValid(true);
  EXPECT_EQ(calls, QStringList({"first:ready", "second:plain"}));
  EXPECT_EQ(debug.messages(),
            QStringList({"Obj::Object::invokeWhenValid() ... callback object destroyed prior to invoke",
                         "Obj::Object::invokeWhenValid() ... could not invoke "
                         "'Obj::Testing::Receiver::noSuchSlot(Obj::Object*)' or' "
                         "Obj::Testing::Receiver::noSuchSlot()'"}));

  // Valid: called at once, nothing refreshed; forced: queued behind a refresh.
  calls.clear();
  o.invokeWhenValid(&first, "ready", nullptr);
  EXPECT_EQ(calls, QStringList({"first:ready"}));
  EXPECT_EQ(o.updates, 1);
  // The last argument forces a refresh of a valid object, so the caller is queued and not called
  // at once.
  o.invokeWhenValid(&second, "ready", nullptr, true);
  EXPECT_EQ(calls, QStringList({"first:ready"}));
  EXPECT_EQ(o.updates, 2);
  o.markValid(true);
  EXPECT_EQ(calls, QStringList({"first:ready", "second:ready"}));
}

TEST(ObjectStatesTest, ACallbackDroppingTheLastReferenceLeavesTheObjectUntilMarkValidReturns) {
  QStringList calls;
  Receiver r("r", &calls);
  bool destroyed = false;
  Ptr<Object> held(new CountingObject(Obj::CLIENT, nullptr, &destroyed));
  Object* o = held.get();
  bool aliveInCallback = false;
  // The callback gives up the only outside reference in the middle of markValid(). That call must
  // hold one of its own until its last signal is out, or updated() would be sent from a destroyed
  // object.
  r.onReady = [&] {
    held.reset();
    aliveInCallback = !destroyed;
  };
  // The signals after the callbacks still reach a live object.
  UpdatedCount updated(o);
  o->invokeWhenValid(&r, "ready", nullptr);
  o->markValid(true);
  EXPECT_TRUE(aliveInCallback);
  EXPECT_EQ(updated.n, 1);
  EXPECT_TRUE(destroyed);
}

TEST(ObjectStatesTest, AValidationIsAnnouncedOnTheStoreUnlessTheTypeIsUnknown) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  QList<int> announced;
  QObject::connect(&stash, &Obj::Stash::objectUpdated,
                   [&](Object* o) { announced << o->objectType(); });
  for (Obj::ObjectType type : {Obj::CLIENT, Obj::UNKNOWN}) {
    CountingObject o(type, &stash);
    EXPECT_EQ(o.stash(), &stash);
    EXPECT_EQ(o.context(), &context);
    o.markValid(true);
    o.markValid(false);
  }
  // Four markValid() calls lead to a single announcement: the unknown type is left out, and so is
  // each call with false.
  EXPECT_EQ(announced, QList<int>({Obj::CLIENT}));

  // An object that outlives its store works through another store of its
  // server.
  auto* gone = new Obj::Stash(QString(), &context);
  CountingObject orphan(Obj::CLIENT, gone);
  delete gone;
  EXPECT_EQ(orphan.stash(), &stash);
  EXPECT_EQ(orphan.context(), &context);
}

TEST(ObjectStatesTest, AnObjectWhoseServerHasNoStoreLeftHasNone) {
  FakeContext context;
  auto* gone = new Obj::Stash(QString(), &context);
  CountingObject orphan(Obj::CLIENT, gone);
  delete gone;
  EXPECT_EQ(orphan.stash(), nullptr);
  EXPECT_EQ(orphan.context(), nullptr);
  // With no store there is nobody to announce to, yet the object still has to become valid.
  orphan.markValid(true);
  EXPECT_TRUE(orphan.isValid());
}

TEST(ObjectPropertiesTest, QueriesReadTheObjectsOwnValuesFirst) {
  CountingObject o;
  o.setProperty("extra", 7);
  EXPECT_EQ(o.readQueryProperty("name").toString(), "counted");
  EXPECT_EQ(o.readQueryProperty("extra").toInt(), 7);
  EXPECT_FALSE(o.readQueryProperty("missing").isValid());
  const QList<QByteArray> names = o.propertyNames();
  // Declared properties come first, from the base class down, and the dynamic one set above
  // follows. A missing name gives an invalid variant, not an error.
  EXPECT_EQ(names, QList<QByteArray>({"objectName", "name", "extra"}));
}

// Field codes to leave out of lists; 102 is the code of Status in the definition scripted below.
QList<int> NoStatus(Obj::Stash*) { return {102}; }

TEST(ObjectPropertiesTest, AFormsKeysAreTheFieldsOfItsConnectionsSpecDefinition) {
  FakeContext context;
  context.setUser("alice");
  context.script("spec -o job", FakeContext::Answer{{{{"Fields0", "101 Job word 32 key"},
                                                      {"Fields1", "102 Status select 10 required"},
                                                      {"Fields2", "103 Files wlist 64 optional"}}},
                                                    {}});
  Obj::Stash stash(QString(), &context);
  Obj::ObjectTypeRegistry* registry = Obj::ObjectTypeRegistry::instance();
  // The registry is shared by the whole process, so an earlier entry for this type is kept here
  // and put back at the end for the tests that follow.
  const auto before = registry->lookupObjectType(Obj::JOB);
  registry->registerFormType(Obj::JOB, &Obj::Testing::LabelledObject::staticMetaObject, &NoStatus,
                             nullptr);
  CountingObject job(Obj::JOB, &stash);
  // The keys are the names alone, in the order of the definition. For lists, Status goes by its
  // code 102 and Files by its type wlist, which leaves Job.
  EXPECT_EQ(job.objectPropertyKeys(), QStringList({"Job", "Status", "Files"}));
  // Lists leave out word lists and the excluded codes.
  EXPECT_EQ(job.objectPropertyKeysForLists(), QStringList({"Job"}));
  // Both key lists come from one fetch of the definition.
  EXPECT_EQ(context.commandLines(), QStringList({"spec -o job"}));
  if (before.type == Obj::JOB) registry->registerObjectType(before);
}

TEST(ObjectAgesTest, ValidateWithAnAgeRefreshesOnlyWhatIsOlder) {
  // An age equal to the limit already counts as too old: at 5000 of 5000 the object refreshes, at
  // 3000 it does not. With -1 there is no limit, so even an hour changes nothing.
  const struct {
    qint64 elapsed;
    int maxAge;
    bool refresh;
  } cases[] = {
      {3000, 5000, false},
      {6000, 5000, true},
      {5000, 5000, true},
      {3600000, -1, false},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    CountingObject o;
    o.validate(nullptr, -1, true);
    o.markValid(true);
    clock.advance(c.elapsed);
    EXPECT_EQ(o.validate(nullptr, c.maxAge, true), c.refresh) << c.elapsed << " " << c.maxAge;
    EXPECT_EQ(o.updates, c.refresh ? 2 : 1);
  }
}

TEST(ObjectAgesTest, AgesDoNotWrapAtMidnight) {
  // A clock that reads as a time of day would run from 23:59:59 to 00:00:01.
  ManualClock clock(86399000);
  auto* o = new CountingObject;
  Ptr<Object> collector(o);
  o->validate(nullptr, -1, true);
  o->markValid(true);
  // The clock goes from 86399000 to 86401000. As times of day these would be 86399000 and 1000, a
  // difference of -86398000 instead of 2000.
  clock.advance(2000);
  EXPECT_EQ(o->timeSinceUpdate(), 2000);
  EXPECT_FALSE(o->validate(nullptr, 5000, true));
  EXPECT_FALSE(o->clearObject(clock.now, 1));
}

TEST(ObjectAgesTest, ACollectorMayDropAnObjectOnlyWhenItIsOldAndHeldByItAlone) {
  // Objects of the unknown type live for five minutes and clients for an hour, both in
  // milliseconds.
  const struct {
    Obj::ObjectType type;
    qint64 lifetime;
  } cases[] = {{Obj::CLIENT, 3600000}, {Obj::UNKNOWN, 300000}};
  for (const auto& c : cases) {
    for (bool validated : {true, false}) {
      ManualClock clock;
      auto* o = new CountingObject(c.type);
      // This reference stands for the collector's own. The 1 passed to clearObject() is how many
      // references the collector holds, so a higher count means that somebody else uses the
      // object.
      Ptr<Object> collector(o);
      // Moving the clock before the validation separates its time from the creation time. One
      // millisecond before a client's lifetime ends, the object was created 3609999 ms ago, so an
      // age counted from creation would let it go too early. Without a validation the age does run
      // from creation.
      if (validated) {
        clock.advance(10000);
        o->validate(nullptr, -1, true);
        o->markValid(true);
      }
      EXPECT_FALSE(o->clearObject(clock.now, 1)) << c.type;
      clock.advance(c.lifetime - 1);
      EXPECT_FALSE(o->clearObject(clock.now, 1)) << c.type;
      clock.advance(1);
      EXPECT_TRUE(o->clearObject(clock.now, 1)) << c.type << " validated " << validated;
      // A second reference protects the object however old it is.
      Ptr<Object> elsewhere(o);
      EXPECT_FALSE(o->clearObject(clock.now, 1)) << c.type;
    }
  }
}

TEST(ObjectTypeTextTest, DebuggingNames) {
  // Numbers without a debugging name, between the known ones or outside their range, are still
  // printed with "(unknown)" and are no error.
  const struct {
    int type;
    const char* text;
  } cases[] = {{16, "16 (unknown)"}, {-1, "-1 (unknown)"}, {9, "9 STREAM"},
               {3, "3 DEPOT"},       {23, "23 UNKNOWN"},   {22, "22 (unknown)"},
               {1001, "1001 (unknown)"}};
  for (const auto& c : cases) EXPECT_EQ(Obj::ObjectTypeToString(c.type), c.text) << c.type;
}

// Display names are separate from the debugging names: 16 is "Shelved File" here and unknown
// there. A number without a display name gives empty text.
TEST(ObjectTypeTextTest, DisplayNames) {
  const struct {
    int type;
    const char* text;
  } cases[] = {{21, ""}, {22, ""}, {-1, ""}, {13, "Folder"}, {16, "Shelved File"}, {20, ""}};
  for (const auto& c : cases) EXPECT_EQ(Object::ObjectTypeString(c.type), c.text) << c.type;
  EXPECT_FALSE(Object::IsFormType(-1));
  EXPECT_TRUE(Object::IsFormType(12));
  EXPECT_FALSE(Object::IsFormType(13));
}

TEST(ObjectTypeTextTest, TheNameIsAbbreviatedAndSubstitutedInOneStep) {
  Obj::ObjectTypeRegistry* registry = Obj::ObjectTypeRegistry::instance();
  const auto before = registry->lookupObjectType(Obj::BRANCH);
  registry->registerFormType(Obj::BRANCH, &Obj::Testing::LabelledObject::staticMetaObject, nullptr,
                             nullptr);
  // The 30 characters shrink to 20: the first 14, two dots and the last 4.
  const QString name = "abcdefghijklmnopqrstuvwxyz0123";
  ASSERT_EQ(name.size(), 30);
  EXPECT_EQ(Object::TypeAndNameAbbrev(Obj::BRANCH, name), "Branch %2 'abcdefghijklmn..0123'");
  // The type text contains %2 and the name is %1, and both must come out untouched. Filling in one
  // after the other would take them for placeholders and replace them again.
  EXPECT_EQ(Object::TypeAndName(Obj::BRANCH, "%1"), "Branch %2 '%1'");
  if (before.type == Obj::BRANCH) registry->registerObjectType(before);
}

}  // namespace
