// A workspace's view options: what a setter writes and announces, the
// derived local-file answers, what restore reads from the workspace's own
// settings file (defaults, stored values, numbers outside their choices),
// and the text forms of the option values.

#include "desktop/shell/workspaceviewoptions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/settings/prefslistener.h"

namespace {

// The workspace below and the settings paths must use the same scope, or the tests would read
// settings that the options never write.
const char kScope[] = "0001Clients";

// The order matters: index i stands for the same option here, in the list from spies() and in the
// table of changes. An option added to one has to go into all three at the same place.
const char* const kKeys[] = {Gui::SORT_OPTION,        Gui::SORT_ORDER,     Gui::FILE_VIEW_OPTION,
                             Gui::DEPOT_VIEW_OPTION,  Gui::STREAM_VIEW_OPTION, Gui::SHOW_ALL_FILES,
                             Gui::SHOW_DELETED_FILES, Gui::SHOW_LOCAL_FILES, Gui::SHOW_HIDDEN_FILES};

class WorkspaceViewOptionsTest : public GuiTest::PrefsTest {
 protected:
  Prefs::Path path(const char* key) const { return Prefs::WS(kScope, key); }
  // Every option's signal, in the order of kKeys.
  QList<QSignalSpy*> spies(Gui::WorkspaceViewOptions* o) {
    using O = Gui::WorkspaceViewOptions;
    // The spies are allocated on the heap and belong to the caller, which frees them with
    // qDeleteAll.
    return {new QSignalSpy(o, &O::sortOptionChanged),     new QSignalSpy(o, &O::sortOrderChanged),
            new QSignalSpy(o, &O::fileViewOptionChanged), new QSignalSpy(o, &O::depotViewOptionChanged),
            new QSignalSpy(o, &O::streamViewOptionChanged), new QSignalSpy(o, &O::showAllFilesChanged),
            new QSignalSpy(o, &O::showDeletedFilesChanged), new QSignalSpy(o, &O::showLocalFilesChanged),
            new QSignalSpy(o, &O::showHiddenFilesChanged)};
  }
  // The sum over all the signals shows whether a change also set off a signal of some other
  // option.
  static int Total(const QList<QSignalSpy*>& spies) {
    int n = 0;
    for (QSignalSpy* s : spies) n += s->count();
    return n;
  }
  // These tests never call init, so nothing has been restored and the options start with the
  // values of a new object.
  Gui::Workspace workspace{QString::fromLatin1(kScope), nullptr};
};

TEST_F(WorkspaceViewOptionsTest, EachChangeIsWrittenAndAnnouncedOnceAndTheCurrentValueChangesNothing) {
  Gui::WorkspaceViewOptions* o = workspace.workspaceViewOptions();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->parent(), &workspace);
  PrefsListener listener;
  // One listener watches all the keys, so a write to the wrong key is noticed as well.
  for (const char* key : kKeys)
    Prefs::AddListener(path(key), &listener, SLOT(prefChanged(const Prefs::Path*, const QVariant&, const QVariant&)));
  const QList<QSignalSpy*> spied = spies(o);

  // The values a new object holds.
  o->setSortOption("name");
  o->setSortOrder(Qt::AscendingOrder);
  o->setFileViewOption(Gui::FileViewOption_List);
  o->setDepotViewOption(Gui::DepotViewOption_FilteredByClient);
  o->setStreamViewOption(0);
  o->setShowAllFiles(true);
  o->setShowDeletedFiles(false);
  o->setShowLocalFiles(Obj::ShowLocalAndDepotFiles);
  o->setShowHiddenFiles(false);
  // Setting the value already held neither writes to the settings nor emits a signal. The settings
  // file is still empty of these keys, so the comparison is with the value in the object.
  EXPECT_TRUE(listener.calls.isEmpty());
  EXPECT_EQ(Total(spied), 0);

  const std::function<void()> changes[] = {
      [o] { o->setSortOption("size"); },
      [o] { o->setSortOrder(Qt::DescendingOrder); },
      [o] { o->setFileViewOption(Gui::FileViewOption_MediumThumb); },
      [o] { o->setDepotViewOption(Gui::DepotViewOption_Unfiltered); },
      [o] { o->setStreamViewOption(3); },
      [o] { o->setShowAllFiles(false); },
      [o] { o->setShowDeletedFiles(true); },
      [o] { o->setShowLocalFiles(Obj::ShowOnlyLocalFiles); },
      [o] { o->setShowHiddenFiles(true); },
  };
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(kKeys[i]);
    // Cleared in each round, so one recorded call means one write for this option. The spies are
    // not cleared and go on counting.
    listener.calls.clear();
    changes[i]();
    // The same change a second time. By now the value is the current one, so the counts below must
    // stay at one.
    changes[i]();
    ASSERT_EQ(listener.calls.size(), 1);
    EXPECT_EQ(listener.calls.first().path, path(kKeys[i]).fullyQualifiedPath());
    EXPECT_EQ(spied[i]->count(), 1);
    // Each round may add just one signal. After the third change (i = 2), for instance, the total
    // is 3, so no setter touched another option.
    EXPECT_EQ(Total(spied), i + 1);
  }
  // Read back from the settings, not from the object. The fallbacks differ from the expected
  // values, so a key that was never written would fail here.
  EXPECT_EQ(Prefs::Value<QString>(path(Gui::SORT_OPTION), QString()), "size");
  EXPECT_EQ(Prefs::Value<int>(path(Gui::FILE_VIEW_OPTION), -1), 2);
  EXPECT_EQ(Prefs::Value<int>(path(Gui::SHOW_LOCAL_FILES), -1), 2);
  EXPECT_EQ(Prefs::Value<bool>(path(Gui::SHOW_HIDDEN_FILES), false), true);
  // Index 7 is the local files option. Its signal carries the enum value itself, while the
  // settings hold it as the number 2.
  EXPECT_EQ(spied[7]->first().first().value<Obj::ShowLocalOnly>(), Obj::ShowOnlyLocalFiles);
  qDeleteAll(spied);
}

// The two yes or no answers come from one state with three values and are never both true. With
// local files hidden, both are false.
TEST_F(WorkspaceViewOptionsTest, TheLocalFileState) {
  Gui::WorkspaceViewOptions* o = workspace.workspaceViewOptions();
  QSignalSpy spy(o, &Gui::WorkspaceViewOptions::showLocalFilesChanged);
  const struct {
    Obj::ShowLocalOnly state;
    bool localAndDepot, onlyLocal;
  } cases[] = {{Obj::HideLocalFiles, false, false},
               {Obj::ShowLocalAndDepotFiles, true, false},
               {Obj::ShowOnlyLocalFiles, false, true}};
  // The table starts with HideLocalFiles because a new object holds ShowLocalAndDepotFiles, and
  // setting that first would emit nothing. Each row also differs from the one before it, so every
  // call gives a signal.
  for (const auto& c : cases) {
    o->setShowLocalFiles(c.state);
    EXPECT_EQ(o->showLocalState(), c.state);
    EXPECT_EQ(o->showLocalAndDepotFiles(), c.localAndDepot) << c.state;
    EXPECT_EQ(o->showOnlyLocalFiles(), c.onlyLocal) << c.state;
    // Calling last() on an empty list is not allowed, so the test stops here if no signal came.
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.last().first().value<Obj::ShowLocalOnly>(), c.state);
  }
}

TEST_F(WorkspaceViewOptionsTest, RestoreReadsTheStoredValuesAndTheDefaultsSilently) {
  Gui::WorkspaceViewOptions* o = workspace.workspaceViewOptions();
  // This is the option whose starting value differs from its restore default: FilteredByClient in
  // a new object, Unfiltered after restoring with nothing stored.
  EXPECT_EQ(o->depotViewOption(), Gui::DepotViewOption_FilteredByClient) << "a new object";
  const QList<QSignalSpy*> spied = spies(o);
  // Nothing is stored yet, so this restore takes the default for every option.
  o->restore();
  EXPECT_EQ(o->sortOption(), "name");
  EXPECT_EQ(o->sortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(o->fileViewOption(), Gui::FileViewOption_List);
  EXPECT_EQ(o->depotViewOption(), Gui::DepotViewOption_Unfiltered);
  EXPECT_EQ(o->streamViewOption(), 0);
  EXPECT_TRUE(o->showAllFiles());
  EXPECT_FALSE(o->showDeletedFiles());
  EXPECT_FALSE(o->showHiddenFiles());
  EXPECT_EQ(o->showLocalState(), Obj::ShowLocalAndDepotFiles);

  // Each stored value differs from what the first restore gave, so an option that restore skipped
  // would show up as unchanged.
  Prefs::SetValue<QString>(path(Gui::SORT_OPTION), "headRev");
  Prefs::SetValue<int>(path(Gui::SORT_ORDER), 1);
  Prefs::SetValue<int>(path(Gui::FILE_VIEW_OPTION), 3);
  Prefs::SetValue<int>(path(Gui::DEPOT_VIEW_OPTION), 1);
  Prefs::SetValue<int>(path(Gui::STREAM_VIEW_OPTION), 4);
  Prefs::SetValue<bool>(path(Gui::SHOW_ALL_FILES), false);
  Prefs::SetValue<bool>(path(Gui::SHOW_DELETED_FILES), true);
  Prefs::SetValue<int>(path(Gui::SHOW_LOCAL_FILES), 0);
  Prefs::SetValue<bool>(path(Gui::SHOW_HIDDEN_FILES), true);
  // A restore can be repeated on the same object and replaces the values that the earlier one set.
  o->restore();
  EXPECT_EQ(o->sortOption(), "headRev");
  EXPECT_EQ(o->sortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(o->fileViewOption(), Gui::FileViewOption_SmallThumb);
  EXPECT_EQ(o->depotViewOption(), Gui::DepotViewOption_FilteredByClient);
  EXPECT_EQ(o->streamViewOption(), 4);
  EXPECT_FALSE(o->showAllFiles());
  EXPECT_TRUE(o->showDeletedFiles());
  EXPECT_TRUE(o->showHiddenFiles());
  EXPECT_EQ(o->showLocalState(), Obj::HideLocalFiles);
  // Neither restore emits a signal, although values changed in both. Code that shows these options
  // has to read them after a restore, since it gets no notice.
  EXPECT_EQ(Total(spied), 0);
  qDeleteAll(spied);
}

TEST_F(WorkspaceViewOptionsTest, StoredNumbersOutsideTheirChoicesRestoreAsTheDefault) {
  Gui::WorkspaceViewOptions* o = workspace.workspaceViewOptions();
  // A number that matches no choice gives that option's default, which isn't 0 everywhere: 3 for
  // local files restores as 1, ShowLocalAndDepotFiles. The depot view has choices 0 and 1, so 2 is
  // the first number past its end, and -1 covers the lower side.
  const struct {
    const char* key;
    int stored;
    // The getters return different enum types, so each row turns its own into an int for the
    // shared comparison.
    std::function<int()> read;
    int restored;
  } cases[] = {
      {Gui::FILE_VIEW_OPTION, 7, [o] { return int(o->fileViewOption()); }, 0},
      {Gui::FILE_VIEW_OPTION, -1, [o] { return int(o->fileViewOption()); }, 0},
      {Gui::DEPOT_VIEW_OPTION, 2, [o] { return int(o->depotViewOption()); }, 0},
      {Gui::SHOW_LOCAL_FILES, 3, [o] { return int(o->showLocalState()); }, 1},
      {Gui::SORT_ORDER, 5, [o] { return int(o->sortOrder()); }, 0},
  };
  // Numbers stored by earlier rows stay in the settings. This doesn't disturb later rows, as each
  // checks only the key it has just written.
  for (const auto& c : cases) {
    Prefs::SetValue<int>(path(c.key), c.stored);
    o->restore();
    EXPECT_EQ(c.read(), c.restored) << c.key << " " << c.stored;
    // The fallback of -100 appears in no row, so a key that restore had removed would be noticed.
    EXPECT_EQ(Prefs::Value<int>(path(c.key), -100), c.stored) << "the stored value is left alone";
  }
}

TEST(WorkspaceViewOptionsTextTest, TextFormsOfTheValues) {
  EXPECT_EQ(Gui::DepotViewOptionToString(Gui::DepotViewOption_Unfiltered), "0 DepotViewOption_Unfiltered");
  EXPECT_EQ(Gui::DepotViewOptionToString(Gui::DepotViewOption_FilteredByClient), "1 DepotViewOption_FilteredByClient");
  // The cast makes a value that no enumerator has. The text then keeps the number, including a
  // minus sign, and says unknown in place of a name.
  EXPECT_EQ(Gui::DepotViewOptionToString(Gui::DepotViewOption(2)), "2 (unknown)");
  EXPECT_EQ(Gui::DepotViewOptionToString(Gui::DepotViewOption(-1)), "-1 (unknown)");
  EXPECT_EQ(Gui::FileViewOptionToString(Gui::FileViewOption_SmallThumb), "3 FileViewOption_SmallThumb");
  EXPECT_EQ(Gui::FileViewOptionToString(Gui::FileViewOption(4)), "4 (unknown)");
  // The value is read as bits, each with its own place in the text and a dot where it is not set.
  // 2 gives only the N, 5 (4 + 1) gives E and S, and 7 gives all three. 8 has none of these bits,
  // so it reads the same as 0.
  const struct {
    int value;
    const char* text;
  } actions[] = {{0, "..."}, {5, "E.S"}, {7, "ENS"}, {8, "..."}, {2, ".N."}};
  for (const auto& a : actions) EXPECT_EQ(Gui::FormActionToString(a.value), a.text) << a.value;
}

}  // namespace
