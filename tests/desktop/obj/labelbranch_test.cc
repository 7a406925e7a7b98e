// Labels and branch mappings: what their options and views answer, and the
// commands of their main and filtered lists; the main lists are the
// server's, and the filtered lists hand out the main list's objects.

#include <gtest/gtest.h>

#include "desktop/obj/branch.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/label.h"
#include "desktop/op/qxpath.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::Testing::FormStore;

namespace {

// Built on the shared form fixture, with typed access to the label and branch lists and a fetch
// that returns the commands sent. level goes to the fixture as is and matters to filtering: for a
// pattern that ignores case, the label list sends -E at 31 and falls back to -e at 30.
struct SpecStore : FormStore {
  explicit SpecStore(int level = 31) : FormStore(true, level, false) {}
  // qobject_cast gives null when the store's list is of another class, so callers assert the
  // pointer before they use it.
  Ptr<Obj::LabelFormList> labels() {
    return Ptr<Obj::LabelFormList>(qobject_cast<Obj::LabelFormList*>(stash->formListForType(Obj::LABEL).get()));
  }
  Ptr<Obj::BranchFormList> branches() {
    return Ptr<Obj::BranchFormList>(qobject_cast<Obj::BranchFormList*>(stash->formListForType(Obj::BRANCH).get()));
  }
  // The one command a list sends when it is fetched.
  QStringList fetch(const Ptr<Obj::FormList>& list, const QString& word) {
    // A new list is not valid yet, so this starts its fetch. -1 sets no age limit, and true starts
    // the refresh although nothing is connected to the list's signals.
    list->validate(stash.get(), -1, true);
    context.deliver();
    // Read after the delivery, so a further command sent in response to the answer would show up
    // in the result as well.
    return commands(word);
  }
};

TEST(LabelTest, OptionsDecideLockedAndUnloaded) {
  SpecStore store;
  ASSERT_TRUE(store.labels());
  // A label is locked unless its options hold the exact word "unlocked": a missing field and the
  // capitalised "Unlocked" both read as locked. The unloaded flag is just as strict about case, so
  // "IsUnloaded" sets it and "isunloaded" does not.
  const struct {
    const char* options;  // null: no "Options" at all
    bool locked;
    bool unloaded;
  } cases[] = {{"unlocked noautoreload", false, false},
               {"locked", true, false},
               {nullptr, true, false},
               {"Unlocked", true, false},
               {"IsUnloaded noautoreload", true, true},
               {"unlocked isunloaded", false, false}};
  int i = 0;
  for (const auto& c : cases) {
    // The counter gives every case a label of its own, l0 to l5, so the null case cannot see
    // options left behind by an earlier row.
    Ptr<Obj::Label> label = store.labels()->labelForID(QString("l%1").arg(i++));
    ASSERT_TRUE(label);
    Op::TagDict row = FormStore::Row({{"Label", label->name()}, {"Access", "1700000000"}});
    // With a null option the key stays out of the row altogether, which is a different input from
    // an empty string.
    if (c.options) row.insert("Options", c.options);
    label->updateData(row);
    EXPECT_EQ(label->isLocked(), c.locked) << (c.options ? c.options : "(none)");
    EXPECT_EQ(label->isUnloaded(), c.unloaded) << (c.options ? c.options : "(none)");
    EXPECT_EQ(label->access(), "1700000000");
  }
}

TEST(BranchTest, TheViewJoinsItsLinesAndOptionsFollowTheLabelRule) {
  SpecStore store;
  ASSERT_TRUE(store.branches());
  Ptr<Obj::Branch> b = store.branches()->branchForID("rel");
  ASSERT_TRUE(b);
  // A branch that has no view lines yet answers with empty text.
  EXPECT_EQ(b->view(), "");
  // The lines are joined by a single newline in the order given, with none after the last, and the
  // minus that marks an exclusion stays at the front of its line.
  b->setValue("View", QStringList({"//depot/main/... //depot/rel/...", "-//depot/main/x/... //depot/rel/x/..."}));
  EXPECT_EQ(b->view(), "//depot/main/... //depot/rel/...\n-//depot/main/x/... //depot/rel/x/...");
  const struct {
    const char* options;
    bool locked;
  } cases[] = {{"unlocked", false}, {"locked", true}, {nullptr, true}, {"Unlocked", true}};
  for (const auto& c : cases) {
    // One branch serves all the cases, so the null case has to remove the value that "locked" set
    // just before it. Without that it would read the old options again.
    if (c.options)
      b->setValue("Options", c.options);
    else
      b->removeValue("Options");
    EXPECT_EQ(b->isLocked(), c.locked) << (c.options ? c.options : "(none)");
  }
}

TEST(LabelBranchListTest, MainListsSendTheirWordAndTheLimitAlone) {
  // fetchCount is not handed to the store; it only picks the mode below. 0 selects mode 0, which
  // sends the bare word, and 100 selects mode 2, which adds "-m 100".
  const struct {
    Obj::ObjectType type;
    const char* word;
    int fetchCount;
    const char* command;
  } cases[] = {{Obj::LABEL, "labels", 0, "labels"},
               {Obj::BRANCH, "branches", 0, "branches"},
               {Obj::LABEL, "labels", 100, "labels -m 100"},
               {Obj::BRANCH, "branches", 100, "branches -m 100"}};
  for (const auto& c : cases) {
    SpecStore store;
    store.stash->setSpecListFetchMode(c.fetchCount == 0 ? 0 : 2);
    Ptr<Obj::FormList> list = store.stash->formListForType(c.type);
    ASSERT_TRUE(list);
    // The whole list of commands is compared, so a second request fails the case just as a wrong
    // argument does.
    EXPECT_EQ(store.fetch(list, c.word), QStringList{c.command}) << c.command;
  }
}

TEST(LabelBranchListTest, FilteredListsSendOwnerPatternAndForLabelsPaths) {
  // -E needs both a pattern that ignores case and, for labels, level 31; the third row differs
  // from the second in its level alone and gets -e. The branch rows get the same paths as the
  // label rows but send none of them.
  const struct {
    Obj::ObjectType type;
    int level;
    Qt::CaseSensitivity cs;
    const char* word;
    const char* command;
  } cases[] = {{Obj::LABEL, 31, Qt::CaseSensitive, "labels", "labels -m 100 -u o -e pat* //depot/a/... //depot/b%401/..."},
               {Obj::LABEL, 31, Qt::CaseInsensitive, "labels", "labels -m 100 -u o -E pat* //depot/a/... //depot/b%401/..."},
               {Obj::LABEL, 30, Qt::CaseInsensitive, "labels", "labels -m 100 -u o -e pat* //depot/a/... //depot/b%401/..."},
               {Obj::BRANCH, 31, Qt::CaseInsensitive, "branches", "branches -m 100 -u o -E pat*"},
               {Obj::BRANCH, 31, Qt::CaseSensitive, "branches", "branches -m 100 -u o -e pat*"}};
  for (const auto& c : cases) {
    SpecStore store(c.level);
    Ptr<Obj::FormList> list = store.stash->filterFormListForType(c.type);
    ASSERT_TRUE(list) << c.command;
    const QString key = c.type == Obj::LABEL ? "Label" : "Branch";
    // "Begins with pat" becomes the server pattern pat*. The case setting is put on this part of
    // the query alone, since it decides between -e and -E, while the owner travels separately as
    // -u o.
    Query name = Query::ComparisonQuery(key, Query::ComparisonTypeBeginsWith, QVariant("pat"));
    name.setCaseSensitivity(c.cs);
    Query q = Query::CompoundQuery(Query::CompoundTypeAnd, {name, Query::ComparisonQuery(
                                                                     "Owner", Query::ComparisonTypeEqualTo,
                                                                     QVariant("o"))});
    list->filter()->setQuery(q);
    Op::QXPathList paths;
    // Four paths go in and two come out: the bare "//" and the empty path are dropped, and the @
    // in //depot/b@1/... is sent as %40, giving //depot/b%401/...
    paths << Op::QXPath::FromUnescapedPath("//depot/a/...") << Op::QXPath::FromUnescapedPath("//") << Op::QXPath()
          << Op::QXPath::FromUnescapedPath("//depot/b@1/...");
    list->filter()->setPaths(paths);
    EXPECT_EQ(store.fetch(list, c.word), QStringList{c.command}) << c.command;
  }
}

TEST(LabelBranchListTest, FilteredRowsAreTheMainListsObjects) {
  SpecStore store;
  FakeContext::Answer rows;
  rows.rows << FormStore::Row({{"Label", "rel1"}, {"Owner", "o"}, {"Options", "unlocked"}, {"Update", "1"}});
  // The answer is tied to this exact command, so the row arrives only if the owner filter below
  // turns into "-u o" and adds nothing else.
  store.context.script("labels -m 100 -u o", rows);
  Ptr<Obj::FormList> filtered = store.stash->filterFormListForType(Obj::LABEL);
  filtered->filter()->setValue("Owner", "o");
  store.fetch(filtered, "labels");
  auto* asLabels = qobject_cast<Obj::LabelFilterFormList*>(filtered.get());
  ASSERT_TRUE(asLabels);
  Ptr<Obj::Label> fromFilter = asLabels->labelForID("rel1");
  ASSERT_TRUE(fromFilter);
  // Pointers are compared, not names: a label changed through one list must be seen through the
  // other, which a copy with equal values would not give.
  EXPECT_EQ(fromFilter, store.labels()->labelForID("rel1"));
  // A label without options reads as locked, so false here shows that the fetched row reached the
  // shared object.
  EXPECT_FALSE(fromFilter->isLocked());
  EXPECT_EQ(fromFilter->owner(), "o");
}

}  // namespace
