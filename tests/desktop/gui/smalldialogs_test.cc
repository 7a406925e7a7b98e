// The about box (its links only in the sandbox configuration program, each
// opening its address through the desktop's handler), the applet trust
// question (its choices, the server shown as text, the cursor it leaves)
// and the tear-off tabs' title frame.

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "desktop/core/util/platform.h"
#include "desktop/gui/qxtitleframe.h"
#include "desktop/gui/uiaboutdialog.h"
#include "desktop/gui/vscriptwarningdialog.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"

// Notes the addresses the desktop was asked to open, so no browser starts.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // The handlers are registered for the whole process and by slot name, so "open" has to stay a
  // slot that takes a QUrl. Two recorders must not overlap: the one destroyed first would remove
  // the handlers of both.
  UrlRecorder() {
    QDesktopServices::setUrlHandler("http", this, "open");
    QDesktopServices::setUrlHandler("https", this, "open");
  }
  ~UrlRecorder() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

// Runs the test under the application name, then restores the old one.
class NamedApp {
 public:
  // The member before is initialized ahead of the body, so it holds the old name when the new one
  // is set. Declared first in a test, the guard outlives the dialogs made after it.
  explicit NamedApp(const char* name) : before(Platform::ApplicationName()) {
    Platform::SetApplicationName(QLatin1String(name));
  }
  ~NamedApp() { Platform::SetApplicationName(before); }

 private:
  QString before;
};

const char* const kLinkLabels[] = {"sandboxConfigVideoText", "play_intro_image",   "play_intro_text",
                                   "play_branching_image",   "play_branching_text", "download_pdf_image",
                                   "download_pdf_text"};

// Gives -1 for a widget the grid does not hold directly, since getItemPosition is not called then
// and row keeps its start value.
int RowOf(QGridLayout* grid, QWidget* widget) {
  int row = -1, column, rowSpan, columnSpan;
  const int index = grid->indexOf(widget);
  if (index >= 0) grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  return row;
}

TEST(UIAboutDialogTest, AnotherProgramHasNoLinksAndTheRevisionSitsBelowTheText) {
  NamedApp app("QXTest");
  UrlRecorder urls;
  UIAboutDialog dialog(":/play.png");
  EXPECT_EQ(dialog.objectName(), "about");
  EXPECT_EQ(dialog.windowTitle(), "About QXTest");
  for (const char* name : kLinkLabels) EXPECT_EQ(dialog.findChild<QWidget*>(name), nullptr) << name;
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  ASSERT_TRUE(grid);
  auto* about = dialog.findChild<QLabel*>("aboutText");
  auto* rev = dialog.findChild<QLabel*>("rev");
  ASSERT_TRUE(about && rev);
  EXPECT_EQ(RowOf(grid, about), 0);
  EXPECT_EQ(RowOf(grid, rev), 3);
  // The geometry means nothing until the layout has run, so that is forced here without showing
  // the dialog.
  dialog.adjustSize();
  grid->activate();
  // QRect::bottom() is the last pixel row inside, so two widgets that touch differ by 1 and two
  // that are one spacing apart by the spacing + 1. The text is in row 0 and the revision in row 3,
  // so this shows that the rows between them add no gap.
  EXPECT_LE(rev->geometry().top() - about->geometry().bottom(), grid->verticalSpacing() + 1);
  EXPECT_EQ(rev->text(), "Rev. " + Platform::LongApplicationNameAndVersion());
  EXPECT_EQ(rev->textInteractionFlags(), Qt::TextSelectableByMouse);
  EXPECT_TRUE(about->text().startsWith("<h2>The " + Platform::LongApplicationName().toHtmlEscaped() + "</h2>"));
  EXPECT_TRUE(about->text().contains(Platform::BuildYear()));
  EXPECT_TRUE(about->text().endsWith("<hr width=10000>" + Platform::BuildDate() + " <br>"));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(dialog.autoFillBackground());
  EXPECT_EQ(grid->sizeConstraint(), QLayout::SetFixedSize);

  // Any link of the text opens the maker's page.
  emit about->linkActivated(QStringLiteral("whatever"));
  emit about->linkActivated(QString());
  EXPECT_EQ(urls.opened, (QStringList{UIAboutDialog::kHomePage, UIAboutDialog::kHomePage}));
}

TEST(UIAboutDialogTest, TheSandboxConfigurationProgramOffersItsThreeLinks) {
  NamedApp app("QXSandboxConfig");
  UrlRecorder urls;
  UIAboutDialog dialog(":/play.png");
  for (const char* name : kLinkLabels) EXPECT_NE(dialog.findChild<QWidget*>(name), nullptr) << name;
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  // The links take rows above the revision, which moves from row 3 in the other program to row 5.
  EXPECT_EQ(RowOf(grid, dialog.findChild<QLabel*>("rev")), 5);
  EXPECT_EQ(RowOf(grid, dialog.findChild<QLabel*>("sandboxConfigVideoText")), 1);
  EXPECT_FALSE(dialog.findChild<QLabel*>("play_intro_image")->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_FALSE(dialog.findChild<QLabel*>("download_pdf_image")->pixmap(Qt::ReturnByValue).isNull());
  // The signal carries an empty link, so each label has to supply its own address. The recorder
  // keeps them in the order of the names here.
  for (const char* name : {"play_intro_text", "play_branching_text", "download_pdf_text"}) {
    auto* label = dialog.findChild<QLabel*>(name);
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard)) << name;
    emit label->linkActivated(QString());
  }
  EXPECT_EQ(urls.opened, (QStringList{UIAboutDialog::kIntroVideo, UIAboutDialog::kBranchingVideo,
                                      UIAboutDialog::kUserGuide}));
}

class VScriptWarningDialogTest : public ::testing::Test {
 protected:
  // Each dialog leaves an override cursor on the application's stack. TearDown also runs after a
  // failed ASSERT, so no cursor is carried over to the next test.
  void TearDown() override {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
};

TEST_F(VScriptWarningDialogTest, OkWithoutAChoiceAcceptsRefusingForThisSessionOnly) {
  // The flags follow the radio button, not the button that closed the dialog: after trustButton
  // and cancel, isTrustServerChecked() is still true. A caller must therefore look at the result
  // of exec() before the flags. In each row exactly one flag is set, and with no choice made it is
  // refuseOnce.
  const struct {
    const char* choose;  // empty: the choice as it starts
    const char* button;
    int result;
    bool refuseOnce, acceptOnce, trust, refuse;
  } cases[] = {
      {"", "ok", QDialog::Accepted, true, false, false, false},
      {"acceptOnceButton", "ok", QDialog::Accepted, false, true, false, false},
      {"trustButton", "ok", QDialog::Accepted, false, false, true, false},
      {"refuseButton", "ok", QDialog::Accepted, false, false, false, true},
      {"trustButton", "cancel", QDialog::Rejected, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choose) + " " + c.button);
    Gui::VScriptWarningDialog dialog(nullptr, "h:1666");
    if (*c.choose) dialog.findChild<QRadioButton*>(c.choose)->click();
    // exec() blocks in its own event loop, so the watch has to be in place before it; its function
    // then gets the modal dialog and clicks the button. It can hold c by reference because exec()
    // returns within the same turn of the loop.
    GuiTest::ModalWatch watch([&c](QWidget* modal) {
      auto* box = modal->findChild<QDialogButtonBox*>("buttonBox");
      box->button(QLatin1String(c.button) == QLatin1String("ok") ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
          ->click();
    });
    EXPECT_EQ(dialog.exec(), c.result);
    EXPECT_EQ(dialog.isRefuseOnceServerChecked(), c.refuseOnce);
    EXPECT_EQ(dialog.isAcceptOnceServerChecked(), c.acceptOnce);
    EXPECT_EQ(dialog.isTrustServerChecked(), c.trust);
    EXPECT_EQ(dialog.isRefuseServerChecked(), c.refuse);
    // The arrow pushed for the question stays until its runner pops it.
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // Popped in each turn, so that the next one sees the cursor of its own dialog.
    QApplication::restoreOverrideCursor();
  }
}

TEST_F(VScriptWarningDialogTest, TheServerIsNamedAsTextInTheDescriptionAndTheLastingChoices) {
  NamedApp app("QXAdmin");
  // Server names with markup must appear letter by letter. A button reads "&" as the mark of its
  // shortcut key, so "a&b:1666" has to be "a&&b:1666" there, while the description keeps the
  // single "&".
  const struct {
    const char* server;
    const char* inButtons;  // as a button's text holds it
  } cases[] = {{"h:1666", "h:1666"}, {"<b>ssl:x</b>:1", "<b>ssl:x</b>:1"}, {"a&b:1666", "a&&b:1666"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    Gui::VScriptWarningDialog dialog(nullptr, c.server);
    auto* description = dialog.findChild<QLabel*>("descriptionLabel");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(description->text(), QStringLiteral("Accept Vostrell applets from server \"%1\"?\n(Applets modify or "
                                                  "add functionality to QXAdmin)")
                                       .arg(c.server));
    EXPECT_EQ(dialog.findChild<QRadioButton*>("trustButton")->text(),
              QStringLiteral("Al&ways accept applets from server \"%1\"").arg(c.inButtons));
    EXPECT_EQ(dialog.findChild<QRadioButton*>("refuseButton")->text(),
              QStringLiteral("&Never accept applets from server \"%1\"").arg(c.inButtons));
    EXPECT_EQ(dialog.findChild<QRadioButton*>("refuseOnceButton")->text(), "&Refuse applets for this session only");
    EXPECT_EQ(dialog.windowTitle(), "QXAdmin");
    EXPECT_EQ(dialog.objectName(), "VScriptWarningDialog");
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog.minimumSize(), QSize(345, 200));
    QApplication::restoreOverrideCursor();
  }
}

TEST_F(VScriptWarningDialogTest, OkWithNothingChosenRejects) {
  Gui::VScriptWarningDialog dialog(nullptr, "h:1666");
  auto* group = dialog.findChild<QButtonGroup*>("buttonGroup");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->buttons().size(), 4);
  // An exclusive group does not let its checked button be unchecked, so setChecked(false) would
  // have no effect without this.
  group->setExclusive(false);
  dialog.findChild<QRadioButton*>("refuseOnceButton")->setChecked(false);
  dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(QXTitleFrameTest, AnEmptyFrameIsAtLeastThirtyHighWithItsMarginsAndPlatformStyle) {
  const struct {
    int id;
    int shape;
    int shadow;
  } cases[] = {{Platform::OtherID, QFrame::StyledPanel, QFrame::Plain},
               {Platform::MacID, QFrame::StyledPanel, QFrame::Plain},
               {Platform::WindowsID, QFrame::Panel, QFrame::Raised}};
  for (const auto& c : cases) {
    // The platform is faked only while the frame is constructed, so the frame has to take its
    // style in the constructor. It is reset before the checks, because a failed ASSERT would leave
    // the test with the fake platform still set.
    Platform::SetIDForTesting(c.id);
    QXTitleFrame frame;
    Platform::ResetIDForTesting();
    EXPECT_EQ(frame.frameShape(), c.shape) << c.id;
    EXPECT_EQ(frame.frameShadow(), c.shadow) << c.id;
    EXPECT_EQ(frame.lineWidth(), 1);
    ASSERT_EQ(frame.layout(), frame.titleLayout);
    EXPECT_EQ(frame.titleLayout->contentsMargins(), QMargins(5, 0, 5, 0));
    frame.adjustSize();
    // The layout's top and bottom margins are 0 and the test adds nothing to it, so the height of
    // 30 has to come from the frame itself. contentsRect() leaves out the frame line, so the 30
    // are what is free inside it.
    EXPECT_GE(frame.contentsRect().height(), 30) << c.id;
    EXPECT_GE(frame.minimumSizeHint().height(), 30) << c.id;
  }
}

}  // namespace

#include "smalldialogs_test.moc"
