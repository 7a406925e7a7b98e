/*
 * Checks the ToolsPrompt dialog: its label and buttons, the text it hands over by signal, and the
 * file chooser behind its browse button. Running the prompt and clicking browse both block until a
 * dialog closes, so those tests set up a ModalWatch first, whose function acts on the dialog from
 * inside the blocked call. What the function learns is stored in local variables and compared
 * after the call returns.
 */
#include "desktop/tools/toolsprompt.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

const Qt::WindowFlags kFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

QLineEdit* Line(QWidget& prompt) { return prompt.findChild<QLineEdit*>(QStringLiteral("lineEdit")); }

// The object names of the box's buttons, sorted.
QStringList ButtonNames(QWidget& prompt) {
  QStringList names;
  for (QAbstractButton* button : prompt.findChild<QDialogButtonBox*>()->buttons())
    names << button->objectName();
  // Button boxes arrange their buttons by platform, so names are compared in sorted order and not
  // as laid out.
  names.sort();
  return names;
}

TEST(ToolsPromptTest, ShowsItsLabelAndButtons) {
  struct Case {
    const char* label;
    bool browse;
    const char* shown;
    QStringList buttons;
  } cases[] = {
      {"", false, "Arguments:", {"ok", "cancel"}},
      {"File:", true, "File:", {"browse", "ok", "cancel"}},
  };
  for (const Case& c : cases) {
    ToolsPrompt prompt("start", "Title", c.label, c.browse, nullptr, "prompt", kFlags);
    prompt.show();
    EXPECT_EQ(prompt.objectName(), "prompt");
    EXPECT_EQ(prompt.windowTitle(), "Title");
    EXPECT_EQ(GuiTest::TextOf(&prompt, "label"), c.shown);
    EXPECT_EQ(Line(prompt)->text(), "start");
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(ButtonNames(prompt), expected) << c.label;
  }
}

TEST(ToolsPromptTest, ReturnOrOKGiveTheTextOnceAndCancelNothing) {
  struct Case {
    const char* what;
    // What is done to the open prompt after "abc" has been typed.
    std::function<void(QWidget*)> act;
    int emitted;
    int result;
  } cases[] = {
      {"return", [](QWidget* modal) { QTest::keyClick(Line(*modal), Qt::Key_Return); }, 1,
       QDialog::Accepted},
      {"ok", GuiTest::ClickButton("ok"), 1, QDialog::Accepted},
      {"cancel", GuiTest::ClickButton("cancel"), 0, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    ToolsPrompt prompt(QString(), "Tool", "Name:", false, nullptr, "prompt", kFlags);
    // Counts the signals that carry the text. Return could reach both the line and the default
    // button, so the count of one matters.
    QSignalSpy given(&prompt, &ToolsPrompt::setPromptText);
    // Must exist before exec, which does not return until this function has closed the prompt.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      QTest::keyClicks(Line(*modal), "abc");
      c.act(modal);
    });
    EXPECT_EQ(prompt.exec(), c.result) << c.what;
    EXPECT_EQ(watch.seen(), 1) << c.what;
    // Stops the test on a wrong count, since the first signal is read right after.
    ASSERT_EQ(given.count(), c.emitted) << c.what;
    if (c.emitted) {
      EXPECT_EQ(given.at(0).at(0).toString(), "abc") << c.what;
    }
  }
}

TEST(ToolsPromptTest, BrowseFillsTheLineWithTheChosenFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("chosen file.txt");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const Qt::WindowFlags plain = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  // The first two cases tell a chosen file from a cancelled dialog; the third expects the file
  // dialog to be a sheet when the platform is the Mac.
  struct Case {
    bool accept;
    int platform;
    Qt::WindowFlags flags;  // that the file dialog has
    const char* line;       // null for the chosen path
  } cases[] = {{true, Platform::OtherID, plain, nullptr},
               {false, Platform::OtherID, plain, "as before"},
               {true, Platform::MacID, Qt::Sheet, nullptr}};
  for (const Case& c : cases) {
    // Holds for one round, so the platform set for one case does not leak into the next.
    QxTest::ScopedPlatformID platform(c.platform);
    ToolsPrompt prompt("as before", "Tool", "File:", true, nullptr, "prompt", kFlags);
    prompt.show();
    // Copied out while the dialog is open, because it can't be examined after the click returns.
    QString title;
    Qt::WindowFlags flags;
    Qt::WindowModality modality = Qt::NonModal;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) {
        ADD_FAILURE() << "not a file dialog";
        // The dialog has to be closed even on failure, or the click below would not return.
        modal->close();
        return;
      }
      title = dialog->windowTitle();
      flags = dialog->windowFlags();
      modality = dialog->windowModality();
      if (c.accept) {
        // Typed as a user would: selectFile waits for the folder's listing,
        // which the dialog reads on a thread of its own.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
          ADD_FAILURE() << "no file name line";
          dialog->reject();
          return;
        }
        name->setText(path);
        // QFileDialog's own accept, protected there.
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
    });
    // Blocks until the watch function has accepted or rejected the file dialog.
    prompt.findChild<QPushButton*>(QStringLiteral("browse"))->click();
    EXPECT_EQ(watch.seen(), 1);
    // The file dialog is titled with the text the prompt started with, not with the prompt's own
    // title, "Tool".
    EXPECT_EQ(title, "as before");
    // Masked, so other flags that Qt adds to the window do not matter.
    EXPECT_EQ(flags & c.flags, c.flags) << c.platform;
    EXPECT_EQ(modality, Qt::WindowModal);
    // Cancelling leaves the line as it was. A chosen path is shown with the platform's own
    // separators, so the expected path is converted too.
    EXPECT_EQ(Line(prompt)->text(), c.line ? QString(c.line) : QDir::toNativeSeparators(path));
  }
}

TEST(ToolsPromptTest, OnScreenAsksForANameWithBrowse) {
  ToolsPrompt prompt("x", "Tool", "Name:", true, nullptr, "prompt", kFlags);
  prompt.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
  EXPECT_EQ(prompt.windowTitle(), "Tool");
  auto* label = prompt.findChild<QLabel*>(QStringLiteral("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), "Name:");
  EXPECT_TRUE(Line(prompt)->isVisible());
  EXPECT_EQ(Line(prompt)->text(), "x");
  // A minimum and not an exact width, as fonts and styles may need more room.
  EXPECT_GE(prompt.findChild<QWidget*>(QStringLiteral("fields"))->width(), 400);
  const struct {
    const char* name;
    const char* text;
    // OK is the default button, so Return accepts the prompt even though browse comes first in
    // this list.
    bool isDefault;
  } buttons[] = {{"browse", "&Browse", false}, {"ok", "OK", true}, {"cancel", "Cancel", false}};
  for (const auto& b : buttons) {
    auto* button = prompt.findChild<QPushButton*>(QLatin1String(b.name));
    // Stops the test if the button is missing, since the checks below use the pointer.
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_TRUE(button->isVisible()) << b.name;
    EXPECT_TRUE(button->isEnabled()) << b.name;
    EXPECT_EQ(button->text(), b.text) << b.name;
    EXPECT_EQ(button->isDefault(), b.isDefault) << b.name;
  }
  EXPECT_FALSE(GuiTest::SaveGrab(&prompt).isEmpty());
}

}  // namespace
