/*
 * Checks that the new-folder dialog lets the user confirm exactly while its name field holds some
 * text, and that its two buttons end it as accepted or rejected. One test drives the widgets
 * without showing them; the other shows the window and types, since visibility, pictures and the
 * fixed size need a laid-out window. Both find the buttons by the object names "accept" and
 * "reject", so renaming those breaks the tests.
 */
#include "desktop/gui/foldereditor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/desktop/gui/testutil_gui.h"

namespace {

TEST(FolderEditorTest, OkIsEnabledExactlyWhileThereIsAName) {
  FolderEditor editor;
  EXPECT_EQ(editor.objectName(), QStringLiteral("folderEditor"));
  EXPECT_EQ(editor.windowTitle(), QStringLiteral("New Folder"));
  EXPECT_EQ(editor.prompt()->objectName(), QStringLiteral("nameLabel"));
  EXPECT_EQ(editor.prompt()->buddy(), editor.nameEdit());
  EXPECT_EQ(editor.nameEdit()->objectName(), QStringLiteral("name"));
  QPushButton* ok = editor.findChild<QPushButton*>(QStringLiteral("accept"));
  QPushButton* cancel = editor.findChild<QPushButton*>(QStringLiteral("reject"));
  ASSERT_TRUE(ok);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(ok, editor.okButton());
  EXPECT_TRUE(ok->isDefault());

  const struct {
    const char* text;
    bool enabled;
  } steps[] = {{"", false}, {"a", true}, {"", false}, {" ", true}};
  for (const auto& s : steps) {
    editor.nameEdit()->setText(QLatin1String(s.text));
    EXPECT_EQ(ok->isEnabled(), s.enabled) << '"' << s.text << '"';
  }

  QSignalSpy accepted(&editor, &QDialog::accepted);
  QSignalSpy rejected(&editor, &QDialog::rejected);
  // The last step left a space in the field, so the button is enabled; click() on a disabled
  // button would do nothing.
  ok->click();
  cancel->click();
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(rejected.count(), 1);
}

TEST(FolderEditorTest, OnScreenOkWaitsForATypedName) {
  FolderEditor editor;
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  EXPECT_EQ(editor.windowTitle(), QStringLiteral("New Folder"));
  QPushButton* ok = editor.findChild<QPushButton*>(QStringLiteral("accept"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->isVisible());
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(editor.prompt()->isVisible());
  EXPECT_EQ(editor.prompt()->text(), QStringLiteral("Enter a name for the new folder:"));
  EXPECT_FALSE(GuiTest::SaveGrab(&editor, QStringLiteral("empty")).isEmpty());

  editor.activateWindow();
  editor.nameEdit()->setFocus();
  QTest::keyClicks(editor.nameEdit(), QStringLiteral("src"));
  EXPECT_EQ(editor.nameEdit()->text(), QStringLiteral("src"));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(&editor, QStringLiteral("typed")).isEmpty());
  // The size is the layout's.
  EXPECT_EQ(editor.minimumSize(), editor.maximumSize());

  QSignalSpy accepted(&editor, &QDialog::accepted);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(accepted.count(), 1);
}

}  // namespace
