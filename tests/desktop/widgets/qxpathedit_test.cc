// The path field: the "$QXPATH" entry and the builder button, setting the
// same path, a trailing delimiter made recursive, dropped paths in the
// server's escaping, and the builder it opens (once, with the field's
// revision limit, handing back its path also unchanged); on screen, the
// builder as the field opens it.

#include "desktop/widgets/qxpathedit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/gui/iconbutton.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/filepathlimitwidget.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uilineedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// Gives each test a fresh field with the revision limit switched on. The window owns the field,
// and through it the tests find the builders, which are opened as the window's children.
class QXPathEditTest : public GuiTest::PrefsTest {
 protected:
  // The field in a window of its own, as a query rule row holds it.
  void SetUp() override {
    // The base class prepares the preferences first, before any widget is created that might read
    // them.
    PrefsTest::SetUp();
    window.reset(new QWidget);
    new QVBoxLayout(window.get());
    edit = new QXPathEdit(window.get(), nullptr, true);
    window->layout()->addWidget(edit);
  }
  void TearDown() override {
    // Deleting the window also deletes the field and any builder still open, and this happens
    // before the base class takes down what they were created under. The edit pointer must not be
    // used afterwards.
    window.reset();
    PrefsTest::TearDown();
  }
  // Opens the builder from the button; it is shown and not yet answered.
  FilePathBuilderEditor* Open() {
    edit->builderButton()->click();
    // This is null if no builder opened, so callers assert it before use.
    return edit->editorDialog();
  }
  // Counts builders until they are really destroyed, including one that is already answered but
  // still waiting for its deferred deletion.
  int Builders() const { return window->findChildren<FilePathBuilderEditor*>().size(); }

  std::unique_ptr<QWidget> window;
  QXPathEdit* edit = nullptr;
};

TEST_F(QXPathEditTest, TheVariableEntryTurnsTheBuilderButtonOff) {
  EXPECT_EQ(edit->objectName(), "QXPathEdit");
  EXPECT_EQ(edit->pathLineEdit()->objectName(), "QXPathLineEdit");
  EXPECT_EQ(edit->pathLineEdit()->objectType(), Obj::DIRECTORY);
  EXPECT_EQ(edit->builderButton()->toolTip(), "Construct a file path");
  EXPECT_FALSE(edit->builderButton()->icon().isNull());
  EXPECT_TRUE(edit->builderButton()->isEnabled());
  EXPECT_TRUE(edit->enableLimit());

  SpecNameEdit* field = edit->pathLineEdit();
  // The entry is found by its displayed text, because its row is not fixed. The path it yields is
  // the variable "$QXPATH" and not that text.
  const int row = field->findText("Current depot or workspace tree selection");
  ASSERT_GE(row, 0);
  field->setCurrentIndex(row);
  EXPECT_EQ(edit->path(), "$QXPATH");
  EXPECT_FALSE(edit->builderButton()->isEnabled());
  // Selecting everything first makes the typed path replace the entry's text instead of extending
  // it. A literal path turns the builder button on again.
  field->editField()->selectAll();
  QTest::keyClicks(field->editField(), "//depot/a/...");
  EXPECT_EQ(edit->path(), "//depot/a/...");
  EXPECT_TRUE(edit->builderButton()->isEnabled());
}

TEST_F(QXPathEditTest, ReturnClearingAndRowChangesTellTheOwnerAndTheSamePathNothing) {
  QSignalSpy returns(edit, &QXPathEdit::returnPressed);
  edit->setPath("//depot/a/...");
  EXPECT_EQ(edit->path(), "//depot/a/...");
  // Setting a path may signal more than once, so the count is kept as a baseline and later checks
  // compare against it.
  const int afterSet = returns.count();
  EXPECT_GE(afterSet, 1) << "the row changed";

  QSignalSpy names(edit->pathLineEdit(), &SpecNameEdit::specNameChanged);
  const int rows = edit->pathLineEdit()->count();
  // Setting the path the field already holds must cause no signal and no new row, or an owner that
  // writes the path back on each signal would trigger itself again.
  edit->setPath("//depot/a/...");
  EXPECT_EQ(returns.count(), afterSet);
  EXPECT_EQ(names.count(), 0);
  EXPECT_EQ(edit->pathLineEdit()->count(), rows) << "the recent list is left alone";

  // Return commits the text to the recent rows, which may move the
  // current row and so tell the owner once more.
  QTest::keyClick(edit->pathLineEdit()->editField(), Qt::Key_Return);
  const int afterReturn = returns.count();
  EXPECT_GE(afterReturn, afterSet + 1);
  // Clearing the text must also reach the owner, since an empty path is a change to act on.
  edit->pathLineEdit()->clearText();
  EXPECT_GT(returns.count(), afterReturn);
}

TEST_F(QXPathEditTest, ATrailingDelimiterMeansTheFolderAndEverythingBelow) {
  struct Case {
    const char* typed;
    const char* updated;
  };
  // Only a path that ends in a delimiter gains "...", so "//depot/a/" becomes "//depot/a/..."
  // while "//depot/a" stays as it is. The bare "//" is left alone although it ends in a slash, and
  // local paths follow the same rule.
  const Case cases[] = {
      {"//depot/a/", "//depot/a/..."},
      {"//", "//"},
      {"//depot/a", "//depot/a"},
      {"//depot/a/...", "//depot/a/..."},
      {"/home/u/src/", "/home/u/src/..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    edit->setPath(c.typed);
    edit->onUpdatePath();
    EXPECT_EQ(edit->path(), c.updated);
  }
}

TEST_F(QXPathEditTest, ADroppedPathIsWrittenInTheServersEscaping) {
  struct Case {
    const char* dropped;
    const char* field;
  };
  // In a typed path "@" and "#" introduce a revision, so in a dropped file name they become %40
  // and %23. "%" itself becomes %25 to keep the escaping reversible: "r#1 and 50%.txt" turns into
  // "r%231 and 50%25.txt". Slashes and spaces stay.
  const Case cases[] = {
      {"/tmp/dir/a@b.c", "/tmp/dir/a%40b.c"},
      {"//depot/x/r#1 and 50%.txt", "//depot/x/r%231 and 50%25.txt"},
      {"//depot/x/plain.c", "//depot/x/plain.c"},
  };
  // When the editor is a UILineEdit the drop goes through its signal, which also tests the
  // connection to the field. Otherwise the handler is called directly.
  auto* dropField = qobject_cast<UILineEdit*>(edit->pathLineEdit()->editField());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped);
    QSignalSpy returns(edit, &QXPathEdit::returnPressed);
    if (dropField) {
      emit dropField->pathDropped(c.dropped);
    } else {
      edit->onPathDropped(c.dropped);
    }
    EXPECT_EQ(edit->path(), c.field);
    EXPECT_GE(returns.count(), 1);
  }
}

TEST_F(QXPathEditTest, OneBuilderAtATimeWithTheFieldsLimit) {
  edit->setPath("//depot/a/...@12");
  FilePathBuilderEditor* d = Open();
  ASSERT_TRUE(d);
  // The button is disabled while a builder is open, so a second click does nothing and the same
  // dialog remains.
  edit->builderButton()->click();
  EXPECT_EQ(edit->editorDialog(), d);
  EXPECT_EQ(Builders(), 1);
  EXPECT_FALSE(edit->builderButton()->isEnabled());
  // The dialog belongs to the field's window and not to the field, and blocks the whole
  // application while open. Without WA_QuitOnClose, closing it has no part in deciding whether the
  // application quits.
  EXPECT_EQ(d->parentWidget(), window.get());
  EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(d->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(d->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);

  EXPECT_FALSE(d->limitWidget()->isHidden());
  // The path is split on opening: "@12" goes to the limit as an "up to" revision and "//depot/a/"
  // to the folder, without the "...".
  EXPECT_TRUE(d->limitWidget()->upToButton()->isChecked());
  EXPECT_EQ(d->limitWidget()->limitString(), "@12");
  EXPECT_EQ(d->folderEdit()->text(), "//depot/a/");

  QSignalSpy returns(edit, &QXPathEdit::returnPressed);
  d->cancelButton()->click();
  // Cancelling tells the owner nothing and keeps the path. The button works again at once,
  // although the dialog itself is deleted only later.
  EXPECT_EQ(returns.count(), 0);
  EXPECT_EQ(edit->path(), "//depot/a/...@12");
  EXPECT_TRUE(edit->builderButton()->isEnabled());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return Builders() == 0; }, 2000)) << "deleted later";

  // Without the range the builder hides it.
  edit->setEnableLimit(false);
  d = Open();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->limitWidget()->isHidden());
  d->cancelButton()->click();
}

TEST_F(QXPathEditTest, ATypedRangeOpensAsARangeAndComesBackWhole) {
  edit->setPath("//depot/a/...@12,@20");
  FilePathBuilderEditor* d = Open();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->folderEdit()->text(), "//depot/a/");
  // "//depot/a/...@12,@20" is taken apart into the folder, the subfolders check for "..." and a
  // from-to limit. Accepting it untouched has to put the three back together without losing either
  // end of the range.
  EXPECT_TRUE(d->subfoldersCheck()->isChecked());
  EXPECT_TRUE(d->limitWidget()->fromToButton()->isChecked());
  EXPECT_EQ(d->limitWidget()->limitString(), "@12,@20");
  d->okButton()->click();
  EXPECT_EQ(edit->path(), "//depot/a/...@12,@20");
}

TEST_F(QXPathEditTest, AcceptingTheBuilderHandsBackItsPathAlsoUnchanged) {
  edit->setPath("//depot/a/*.txt");
  QSignalSpy returns(edit, &QXPathEdit::returnPressed);
  FilePathBuilderEditor* d = Open();
  ASSERT_TRUE(d);
  d->okButton()->click();
  EXPECT_EQ(returns.count(), 1) << "owners apply on it";
  EXPECT_EQ(edit->path(), "//depot/a/*.txt");
  EXPECT_TRUE(edit->builderButton()->isEnabled());
  // The accepted builder goes away later, so this waits until the field has let go of it. Opening
  // earlier could return the old dialog.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !edit->editorDialog(); }, 2000));

  d = Open();
  ASSERT_TRUE(d);
  d->fileNameEdit()->setText("a@b");
  d->okButton()->click();
  // "*.txt" had opened as "ends with", so the star comes from that mode and the new text only
  // replaces ".txt". Its "@" is escaped, giving "*a%40b".
  EXPECT_EQ(edit->path(), "//depot/a/*a%40b") << "the server's escaping";
  EXPECT_GE(returns.count(), 2);
}

TEST_F(QXPathEditTest, OnScreenTheBuilderOpenedWithAFilePattern) {
  window->resize(400, 60);
  window->show();
  // The window must be exposed before the builder opens over it, and the builder before it is
  // grabbed and asked what is visible.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  edit->setPath("//depot/main/*.txt");
  FilePathBuilderEditor* d = Open();
  ASSERT_TRUE(d);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  EXPECT_FALSE(GuiTest::SaveGrab(d).isEmpty());
  EXPECT_EQ(d->windowTitle(), "File Path Builder");
  EXPECT_EQ(d->previewEdit()->text(), "//depot/main/*.txt");
  EXPECT_TRUE(d->previewEdit()->isVisible());
  EXPECT_TRUE(d->fileNameRadio()->isChecked());
  // The pattern "*.txt" is shown as a choice and a text: the leading star becomes "ends with" and
  // ".txt" is what remains to edit.
  EXPECT_EQ(d->fileNameCombo()->currentText(), "ends with");
  EXPECT_EQ(d->fileNameEdit()->text(), ".txt");
  EXPECT_TRUE(d->limitWidget()->isVisible());
  EXPECT_TRUE(d->okButton()->isDefault());
  // The casts give both buttons one common type, which the braced list needs to be deduced.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(d->okButton()), static_cast<QAbstractButton*>(d->cancelButton())})
    EXPECT_TRUE(b->isVisible() && b->isEnabled()) << b->text().toStdString();
  // Return in the folder field is OK's.
  QSignalSpy returns(edit, &QXPathEdit::returnPressed);
  QTest::keyClick(d->folderEdit(), Qt::Key_Return);
  // Exactly one signal shows that Return accepted the dialog once, and the unchanged path is
  // handed back.
  EXPECT_EQ(returns.count(), 1);
  EXPECT_EQ(edit->path(), "//depot/main/*.txt");
}

}  // namespace
