// Depots and the depot list: kinds of depot paths and the connection's
// streams switch.

#include <gtest/gtest.h>

#include "desktop/obj/depot.h"
#include "desktop/op/context.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Makes one row per pair of depot name and type word, in the order given.
FakeContext::Answer Depots(std::initializer_list<std::pair<const char*, const char*>> depots) {
  FakeContext::Answer a;
  for (const auto& d : depots) a.rows << FormStore::Row({{"Depot", d.first}, {"Type", d.second}, {"Date", "1"}});
  return a;
}

// The values are distinct powers of two, and 0 covers both an unknown word such as "graph" and an
// empty one.
TEST(DepotTest, TypeWordsReadInAnyCase) {
  const struct {
    const char* word;
    int type;
  } cases[] = {{"Stream", 8}, {"local", 1}, {"REMOTE", 2}, {"spec", 4}, {"archive", 16},
               {"unload", 32}, {"graph", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(Obj::Depot::DepotTypeFromString(c.word), c.type) << c.word;
}

TEST(DepotListTest, PathsAreClassifiedByTheDepotTheyLieIn) {
  for (bool cs : {true, false}) {
    FormStore store(cs);
    Ptr<Obj::DepotFormList> depots = store.stash->depotList();
    ASSERT_TRUE(depots);
    // Both ways to the list must reach one object, so that a fetch through either is seen by the
    // other.
    EXPECT_EQ(store.stash->depotList(), depots);
    EXPECT_EQ(store.stash->formListForType(Obj::DEPOT), Ptr<Obj::FormList>(depots));
    // Before the first fetch no depot is known, so even a path that later reads as 4 gives 0.
    EXPECT_EQ(depots->depotTypeFromPath("//spec/x.txt"), 0);
    store.context.script("depots", Depots({{"depot", "local"}, {"spec", "Spec"}, {"odd", "graph"}}));
    depots->validate(store.stash.get(), -1, true);
    store.context.deliver();
    ASSERT_EQ(depots->count(), 3);
    // The first path component has to match a depot name whole: //spec counts with or without a
    // file below it, //specs does not, and one leading slash is not a depot path. //DEPOT/a is
    // found as local (1) just where the server ignores case.
    const struct {
      const char* path;
      int type;
    } cases[] = {{"//spec/x.txt", 4}, {"//spec", 4}, {"//specs/x", 0}, {"/spec/x", 0}, {"//depot/a", 1},
                 {"//DEPOT/a", cs ? 0 : 1}, {"//", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(depots->depotTypeFromPath(c.path), c.type) << c.path << cs;
    // The type word has one reading for every question.
    EXPECT_TRUE(depots->isPathInSpecDepot("//spec/x.txt"));
    EXPECT_FALSE(depots->isPathInSpecDepot("//depot/x.txt"));
    EXPECT_FALSE(depots->isPathInRemoteDepot("//spec/x.txt"));
    EXPECT_EQ(depots->depotsOfType(Obj::DEPOT_TYPE_SPEC), QSet<QString>{"spec"});
    EXPECT_EQ(depots->depotsOfType(Obj::DEPOT_TYPE_NONE), QSet<QString>{"odd"});
    // 5 is 1 and 4 combined, and the list holds a local and a spec depot. An empty result shows
    // that types are compared whole, not bit by bit.
    EXPECT_TRUE(depots->depotsOfType(static_cast<Obj::DepotType>(5)).isEmpty());
    EXPECT_EQ(depots->depotForID("spec").get(), depots->formForID("spec").get());
    EXPECT_FALSE(depots->depotForID(""));
  }
}

TEST(DepotListTest, CompleteFetchesDecideWhetherStreamsAreOn) {
  FormStore store;
  Ptr<Obj::DepotFormList> depots = store.stash->depotList();
  Op::Context& c = store.context;
  // Starts from off, so the first expected true must come from the fetch.
  c.setStreamsEnabled(false);
  // The steps share one list and run in order. The failure comes last, after a true, to show that
  // a failed fetch leaves the switch as it was instead of reading its lack of rows as "no stream
  // depot".
  const struct {
    FakeContext::Answer answer;
    bool streams;
  } steps[] = {
      {Depots({{"depot", "local"}, {"streams", "stream"}}), true},
      {Depots({{"depot", "local"}}), false},
      {Depots({{"depot", "local"}, {"streams", "stream"}}), true},
      {FakeContext::Answer{{}, {FakeContext::Failure("no depots")}}, true},
  };
  for (const auto& s : steps) {
    store.context.script("depots", s.answer);
    depots->validate(store.stash.get(), 0, true);
    store.context.deliver();
    EXPECT_EQ(c.streamsEnabled(), s.streams);
  }
  // The failed fetch keeps the switch but does not leave the list valid.
  EXPECT_FALSE(depots->isValid());
  ASSERT_FALSE(store.context.records.isEmpty());
  EXPECT_EQ(store.context.records[0].commandLine, "depots");
}

}  // namespace
