/*
 * Checks the list that maps file extensions to editors, its storage in the preferences, and the
 * dialog in which a user picks an application. The list tests compare a short text form of all
 * mappings, so order and default marks are checked together. The storage tests write with save()
 * or directly into the setting and read back with restore(). The picker tests call init() first,
 * then find the child widgets by object name and drive them, mostly without showing the dialog.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include "desktop/gui/applicationpicker.h"
#include "desktop/gui/editormappinglist.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using Mapping = EditorMappingList::EditorMapping;

const char kSetting[] = "ApplicationSettings.xml:EditorMappings";

// Writes each mapping as extension=editor, with a star after the extension for a default, in list
// order. A txt mapping to /bin/B that is the default becomes "txt*=/bin/B".
QStringList Described(const EditorMappingList& list) {
  QStringList out;
  for (const Mapping& m : list.mappings()) out << m.extension + (m.isDefault ? "*" : "") + "=" + m.editor;
  return out;
}

TEST(EditorMappingListTest, OneDefaultPerExtension) {
  EditorMappingList list;
  list.append("txt", "/bin/A", true);
  // A second default for txt takes the mark away from /bin/A but keeps that mapping, so an
  // extension has at most one default. png is not affected.
  list.append("txt", "/bin/B", true);
  list.append("png", "/bin/A", true);
  EXPECT_EQ(Described(list), QStringList({"txt=/bin/A", "txt*=/bin/B", "png*=/bin/A"}));
  EXPECT_EQ(list.defaultEditorForExtension("txt"), "/bin/B");
  EXPECT_EQ(list.editorsForExtension("txt"), QStringList({"/bin/A", "/bin/B"}));
  // Gives one entry for each mapping, so an editor used for two extensions appears twice.
  EXPECT_EQ(list.editors(), QStringList({"/bin/A", "/bin/B", "/bin/A"}));
  // A known pair changes its flag and adds nothing.
  list.append("txt", "/bin/B", false);
  EXPECT_EQ(list.mappings().size(), 3);
  EXPECT_TRUE(list.defaultEditorForExtension("txt").isNull());
  // Holds only the mappings that are not defaults. Both txt entries are listed now that /bin/B has
  // lost its mark, and png is left to defaultEditors().
  EXPECT_EQ(list.openWithEditors(), QStringList({"txt|/bin/A", "txt|/bin/B"}));
  EXPECT_EQ(list.defaultEditors(), (QMap<QString, QString>{{"png", "/bin/A"}}));
  list.removeMapping("txt", "/bin/A");
  // Removing a pair that is not in the list changes nothing.
  list.removeMapping("txt", "/bin/none");
  EXPECT_EQ(Described(list), QStringList({"txt=/bin/B", "png*=/bin/A"}));
}

TEST(EditorMappingListTest, ExtensionsIgnoreCaseOnWindowsOnly) {
  EditorMappingList list;
  list.append("txt", "/bin/A", true);
  EXPECT_TRUE(list.defaultEditorForExtension("TXT").isNull());
  EXPECT_TRUE(list.editorsForExtension("TXT").isEmpty());
  // Switches the platform halfway, so that the same list is asked under both rules: TXT finds
  // nothing before this line and /bin/A after it.
  QxTest::ScopedPlatformID windows(2);
  EXPECT_EQ(list.defaultEditorForExtension("TXT"), "/bin/A");
  EXPECT_EQ(list.editorsForExtension("Txt"), QStringList({"/bin/A"}));
  // Adding still tells the cases apart.
  list.append("TXT", "/bin/A", false);
  EXPECT_EQ(list.mappings().size(), 2);
}

TEST(EditorMappingListTest, ConstructedFromDefaultsAndEntries) {
  // Defaults come first, sorted by extension because they are passed as a map, then the entries as
  // non-defaults. An entry is split at its first bar only, so "a|/bin/x|y" gives the editor
  // "/bin/x|y". Without a bar the whole text serves as both extension and editor.
  const EditorMappingList list({{"c", "/bin/cc"}, {"a", "/bin/aa"}}, {"a|/bin/x|y", "noPipe"});
  EXPECT_EQ(Described(list), QStringList({"a*=/bin/aa", "c*=/bin/cc", "a=/bin/x|y", "noPipe=noPipe"}));
  EXPECT_EQ(EditorMappingList::ParseMappingList({"noPipe"}), (QMap<QString, QString>{{"noPipe", "noPipe"}}));
  // A map holds one editor for each extension, so the later entry replaces the earlier one.
  EXPECT_EQ(EditorMappingList::ParseMappingList({"a|1", "a|2|3"}), (QMap<QString, QString>{{"a", "2|3"}}));
  EXPECT_EQ(EditorMappingList::FormatMappingList({{"b", "/y"}, {"a", "/x"}}), QStringList({"a|/x", "b|/y"}));
}

class EditorMappingStoreTest : public GuiTest::PrefsTest {};

TEST_F(EditorMappingStoreTest, SavedAndRestoredInOrder) {
  EditorMappingList list;
  list.append("txt", "/bin/A", true);
  list.append("txt", "/bin/B", true);
  list.append("", "/opt/any thing", false);
  list.save();
  // The stored form has three fields: extension, the word "default" or nothing, and editor. An
  // empty extension is kept, which gives an entry starting with two bars.
  EXPECT_EQ(Prefs::Value<QStringList>(Prefs::FQ(kSetting), QStringList()),
            QStringList({"txt||/bin/A", "txt|default|/bin/B", "||/opt/any thing"}));
  EditorMappingList again;
  // restore() must replace what the list held, so this entry has to disappear.
  again.append("old", "/bin/old", false);
  again.restore();
  EXPECT_EQ(Described(again), Described(list));
  // A fresh store reads what was written to the module file.
  Prefs::pRawManager->flush();
  delete Prefs::pRawManager;
  Prefs::pRawManager = new Prefs::Manager;
  EditorMappingList reread;
  reread.restore();
  EXPECT_EQ(Described(reread), Described(list));
}

TEST_F(EditorMappingStoreTest, EntriesOfAnotherShapeAreSkipped) {
  // Only entries with exactly three fields are read, so a bar inside the editor's path makes four
  // and drops the entry, unlike in ParseMappingList. A middle field other than "default", such as
  // "no", means a plain mapping.
  Prefs::SetValue<QStringList>(Prefs::FQ(kSetting),
                               {"a|b", "txt|default|/bin/a|b", "png|default|/bin/view", "x|y|z|w", "gif|no|/bin/g"});
  EditorMappingList list;
  list.restore();
  EXPECT_EQ(Described(list), QStringList({"png*=/bin/view", "gif=/bin/g"}));
}

TEST(ApplicationPickerTest, SaveWaitsForAPathAndAnExtension) {
  ApplicationPicker picker;
  // The extension is filled in but the path is empty, so saving has to wait for the path. Clearing
  // the extension later must disable the button again.
  picker.init({}, ApplicationPicker::ChooseForExtension, QString(), "txt", QString(), false);
  QPushButton* save = picker.findChild<QPushButton*>("save");
  ASSERT_TRUE(save);
  EXPECT_FALSE(save->isEnabled());
  auto* path = picker.findChild<QLineEdit*>("applicationPath");
  path->setText("/usr/bin/vi");
  EXPECT_TRUE(save->isEnabled());
  auto* combo = picker.findChild<QComboBox*>("extension");
  combo->setEditText(QString());
  EXPECT_FALSE(save->isEnabled());
}

TEST(ApplicationPickerTest, ModesAndExtensions) {
  // When choosing for an extension, the combo shows a leading dot and extension() takes one dot
  // off again: "txt" comes back as "txt", and a typed "..txt" as ".txt". In the other two modes
  // the extension given to init() comes back unchanged.
  struct Case {
    ApplicationPicker::PickerMode mode;
    const char* extension;
    const char* typed;  // null: as init left it
    const char* expected;
    bool comboShown;
    bool alwaysShown;
  } cases[] = {
      {ApplicationPicker::ChooseForExtension, "txt", nullptr, "txt", true, true},
      {ApplicationPicker::ChooseForExtension, "txt", "txt", "txt", true, true},
      {ApplicationPicker::ChooseForExtension, "txt", "..txt", ".txt", true, true},
      {ApplicationPicker::OpenFile, ".txt", nullptr, ".txt", false, true},
      {ApplicationPicker::OpenFiles, "c", nullptr, "c", false, false},
  };
  for (const Case& c : cases) {
    ApplicationPicker picker;
    picker.init({}, c.mode, "/usr/bin/vi", c.extension, "notes.txt", true);
    auto* combo = picker.findChild<QComboBox*>("extension");
    if (c.typed) combo->setEditText(c.typed);
    EXPECT_EQ(picker.extension(), c.expected) << c.mode << c.extension;
    // isHidden() tells whether a widget was hidden explicitly. isVisible() would be false for all
    // of them here, since the picker itself is never shown.
    EXPECT_EQ(!combo->isHidden(), c.comboShown) << c.mode;
    EXPECT_EQ(!picker.findChild<QCheckBox*>("alwaysUse")->isHidden(), c.alwaysShown) << c.mode;
    EXPECT_TRUE(picker.saveAsDefault());
    EXPECT_EQ(picker.applicationPath(), "/usr/bin/vi");
    if (c.mode != ApplicationPicker::ChooseForExtension) {
      EXPECT_EQ(GuiTest::TextOf(&picker, "extensionLabel"), "File:");
      EXPECT_EQ(picker.findChild<QPushButton*>("save")->text(), "OK");
      EXPECT_EQ(GuiTest::TextOf(&picker, "fileName"), "notes.txt");
      // The hidden combo keeps its first item, so only the path decides.
      EXPECT_EQ(combo->currentText(), ".bmp");
      EXPECT_TRUE(picker.findChild<QPushButton*>("save")->isEnabled());
    }
  }
}

TEST(ApplicationPickerTest, RowsComeInReverseAndAClickFillsThePath) {
  ApplicationPicker picker;
  picker.init({"/usr/bin/first", "/opt/tools/second.app"}, ApplicationPicker::ChooseForExtension, QString(), "txt",
              QString(), false);
  auto* view = picker.findChild<QTreeView*>("applications");
  QAbstractItemModel* model = view->model();
  // The model lists the applications last to first, with the file name in column 0 and its folder
  // in column 1.
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->index(0, 0).data().toString(), "second.app");  // no bundles here
  EXPECT_EQ(model->index(0, 1).data().toString(), "/opt/tools");
  EXPECT_EQ(model->index(1, 0).data().toString(), "first");
  EXPECT_TRUE(view->isColumnHidden(2));
  // Emits the signal directly, so no window or mouse is needed. The path field must receive the
  // full path, not just the name shown in column 0.
  emit view->clicked(model->index(1, 0));
  EXPECT_EQ(picker.applicationPath(), "/usr/bin/first");
}

TEST(ApplicationPickerTest, ACancelledBrowseLeavesTheField) {
  ApplicationPicker picker;
  picker.init({}, ApplicationPicker::ChooseForExtension, "/usr/bin/vi", "txt", QString(), false);
  picker.show();
  // The watch must exist before the click, because browse opens a modal dialog and click() does
  // not return until that is closed. The count of 1 proves that it opened, so the unchanged path
  // is not due to a dead button.
  GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
  picker.findChild<QPushButton*>("browse")->click();
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(picker.applicationPath(), "/usr/bin/vi");
}

TEST(ApplicationPickerTest, OnScreenTwoApplicationsForText) {
  ApplicationPicker picker;
  picker.init({"/usr/bin/vi", "/usr/bin/nano"}, ApplicationPicker::ChooseForExtension, QString(), "txt",
              QString(), false);
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  auto* view = picker.findChild<QTreeView*>("applications");
  auto* save = picker.findChild<QPushButton*>("save");
  EXPECT_EQ(view->model()->rowCount(), 2);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(picker.findChild<QComboBox*>("extension")->currentText(), ".txt");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(&picker, "before").isEmpty());
  // Row 1 is /usr/bin/vi, the first one passed, because of the reversed order. visualRect() gives
  // viewport coordinates, so the mouse click has to go to the viewport and not to the view.
  const QRect row = view->visualRect(view->model()->index(1, 0));
  ASSERT_TRUE(row.isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  EXPECT_EQ(picker.applicationPath(), "/usr/bin/vi");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(&picker).isEmpty());
}

}  // namespace
