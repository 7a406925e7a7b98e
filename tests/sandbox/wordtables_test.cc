#include <gtest/gtest.h>

#include <string>

#include "sandbox/fileopenaction.h"
#include "sandbox/verb.h"

namespace {

TEST(WordTables, ActionsAndVerbsBothWays) {
  struct FromWord {
    const char* word;
    int action;
  } actionWords[] = {
      {"none", 0}, {"edit", 1}, {"add", 2}, {"delete", 3}, {"branch", 4}, {"integrate", 5},
      {"import", 6}, {"move/delete", 7}, {"move/add", 8}, {"purge", 9},
      {"integ", 0}, {"Edit", 0}, {"edit ", 0}, {"", 0},
  };
  for (const FromWord& c : actionWords) {
    const API::FileOpenAction action = API::FileOpenActionFromString(c.word);
    EXPECT_EQ(action, c.action) << c.word;
    if (action) {
      EXPECT_EQ(API::FileOpenActionToString(action), c.word);
    }
  }
  EXPECT_EQ(API::FileOpenActionToString(static_cast<API::FileOpenAction>(10)), "none");
  EXPECT_EQ(API::FileOpenActionToString(static_cast<API::FileOpenAction>(-1)), "none");

  struct FromCommand {
    const char* command;
    API::Verb verb;
  } commands[] = {
      {"user-integ", API::VerbInteg},
      {"integ", API::VerbInteg},
      {"user-integrate", API::VerbInteg},
      {"integrate", API::VerbInteg},
      {"user-sync", API::VerbSync},
      {"User-sync", API::VerbNone},
      {"user-", API::VerbNone},
      {"", API::VerbNone},
      {"user-trigger-change-commit", API::VerbTriggerChangeCommit},
      {"user-trigger-shelve-delete", API::VerbTriggerShelveDelete},
      {"user-update", API::VerbUpdate},
  };
  for (const FromCommand& c : commands) EXPECT_EQ(API::VerbFromCommand(c.command), c.verb) << c.command;

  // The later word of a value is its word; both words still find it.
  EXPECT_EQ(API::VerbToString(API::VerbInteg), "integrate");
  EXPECT_EQ(API::VerbToString(API::VerbNone), "");
  EXPECT_EQ(API::VerbToString(static_cast<API::Verb>(24)), "");
  struct Trigger {
    int verb;
    bool trigger;
  } triggers[] = {{16, false}, {17, true}, {22, true}, {23, false}};
  for (const Trigger& t : triggers)
    EXPECT_EQ(API::IsTriggerVerb(static_cast<API::Verb>(t.verb)), t.trigger) << t.verb;
}

class TwoWords : public API::StringTableT<API::FileOpenAction> {
 public:
  void init() override {
    ++fills;
    Put(0, "none");
    Put(1, "edit");
    Put(1, "modify");
    SetDefaultValue(0);
    SetDefaultWord("none");
  }
  int fills = 0;
};

TEST(WordTables, FilledOnceAtTheFirstLookup) {
  TwoWords table;
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.FromString("modify"), 1);
  EXPECT_FALSE(table.IsEmpty());
  EXPECT_EQ(table.FromString("edit"), 1);
  EXPECT_EQ(table.ToString(1), "modify");
  EXPECT_EQ(table.ToString(7), "none");
  EXPECT_EQ(table.fills, 1);

  // A table that puts nothing answers with its empty defaults.
  API::StringTable bare;
  EXPECT_EQ(bare.ToString(3), "");
  EXPECT_EQ(bare.FromString("x"), 0);
  std::string word = "unchanged";
  EXPECT_FALSE(bare.Find(3, word));
  EXPECT_EQ(word, "unchanged");
}

}  // namespace
