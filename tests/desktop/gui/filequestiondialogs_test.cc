// The questions around opening files: the import question's verb by
// command, the sync question's text by count and the setting only its
// accepting buttons write, and the overlay combo's locations cut before
// the file's name.

#include "desktop/gui/filequestiondialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "desktop/gui/commandids.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// Gathers the text of every label below the dialog, at any depth, so a test can look for a
// sentence without knowing its label's object name. Labels with no text are left out.
QStringList LabelTexts(const QWidget* dialog) {
  QStringList out;
  for (const QLabel* l : dialog->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

// The last two rows fix the fallback: a known command without a verb of its own and an id the
// dialog has never heard of both give "check out".
TEST(ImportFilesDialogTest, TheVerbFollowsTheCommandAndIsCheckOutForAnyOther) {
  const struct {
    StringID command;
    const char* verb;
  } cases[] = {
      {CMD_ADD, "add"}, {CMD_DELETE, "delete"}, {CMD_REOPEN, "reopen"},
      {CMD_EDIT, "check out"}, {CMD_COPY, "check out"}, {StringID("someCommand"), "check out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    Gui::ImportFilesDialog dialog(nullptr, c.command);
    EXPECT_TRUE(LabelTexts(&dialog).contains(QStringLiteral("Do you want to %1 the selected files?").arg(c.verb)));
    QCheckBox* box = dialog.findChild<QCheckBox*>("importCheckbox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box, dialog.importCheckbox());
    EXPECT_FALSE(box->isChecked());
    // One arg() call fills both places, since it replaces every occurrence of the lowest marker:
    // "add" gives "Only add submittable files, do not add imported files".
    EXPECT_EQ(box->text(), QStringLiteral("Only %1 submittable files, do not %1 imported files").arg(c.verb));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.isSizeGripEnabled());
  }
  EXPECT_EQ(Gui::ImportFilesDialog::Verb(CMD_ADD), "add");
}

class SyncFilesDialogTest : public GuiTest::PrefsTest {
 protected:
  static bool Stored(bool* value) {
    const Prefs::Path path = Prefs::FQ(Gui::WARN_ON_OUT_OF_DATE);
    // The presence check comes first because a read with a fallback of true could not tell a
    // missing key from a stored true. When the key is absent, *value keeps what the caller put
    // there.
    if (!Prefs::ContainsVariant(path, QVariant::Bool)) return false;
    *value = Prefs::Value<bool>(path, true);
    return true;
  }
};

TEST_F(SyncFilesDialogTest, ACountOfOneOrLessAsksForTheFileAndMoreForAllOfThem) {
  const char* single =
      "You do not have the latest revision of the file.\n\nDo you want to get the latest revision before checking "
      "it out?";
  const char* plural =
      "You do not have the latest revision for all the files selected.\n\nDo you want to get the latest revision "
      "of those files before checking them out?";
  const struct {
    int count;
    const char* text;
  } cases[] = {{0, single}, {1, single}, {2, plural}, {40, plural}};
  for (const auto& c : cases) {
    Gui::SyncFilesDialog dialog(nullptr, c.count);
    EXPECT_EQ(GuiTest::TextOf(&dialog, "msgLabel"), c.text) << c.count;
    EXPECT_EQ(dialog.choice(), 0);
  }
}

TEST_F(SyncFilesDialogTest, OnlyAnAcceptingButtonWithTheBoxTickedTurnsTheWarningOff) {
  const struct {
    const char* how;  // a button's name, or "close" for the window's close control
    bool tick;
    int result;
    int choice;
    bool written;
  } cases[] = {
      {"yes", true, QDialog::Accepted, 1, true},   {"no", true, QDialog::Accepted, 2, true},
      {"yes", false, QDialog::Accepted, 1, false}, {"no", false, QDialog::Accepted, 2, false},
      {"cancel", true, QDialog::Rejected, 0, false}, {"close", true, QDialog::Rejected, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.tick ? " ticked" : ""));
    // The preference outlives each dialog, so it has to go before every case. Without this, the
    // value written by the first row ("yes" ticked) would still be there for the third row ("yes"
    // unticked), which expects nothing stored.
    Prefs::RemoveVariant(Prefs::FQ(Gui::WARN_ON_OUT_OF_DATE));
    Gui::SyncFilesDialog dialog(nullptr, 3);
    QCheckBox* box = dialog.findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    box->setChecked(c.tick);
    // The watch has to be in place before exec(), which does not return until the dialog ends. Its
    // callback runs inside that call and presses the button or closes the window.
    GuiTest::ModalWatch watch([&c](QWidget* modal) {
      if (QLatin1String(c.how) == QLatin1String("close"))
        modal->close();
      else
        GuiTest::ClickButton(QLatin1String(c.how))(modal);
    });
    EXPECT_EQ(dialog.exec(), c.result);
    EXPECT_EQ(watch.seen(), 1);
    EXPECT_EQ(dialog.choice(), c.choice);
    // Starts as true so that the false expected below can only have come from the store.
    bool value = true;
    EXPECT_EQ(Stored(&value), c.written);
    if (c.written) {
      EXPECT_FALSE(value);
    }
  }
}

// The cut is made at the name's text, not at a whole path component. For "a.c", "//d/x/a.c"
// becomes "//d/x/" and "//d/y/a.cpp" becomes "//d/y/", because "a.cpp" contains "a.c".
// "a.c/in/front" has the name at position 0, where a cut would leave nothing, so it stays whole,
// and "//d/other/" has no match to cut at.
TEST(ChooseOverlayPathDialogTest, LocationsAreCutBeforeTheFilesNameUnlessItStartsThem) {
  const struct {
    const char* path;
    QStringList locations;
    const char* message;
    QStringList items;
  } cases[] = {
      {"/ws/x/a.c",
       {"//d/x/a.c", "a.c/in/front", "//d/other/", "//d/y/a.cpp"},
       "Choose the location in the depot where the file \"a.c\" will be added:",
       {"//d/x/", "a.c/in/front", "//d/other/", "//d/y/"}},
      // A folder's name is its whole path; its locations stay whole.
      {"/ws/src/...",
       {"//d/src/...", "//d/x/src/..."},
       "Choose the location in the depot where the folder \"/ws/src\" will be added:",
       {"//d/src/...", "//d/x/src/..."}},
      {"/ws/x/a.c", {}, "Choose the location in the depot where the file \"a.c\" will be added:", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Gui::ChooseOverlayPathDialog dialog(nullptr, Op::QXPath::FromUnescapedPath(c.path), c.locations);
    EXPECT_EQ(GuiTest::TextOf(&dialog, "msgLabel"), c.message);
    QComboBox* combo = dialog.findChild<QComboBox*>("combo");
    ASSERT_TRUE(combo);
    EXPECT_FALSE(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, c.items);
  }
}

TEST(ChooseOverlayPathDialogTest, AFileNameWithMarkupIsShownAsText) {
  Gui::ChooseOverlayPathDialog dialog(nullptr, Op::QXPath::FromUnescapedPath("/ws/<i>a.c"), {"//d/<i>a.c"});
  auto* label = dialog.findChild<QLabel*>("msgLabel");
  ASSERT_TRUE(label);
  // text() returns the raw string whatever the format, so the check on the text alone would pass
  // even if the label rendered "<i>" as italics. The format is what keeps the tag visible.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->text().contains("\"<i>a.c\""));
  // The markup is cut from the location as ordinary characters too: "//d/<i>a.c" leaves "//d/".
  EXPECT_EQ(dialog.combo()->itemText(0), "//d/");
}

}  // namespace
