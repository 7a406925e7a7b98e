/*
 * Checks the item model that shows a definition tree below one top folder, and the proxy that
 * shows its folders alone. Tests build a tree from text such as A,F[B], act on it through indexes
 * and compare the text it then gives. Indexes are spelled as paths: T is the top folder, T/1/0 the
 * first child of its second child, and - an invalid index. CheckedModel keeps Qt's model tester
 * attached, so wrong row signals fail a test even when the tree ends up right. Entries the model
 * refuses or gives up belong to the test.
 */
#include "desktop/definitions/definitionmodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QKeySequence>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "desktop/definitions/querydef.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/definitions/testutil_definitions.h"

namespace {

using DefinitionsTest::At;
using DefinitionsTest::Contains;
using DefinitionsTest::Describe;
using DefinitionsTest::Find;
using DefinitionsTest::PathOf;
using DefinitionsTest::Str;
using DefinitionsTest::Tree;

// A model over a tree, checked by Qt's model tester all along; what the
// tester reports fails the test.
class CheckedModel {
 public:
  // Members are set up in the order they are declared, so warnings are already being captured when
  // the tester makes its first checks on construction.
  explicit CheckedModel(const QString& tree, const QString& title = QStringLiteral("Top"))
      : model(Tree(tree), title),
        warnings(new QxTest::CapturedWarnings),
        tester(new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Warning)) {}
  // The tester goes first, while its reports are still captured. The messages are copied out
  // before the capture ends, because they go away with it.
  ~CheckedModel() {
    tester.reset();
    const QStringList reported = warnings->messages();
    warnings.reset();
    EXPECT_TRUE(reported.isEmpty()) << Str(reported.join('\n'));
  }
  // Describes the children of the top folder, so the title is not part of the text.
  QString tree() const { return Describe(model.top()->children); }

  DefinitionModel model;

 private:
  // Must stay declared before tester, as the capture has to start first.
  std::unique_ptr<QxTest::CapturedWarnings> warnings;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

// One edit under test: it gets the model and a spare entry, and returns the index the model
// answered with.
typedef std::function<QModelIndex(DefinitionModel&, DefinitionElement*)> Operation;

// The invisible root has exactly one row, the top folder, even when there are no definitions. That
// folder carries the title and can be selected but not edited or dragged.
TEST(DefinitionModelTest, AnEmptyListStillShowsTheTopFolder) {
  CheckedModel checked(QString(), QStringLiteral("Saved Filters"));
  DefinitionModel& model = checked.model;
  EXPECT_EQ(model.rowCount(), 1);
  // This is the valid index of the top folder, not the invalid index that Qt uses for the root of
  // a model.
  const QModelIndex top = model.rootIndex();
  ASSERT_TRUE(top.isValid());
  EXPECT_EQ(model.rowCount(top), 0);
  EXPECT_FALSE(top.parent().isValid());
  EXPECT_EQ(model.data(top).toString(), QStringLiteral("Saved Filters"));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Shortcut"));
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_EQ(model.flags(top), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
  EXPECT_FALSE(model.modified);
}

// Inserting puts the entry after the given one and returns its new place, while appending and
// inserting first need a folder and leave the tree alone on a definition. Removal returns the row
// that moved up, else the previous one, else the parent: taking C from A,B,C gives T/1, and taking
// B from F[B] gives T/1, the folder itself. Moves stay within one folder and return the entry's
// new place.
TEST(DefinitionModelTest, EditsAsATable) {
  // X is offered to the operation; the model owns it only when it took it.
  const Operation insertRow = [](DefinitionModel& m, DefinitionElement* x) {
    return m.insertRow(At(m, "T/0"), x);
  };
  const struct {
    const char* tree;
    // Only labels the case in the trace; the operation spells out its own path, so both have to be
    // changed together.
    const char* at;
    Operation op;
    const char* after;
    const char* returned;
    // The flag does not tell whether the tree changed: moving the last row down keeps A,B and sets
    // it, while moving the first row up leaves it false.
    bool modified;
  } cases[] = {
      {"", "T", [](DefinitionModel& m, DefinitionElement* x) { return m.insertRow(m.rootIndex(), x); },
       "", "T", true},
      {"A,B", "T/0", insertRow, "A,X,B", "T/1", true},
      {"A,F[B]", "T/1/0",
       [](DefinitionModel& m, DefinitionElement* x) { return m.insertRow(At(m, "T/1/0"), x); },
       "A,F[B,X]", "T/1/1", true},
      {"A", "T/0", [](DefinitionModel& m, DefinitionElement* x) { return m.appendRow(At(m, "T/0"), x); },
       "A", "T/0", false},
      {"A", "T/0",
       [](DefinitionModel& m, DefinitionElement* x) { return m.insertFirstRow(At(m, "T/0"), x); }, "A",
       "T/0", false},
      {"", "T", [](DefinitionModel& m, DefinitionElement* x) { return m.appendRow(m.rootIndex(), x); },
       "X", "T/0", true},
      {"A,F[B]", "T/1",
       [](DefinitionModel& m, DefinitionElement* x) { return m.appendRow(At(m, "T/1"), x); }, "A,F[B,X]",
       "T/1/1", true},
      {"A,F[B]", "T/1",
       [](DefinitionModel& m, DefinitionElement* x) { return m.insertFirstRow(At(m, "T/1"), x); },
       "A,F[X,B]", "T/1/0", true},
      {"A", "-",
       [](DefinitionModel& m, DefinitionElement* x) { return m.appendRow(QModelIndex(), x); }, "A", "-",
       false},
      {"A,F[B]", "T/1/0",
       [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(At(m, "T/1/0"), true); }, "A,F[]",
       "T/1", true},
      {"A,B,C", "T/2", [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(At(m, "T/2"), true); },
       "A,B", "T/1", true},
      {"A,B,C", "T/0", [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(At(m, "T/0"), true); },
       "B,C", "T/0", true},
      {"A,B,C", "T/1", [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(At(m, "T/1"), true); },
       "A,C", "T/1", true},
      {"A", "T", [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(m.rootIndex(), true); }, "A",
       "T", true},
      {"A", "-", [](DefinitionModel& m, DefinitionElement*) { return m.removeRow(QModelIndex(), true); },
       "A", "-", false},
      {"A,B", "T/0", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowUp(At(m, "T/0")); }, "A,B",
       "T/0", false},
      {"A,B", "T/1", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowUp(At(m, "T/1")); }, "B,A",
       "T/0", true},
      {"A,F[B,C]", "T/1/1",
       [](DefinitionModel& m, DefinitionElement*) { return m.moveRowUp(At(m, "T/1/1")); }, "A,F[C,B]",
       "T/1/0", true},
      {"", "T", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowUp(m.rootIndex()); }, "", "T",
       false},
      {"A,B", "T/1", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowDown(At(m, "T/1")); },
       "A,B", "T/1", true},
      {"A,B", "T/0", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowDown(At(m, "T/0")); },
       "B,A", "T/1", true},
      {"A,F[B,C],D", "T/1/0",
       [](DefinitionModel& m, DefinitionElement*) { return m.moveRowDown(At(m, "T/1/0")); },
       "A,F[C,B],D", "T/1/1", true},
      {"", "T", [](DefinitionModel& m, DefinitionElement*) { return m.moveRowDown(m.rootIndex()); }, "", "T",
       true},
      {"A", "-", [](DefinitionModel& m, DefinitionElement* x) { return m.append({x}); }, "A,X", "-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + " at " + c.at + " -> " + c.after);
    CheckedModel checked(QString::fromLatin1(c.tree));
    DefinitionModel& model = checked.model;
    auto* x = new QueryDef(QStringLiteral("X"), Query());
    const QModelIndex returned = c.op(model, x);
    // Many cases never take X, so it is freed here unless the tree holds it. The search has to
    // reach nested entries as well, since in A,F[B,X] the model owns X inside F. Doing this before
    // the ASSERT below keeps an early return from leaking it.
    if (!Contains(model.top()->children, x)) delete x;
    EXPECT_EQ(Str(checked.tree()), c.after);
    EXPECT_EQ(Str(PathOf(returned)), c.returned);
    EXPECT_EQ(model.modified, c.modified);
    // The tree still reads the same through the model's own indexes.
    if (returned.isValid() && PathOf(returned) != QLatin1String("T")) {
      // The top folder was left out above because its parent is the invalid index. For the rest
      // the parent is a folder, which is what makes the cast below valid.
      const QModelIndex parent = returned.parent();
      DefinitionElement* shown = model.entryAt(returned);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(static_cast<DefinitionFolder*>(model.entryAt(parent))->children.at(returned.row()), shown);
    }
  }
}

// Deleting a folder through the model does not free what is in it, unlike deleteAll, which frees
// nested entries too.
TEST(DefinitionModelTest, RemovingAFolderWithDeleteFreesTheFolderOnly) {
  CheckedModel checked(QStringLiteral("A,F[B,G[C]]"));
  DefinitionModel& model = checked.model;
  const QModelIndex folder = At(model, "T/1");
  auto* f = static_cast<DefinitionFolder*>(model.entryAt(folder));
  // Copied before the removal, because f and its own list are gone afterwards.
  const QList<DefinitionElement*> children = f->children;
  EXPECT_EQ(Str(PathOf(model.removeRow(folder, true))), "T/0");
  EXPECT_EQ(Str(checked.tree()), "A");
  // The children outlive their folder and are the caller's.
  EXPECT_EQ(Str(Describe(children)), "B,G[C]");
  DefinitionUtil::deleteAll(children);

  // Taken out without deleting: the entry is the caller's and may come back.
  DefinitionElement* a = model.entryAt(At(model, "T/0"));
  // Between this call and appendRow nothing but this pointer holds the entry; once appended it is
  // the model's again, so the test must not delete it.
  model.removeRow(At(model, "T/0"), false);
  EXPECT_EQ(Str(checked.tree()), "");
  EXPECT_EQ(Str(PathOf(model.appendRow(model.rootIndex(), a))), "T/0");
  EXPECT_EQ(model.entryAt(At(model, "T/0")), a);
}

// A plain QModelIndex is not updated when rows move. Taking A out of A,B,C leaves rows 0 and 1, so
// the index kept for row 2 is out of range, and each edit must hand it back untouched.
TEST(DefinitionModelTest, AnIndexKeptFromBeforeARemovalChangesNothing) {
  CheckedModel checked(QStringLiteral("A,B,C"));
  DefinitionModel& model = checked.model;
  const QModelIndex stale = At(model, "T/2");
  model.removeRow(At(model, "T/0"), true);
  auto* x = new QueryDef(QStringLiteral("X"), Query());
  EXPECT_EQ(model.insertRow(stale, x), stale);
  EXPECT_EQ(model.moveRowUp(stale), stale);
  EXPECT_EQ(model.moveRowDown(stale), stale);
  EXPECT_EQ(model.removeRow(stale, true), stale);
  EXPECT_EQ(Str(checked.tree()), "B,C");
  // insertRow refused the entry, so it is still the test's to free.
  delete x;
}

// The shortcut is shown in brackets behind the name, for folders as well as definitions, and an
// entry without one shows its bare name.
TEST(DefinitionModelTest, DisplayTextAndTheDefinitionRole) {
  CheckedModel checked(QStringLiteral("Build,Plain,F[]"));
  DefinitionModel& model = checked.model;
  Find(model.top()->children, "Build")->shortcut = QStringLiteral("Ctrl+B");
  Find(model.top()->children, "F")->shortcut = QStringLiteral("Ctrl+Shift+F");
  const QModelIndex build = At(model, "T/0");
  EXPECT_EQ(model.data(build).toString(),
            "Build (" + QKeySequence(QStringLiteral("Ctrl+B")).toString(QKeySequence::NativeText) + ")");
  // Pins the literal text next to the computed one; it holds where the native key text spells out
  // Ctrl.
  EXPECT_EQ(model.data(build).toString(), QStringLiteral("Build (Ctrl+B)"));
  EXPECT_EQ(model.data(At(model, "T/1")).toString(), QStringLiteral("Plain"));
  EXPECT_EQ(model.data(At(model, "T/2")).toString(), QStringLiteral("F (Ctrl+Shift+F)"));

  // The second column exists but shows no text, since the shortcut is already part of the first.
  // The definition role gives the same entry in both columns, so a caller may use whichever index
  // it has. Column 2 is past the end.
  const QModelIndex second = model.index(0, 1, model.rootIndex());
  ASSERT_TRUE(second.isValid());
  EXPECT_FALSE(model.data(second, Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.index(0, 2, model.rootIndex()).isValid());
  for (const QModelIndex& index : {build, second}) {
    const QVariant value = model.data(index, DefinitionModel::DefinitionRole);
    ASSERT_TRUE(value.canConvert<definitionStruct>());
    EXPECT_EQ(value.value<definitionStruct>().element, model.top()->children[0]);
  }
  // Looking the type up by its name must give the same id as the compile-time lookup, which shows
  // that it is registered under that name.
  EXPECT_EQ(QMetaType::type("definitionStruct"), qMetaTypeId<definitionStruct>());
  EXPECT_EQ(model.data(model.rootIndex(), DefinitionModel::DefinitionRole).value<definitionStruct>().element,
            model.top());
  // EditRole is among the roles without a value, so an editor would get no starting text from the
  // model.
  for (int role : {int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::EditRole), int(Qt::UserRole)})
    EXPECT_FALSE(model.data(build, role).isValid()) << role;
  EXPECT_FALSE(model.data(QModelIndex()).isValid());
}

// A match ends the walk of the folder it is in, not that of the folders around it. In X,F[Y] the
// match on X stops the top walk before F is reached, so Y keeps its shortcut. In F[Y],X the walk
// of F ends at Y, but the top walk goes on and clears X too.
TEST(DefinitionModelTest, ClearShortcutEndsEachFolderWalkAtItsFirstMatch) {
  const struct {
    const char* tree;
    QStringList holding;  // entries given the shortcut
    QStringList cleared;
  } cases[] = {
      {"X,F[Y]", {"X", "Y"}, {"X"}},
      {"F[Y],X", {"X", "Y"}, {"X", "Y"}},
      {"-,X,Z", {"X", "Z"}, {"X"}},
      {"F[G[Y],W],X", {"Y", "W", "X"}, {"Y", "W", "X"}},
      {"F[Y,W]", {"W"}, {"W"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    CheckedModel checked(QString::fromLatin1(c.tree));
    DefinitionModel& model = checked.model;
    for (const QString& name : c.holding) Find(model.top()->children, name)->shortcut = "Ctrl+K";
    // Set up after the shortcuts are given out, so it counts only what clearShortcut sends: one
    // signal for each entry cleared.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.clearShortcut(QStringLiteral("Ctrl+K"));
    QStringList cleared;
    // Names are gathered in the order of holding, not in the order of clearing, so the second case
    // expects X before Y although Y is cleared first.
    for (const QString& name : c.holding)
      if (Find(model.top()->children, name)->shortcut.isEmpty()) cleared << name;
    EXPECT_EQ(cleared, c.cleared);
    EXPECT_EQ(changed.count(), c.cleared.size());
    for (const QList<QVariant>& signal : changed)
      EXPECT_TRUE(model.entryAt(signal[0].toModelIndex())->shortcut.isEmpty());
    // Clearing a shortcut announces a data change but does not count as a modification.
    EXPECT_FALSE(model.modified);
  }

  // A folder of the tree walks that folder only.
  CheckedModel checked(QStringLiteral("X,F[Y]"));
  Find(checked.model.top()->children, "X")->shortcut = "Ctrl+K";
  Find(checked.model.top()->children, "Y")->shortcut = "Ctrl+K";
  // Given a folder, the walk starts there: Y in F is cleared, and X beside F keeps the same
  // shortcut.
  checked.model.clearShortcut("Ctrl+K", static_cast<DefinitionFolder*>(Find(checked.model.top()->children, "F")));
  EXPECT_EQ(Find(checked.model.top()->children, "X")->shortcut, QStringLiteral("Ctrl+K"));
  EXPECT_TRUE(Find(checked.model.top()->children, "Y")->shortcut.isEmpty());
}

// CheckedModel already tests the source model, so a second tester is attached to the proxy.
// Definitions drop out at every level, which leaves Top with F1 and F3, and F2 inside F1.
TEST(FolderOnlyModelTest, ShowsTheTopFolderAndTheFoldersBelowIt) {
  CheckedModel checked(QStringLiteral("A,F1[F2[B],C],D,F3[]"));
  FolderOnlyModel folders;
  folders.setSourceModel(&checked.model);
  QxTest::CapturedWarnings warnings;
  auto tester = std::make_unique<QAbstractItemModelTester>(
      &folders, QAbstractItemModelTester::FailureReportingMode::Warning);

  ASSERT_EQ(folders.rowCount(), 1);
  const QModelIndex top = folders.index(0, 0);
  EXPECT_EQ(folders.data(top).toString(), QStringLiteral("Top"));
  ASSERT_EQ(folders.rowCount(top), 2);
  // Proxy rows count folders only: F1 is row 1 in the source but row 0 here, and F3 goes from row
  // 3 to row 1.
  const QModelIndex f1 = folders.index(0, 0, top);
  EXPECT_EQ(folders.data(f1).toString(), QStringLiteral("F1"));
  EXPECT_EQ(folders.data(folders.index(1, 0, top)).toString(), QStringLiteral("F3"));
  ASSERT_EQ(folders.rowCount(f1), 1);
  const QModelIndex f2 = folders.index(0, 0, f1);
  EXPECT_EQ(folders.data(f2).toString(), QStringLiteral("F2"));
  EXPECT_EQ(folders.rowCount(f2), 0);

  // A folder added through the source shows up; a definition does not.
  checked.model.appendRow(At(checked.model, "T/1/0"), new QueryFolder(QStringLiteral("F4")));
  checked.model.appendRow(At(checked.model, "T/1/0"), new QueryDef(QStringLiteral("E"), Query()));
  // The source path T/1/0 is F2, which now holds B, F4 and E; only F4 is counted.
  EXPECT_EQ(folders.rowCount(folders.index(0, 0, f1)), 1);
  // Ends the checks before the messages are read, so that no report can come in after them.
  tester.reset();
  EXPECT_TRUE(warnings.messages().isEmpty()) << Str(warnings.messages().join('\n'));
}

}  // namespace
