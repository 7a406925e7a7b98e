/*
 * Checks message boxes and small dialogs by running them modally and answering them from a
 * callback. A watch is set up first, then DialogUtil::Exec or another blocking call shows the box,
 * and the watch's callback inspects it and presses a button so that the call can return. What the
 * callback saw goes into locals captured by reference and is compared afterwards. Fixture tests
 * also look at the stored do-not-ask-again answers. The remaining tests cover layout helpers, key
 * handling in button boxes and the dialog listing unshelved paths, partly on widgets that are
 * never shown.
 */
#include "desktop/gui/dialogutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/shelvingerrordialog.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using DialogUtil::PBAlert;
using GuiTest::ClickButton;
using GuiTest::ModalWatch;

// Set as the application name, so this is the text expected for $APP and as the title of the
// boxes.
const char kApp[] = "QXSandboxConfig";
const QString kScope = QStringLiteral("0123Clients");

class DialogUtilTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    Platform::SetApplicationName(QLatin1String(kApp));
  }

  // Gives -1 when nothing is stored under the path. The answers these tests store are 0 and 6, so
  // -1 cannot be mistaken for one, whereas 0 is a real answer and must not be read as "nothing".
  static int StoredAnswer(const Prefs::Path& path) { return Prefs::Variant(path, QVariant(-1)).toInt(); }
  // Spells out the settings path by hand instead of asking DialogUtil for it, so a changed storage
  // location shows up as a failing test. Key "k" gives Dialogs/DoNotAskAgain/k.
  static Prefs::Path AppPath(const char* key) {
    return Prefs::FQ("ApplicationSettings.xml:Dialogs/DoNotAskAgain/%1", QLatin1String(key));
  }
  // Same key layout as AppPath(), but in the settings of one workspace, which the scope selects.
  static Prefs::Path WorkspacePath(const QString& scope, const char* key) {
    return Prefs::WS(scope, "%/WorkspaceSettings.xml:Dialogs/DoNotAskAgain/%1", QLatin1String(key));
  }
};

// A do-not-ask-again box: ticks the check box before clicking.
std::function<void(QWidget*)> TickAndClick(const QString& button) {
  // ASSERT_TRUE returns from this lambda only, not from the test. A missing check box is still
  // recorded as a failure, and the test then goes on.
  return ClickButton(button, [](QWidget* box) {
    QCheckBox* check = box->findChild<QCheckBox*>(QLatin1String(DialogUtil::kDoNotAskAgainName));
    ASSERT_TRUE(check);
    check->setChecked(true);
  });
}

TEST_F(DialogUtilTest, ButtonsWithTheirOwnTextsAnswerByRole) {
  // A button given its own text answers with its QMessageBox::ButtonRole and not with a
  // StandardButton value: YesRole is 5, NoRole 6, AcceptRole 0 and RejectRole 1. Callers compare
  // with these numbers, and stored answers use them too.
  const PBAlert alert = PBAlert::Create(QStringLiteral("Go on?")).yes("Go").no("Stay").ok("Fine").cancel("Stop");
  const struct {
    const char* button;
    int answer;
  } cases[] = {{"yes", 5}, {"no", 6}, {"ok", 0}, {"cancel", 1}};
  for (const auto& c : cases) {
    ModalWatch watch(ClickButton(QLatin1String(c.button)));
    EXPECT_EQ(DialogUtil::Exec(alert), c.answer) << c.button;
    EXPECT_EQ(watch.seen(), 1);
  }
  // Escape counts as the cancel button, so it gives the same 1 as a click on "Stop".
  ModalWatch escape(GuiTest::PressKey(Qt::Key_Escape));
  EXPECT_EQ(DialogUtil::Exec(alert), 1);
}

TEST_F(DialogUtilTest, StandardTextsAnswerTheStandardButton) {
  QString shown;
  ModalWatch watch(ClickButton(QStringLiteral("ok"), [&](QWidget* box) {
    shown = box->findChild<QPushButton*>(QStringLiteral("ok"))->text();
  }));
  // Called without a text, ok() makes a standard button, and the answer is QMessageBox::Ok (1024)
  // instead of the role 0. Adding or removing a button's text therefore changes the value that the
  // caller has to compare with.
  EXPECT_EQ(DialogUtil::Exec(PBAlert::Create(QStringLiteral("Done.")).ok()), int(QMessageBox::Ok));
  EXPECT_EQ(shown, QStringLiteral("OK"));

  // With both buttons present ok is the default, although yes was added first. Buttons with their
  // own texts can still be looked up by their standard value. The box comes back unshown and the
  // caller owns it here.
  std::unique_ptr<QMessageBox> box(DialogUtil::Create(PBAlert::Create(QStringLiteral("x")).yes("Y").ok("O")));
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
  // noDefaultButton() must leave neither button as the default. EXPECT_NE also fails if both sides
  // are null, so a missing default cannot hide a missing button.
  std::unique_ptr<QMessageBox> plain(
      DialogUtil::Create(PBAlert::Create(QStringLiteral("x")).yes("Y").ok("O").noDefaultButton()));
  EXPECT_NE(plain->defaultButton(), plain->button(QMessageBox::Ok));
  EXPECT_NE(plain->defaultButton(), plain->button(QMessageBox::Yes));
}

TEST_F(DialogUtilTest, AButtonTextWithAPlaceholderStillAnswersByRole) {
  QString shown;
  ModalWatch watch(ClickButton(QStringLiteral("yes"), [&](QWidget* box) {
    shown = box->findChild<QPushButton*>(QStringLiteral("yes"))->text();
  }));
  // The label changes from "Open $APP" to "Open QXSandboxConfig" before it is shown. The answer
  // must still be the role 5, so it cannot depend on the shown text matching the text that was
  // passed in.
  const PBAlert alert = PBAlert::Create(QStringLiteral("Open?")).yes("Open $APP").cancel("Later");
  EXPECT_EQ(DialogUtil::Exec(alert, &DialogUtil::DefaultMap()), 5);
  EXPECT_EQ(shown, QStringLiteral("Open QXSandboxConfig"));
}

TEST_F(DialogUtilTest, ATickedBoxRemembersTheAnswerAndTheNextExecGivesIt) {
  const PBAlert alert = PBAlert::Create(QStringLiteral("Delete?")).doNotAskAgain(QString(), "k").ok("Delete").cancel("Keep");
  {
    // This watch lives in its own block so that it is gone before the second one below is set up.
    ModalWatch watch(TickAndClick(QStringLiteral("ok")));
    EXPECT_EQ(DialogUtil::Exec(alert), 0);
  }
  EXPECT_EQ(StoredAnswer(AppPath("k")), 0);
  // Clicks the other button on purpose. If the box did appear again, Exec would give 1 instead of
  // the remembered 0, and seen() would be 1.
  ModalWatch none(ClickButton(QStringLiteral("cancel")));
  EXPECT_EQ(DialogUtil::Exec(alert), 0);
  EXPECT_EQ(none.seen(), 0);
  // Starts out false, so the call has to set it. The returned 0 alone would not tell a remembered
  // "Delete" from a default value.
  bool found = false;
  EXPECT_EQ(DialogUtil::ReadDoNotAskAgain(QString(), QStringLiteral("k"), found), 0);
  EXPECT_TRUE(found);
}

TEST_F(DialogUtilTest, AWorkspaceScopeRemembersInTheWorkspaceSettings) {
  // A non-empty scope sends the answer to the workspace settings; an empty one, as in the test
  // before, sends it to the application settings.
  const PBAlert alert = PBAlert::Create(QStringLiteral("Revert?")).doNotAskAgain(kScope, "k").yes("Revert").no("Keep");
  {
    ModalWatch watch(TickAndClick(QStringLiteral("no")));
    EXPECT_EQ(DialogUtil::Exec(alert), 6);
  }
  EXPECT_EQ(StoredAnswer(WorkspacePath(kScope, "k")), 6);
  // The same key in the application settings stays untouched, so the two places do not answer for
  // each other.
  EXPECT_EQ(StoredAnswer(AppPath("k")), -1);
  bool found = false;
  EXPECT_EQ(DialogUtil::ReadDoNotAskAgain(kScope, QStringLiteral("k"), found), 6);
  EXPECT_TRUE(found);
  // Another workspace has no answer under this key. The flag is still true from the call before,
  // so this also checks that a miss sets it back to false.
  EXPECT_EQ(DialogUtil::ReadDoNotAskAgain(QStringLiteral("0456Clients"), QStringLiteral("k"), found), -1);
  EXPECT_FALSE(found);
}

TEST_F(DialogUtilTest, NothingIsRememberedUntickedOrWithoutAKey) {
  {
    // The box offers the check box, but it is left unticked, so the click on ok must store
    // nothing.
    ModalWatch watch(ClickButton(QStringLiteral("ok")));
    DialogUtil::Exec(PBAlert::Create(QStringLiteral("a")).doNotAskAgain(QString(), "k").ok("A"));
  }
  EXPECT_EQ(StoredAnswer(AppPath("k")), -1);
  {
    // Here the box is ticked but the key is empty. The box still appears with its check box, which
    // TickAndClick needs, yet there is no name to store the answer under.
    ModalWatch watch(TickAndClick(QStringLiteral("ok")));
    DialogUtil::Exec(PBAlert::Create(QStringLiteral("a")).doNotAskAgain(QString(), "").ok("A"));
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(StoredAnswer(AppPath("")), -1);
  // Starts out true, so the lookup with an empty key has to clear it.
  bool found = true;
  EXPECT_EQ(DialogUtil::ReadDoNotAskAgain(QString(), QString(), found), -1);
  EXPECT_FALSE(found);
}

TEST(DialogUtilTextTest, PlaceholdersAndNonBreakingSpaces) {
  Platform::SetApplicationName(QLatin1String(kApp));
  // Without a map the text comes back as it is: even the q tags stay, not only $APP.
  EXPECT_EQ(DialogUtil::Replace(QStringLiteral("<q>x</q> $APP"), nullptr), QStringLiteral("<q>x</q> $APP"));
  // With a map the q tags become curly quote entities and known names are filled in. A name that
  // the map lacks, such as $MISSING, stays in the text as written.
  EXPECT_EQ(DialogUtil::Replace(QStringLiteral("<q>x</q> in $APP, $MISSING"), &DialogUtil::DefaultMap()),
            QStringLiteral("&ldquo;x&rdquo; in QXSandboxConfig, $MISSING"));
  // Each space becomes its own entity, so the double space gives two and no run of spaces
  // collapses in rich text.
  EXPECT_EQ(DialogUtil::ToNonBreaking(QStringLiteral("a b  c")), QStringLiteral("a&nbsp;b&nbsp;&nbsp;c"));
}

TEST(DialogUtilTextTest, FileErrorTexts) {
  // The numbers are QFileDevice::FileError values, from NoError at 0 to CopyError at 14. 15 is the
  // first one past the end, and it and 99 must give the fallback text with the number in it.
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "No error reported by Qt."},
               {1, "Cannot read file."},
               {13, "No permission to access file."},
               {14, "Cannot copy file."},
               {15, "Unknown file error 15."},
               {99, "Unknown file error 99."}};
  for (const auto& c : cases)
    EXPECT_EQ(DialogUtil::FileErrorTranslation::ToString(QFile::FileError(c.code)), QLatin1String(c.text)) << c.code;
}

TEST_F(DialogUtilTest, AFileErrorShowsTheNameAndTheErrorAsText) {
  // The file name goes into rich text, so "a<b>.txt" must arrive as "a&lt;b&gt;.txt" or the middle
  // would be taken for a tag. A dollar sign becomes &#36;, which keeps a name containing $APP from
  // turning into the application name.
  const struct {
    const char* file;
    const char* information;
  } cases[] = {
      {"a<b>.txt", "<html>File: a&lt;b&gt;.txt.<br>Error: Cannot copy file.</html>"},
      // No placeholder is taken from inside the name.
      {"$APP & $ERROR.txt", "<html>File: &#36;APP &amp; &#36;ERROR.txt.<br>Error: Cannot copy file.</html>"},
  };
  for (const auto& c : cases) {
    QString information, title, text;
    ModalWatch watch(ClickButton(QStringLiteral("ok"), [&](QWidget* box) {
      information = GuiTest::TextOf(box, "info");
      text = GuiTest::TextOf(box, "text");
      title = box->windowTitle();
      // The watch hands over a plain QWidget. The cast relies on FileError showing a QMessageBox.
      EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
    }));
    // Blocks until the callback has clicked ok, so the captured strings are filled by the time
    // they are compared.
    DialogUtil::FileError(QStringLiteral("The copy failed."), QLatin1String(c.file), QFile::CopyError);
    EXPECT_EQ(information, QLatin1String(c.information)) << c.file;
    EXPECT_EQ(text, QStringLiteral("The copy failed."));
    EXPECT_EQ(title, QLatin1String(kApp));
  }
  // Shown as rich text, the escaped name reads as it is.
  QLabel shown;
  shown.setText(QStringLiteral("<html>File: &#36;APP &amp; &#36;ERROR.txt.</html>"));
  QTextDocument doc;
  // Decodes the entities the way rich text display does: &#36; reads as a dollar sign again and
  // &amp; as an ampersand.
  doc.setHtml(shown.text());
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("File: $APP & $ERROR.txt."));
}

TEST_F(DialogUtilTest, AWarningHasTheApplicationTitleAndOneOkButton) {
  QStringList buttons;
  QString title;
  ModalWatch watch(ClickButton(QStringLiteral("ok"), [&](QWidget* box) {
    title = box->windowTitle();
    // Collects every button as name=text, so the comparison with a one-entry list also fails when
    // there is an extra button.
    for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons()) buttons << b->objectName() + '=' + b->text();
  }));
  DialogUtil::Warning(QStringLiteral("Careful."), QStringLiteral("<q>It</q> is late."));
  EXPECT_EQ(title, QLatin1String(kApp));
  EXPECT_EQ(buttons, QStringList{QStringLiteral("ok=OK")});
}

TEST_F(DialogUtilTest, TheBoxNamesItsPartsAndTakesItsModalityFromTheParent) {
  QWidget parent;
  const PBAlert alert = PBAlert::Create(QStringLiteral("Text")).information("More").yes().no().ok().cancel().objectName("askBox");
  // The parent has not been shown yet, so the box must not hang on it: it gets no parent and
  // blocks the whole application instead of one window.
  std::unique_ptr<QMessageBox> hidden(DialogUtil::Create(alert, nullptr, &parent));
  EXPECT_EQ(hidden->objectName(), QStringLiteral("askBox"));
  EXPECT_EQ(GuiTest::TextOf(hidden.get(), "text"), QStringLiteral("Text"));
  EXPECT_EQ(GuiTest::TextOf(hidden.get(), "info"), QStringLiteral("More"));
  for (const char* name : {"yes", "no", "ok", "cancel"})
    EXPECT_TRUE(hidden->findChild<QPushButton*>(QLatin1String(name))) << name;
  EXPECT_EQ(hidden->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(hidden->parentWidget(), nullptr);
  // With all four buttons present, Escape belongs to cancel and not to no.
  EXPECT_EQ(hidden->escapeButton(), hidden->button(QMessageBox::Cancel));
  EXPECT_EQ(hidden->windowFlags(), DialogUtil::MessageWindowFlags());

  parent.show();
  // Now that the parent is visible, the same call gives a child that blocks only that window. A
  // QWidget deletes its children, so the box must go before the parent does; the unique_ptr is
  // declared later and is also reset below.
  std::unique_ptr<QMessageBox> shown(DialogUtil::Create(alert, nullptr, &parent));
  EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
  EXPECT_EQ(shown->parentWidget(), &parent);
  shown.reset();
  EXPECT_EQ(DialogUtil::VisibleParent(&parent), &parent);
  parent.hide();
  // A hidden parent counts as none, just like a null one, which is why the first box above had no
  // parent.
  EXPECT_EQ(DialogUtil::VisibleParent(&parent), nullptr);
  EXPECT_EQ(DialogUtil::VisibleParent(nullptr), nullptr);
}

TEST_F(DialogUtilTest, WindowFlagsWidthAndInsertedRowsFollowThePlatform) {
  // Platform 1 differs from 0 and 2 in all three values: a sheet instead of a titled dialog, a
  // text column of at least 500 instead of 350, and extra widgets in row 3 instead of row 2.
  const struct {
    int platform;
    Qt::WindowFlags flags;
    int width;
    int row;
  } cases[] = {{0, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint, 350, 2},
               {2, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint, 350, 2},
               {1, Qt::Sheet, 500, 3}};
  for (const auto& c : cases) {
    // Has to be in place before the box is created, because flags, width and rows are all chosen
    // from the platform.
    QxTest::ScopedPlatformID platform(c.platform);
    EXPECT_EQ(DialogUtil::MessageWindowFlags(), c.flags);
    std::unique_ptr<QMessageBox> box(
        DialogUtil::Create(PBAlert::Create(QStringLiteral("Text")).information("Info").ok(), nullptr, nullptr));
    QGridLayout* grid = qobject_cast<QGridLayout*>(box->layout());
    ASSERT_TRUE(grid);
    int row, column, rowSpan, columnSpan;
    // Looks up the column that holds the text label instead of assuming it, since the minimum
    // width is set on that column.
    grid->getItemPosition(grid->indexOf(box->findChild<QLabel*>(QStringLiteral("text"))), &row, &column, &rowSpan,
                          &columnSpan);
    EXPECT_EQ(grid->columnMinimumWidth(column), c.width) << c.platform;

    QLabel* extra = new QLabel(QStringLiteral("extra"));
    DialogUtil::InsertExtra(box.get(), extra);
    bool placed = false;
    // InsertExtra puts the widget into a layout of its own inside the grid, so the grid's own
    // items are searched for the sub-layout that contains it. indexOf() gives -1 for a layout
    // without it.
    for (int i = 0; i < grid->count(); ++i) {
      QLayout* sub = grid->itemAt(i)->layout();
      if (!sub || sub->indexOf(extra) < 0) continue;
      grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, 1);
      placed = true;
    }
    // Without this flag the test would pass even if the widget had not been inserted at all.
    EXPECT_TRUE(placed) << c.platform;
  }
}

TEST(DialogLayoutTest, InsertRowsMovesEveryLaterItemOnce) {
  QWidget window;
  QGridLayout* grid = new QGridLayout(&window);
  QLabel* top = new QLabel(QStringLiteral("top"));
  QLabel* tall = new QLabel(QStringLiteral("tall"));
  QLabel* wide = new QLabel(QStringLiteral("wide"));
  grid->addWidget(top, 0, 0);
  grid->addWidget(tall, 1, 0, 2, 1);
  grid->addWidget(wide, 2, 1, 1, 2);
  // Asks for the index afresh on each call, because moving an item can change its place in the
  // grid's item order.
  auto at = [&](QWidget* w) {
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
    return QList<int>{row, column, rowSpan, columnSpan};
  };
  // Opens two rows at row 1. The item in row 0 stays, tall goes from 1 to 3 and wide from 2 to 4,
  // with their spans kept. An item moved twice would end up two rows further down, tall in row 5
  // for example.
  DialogUtil::InsertRows(grid, 1, 2);
  EXPECT_EQ(at(top), (QList<int>{0, 0, 1, 1}));
  EXPECT_EQ(at(tall), (QList<int>{3, 0, 2, 1}));
  EXPECT_EQ(at(wide), (QList<int>{4, 1, 1, 2}));
  // A negative row, a count of zero and a null grid are all accepted and change nothing.
  DialogUtil::InsertRows(grid, -1, 1);
  DialogUtil::InsertRows(grid, 0, 0);
  DialogUtil::InsertRows(nullptr, 0, 1);
  EXPECT_EQ(at(top), (QList<int>{0, 0, 1, 1}));
}

// A widget that asks for a fixed width.
class Sized : public QWidget {
 public:
  explicit Sized(int width) : width(width) {}
  QSize sizeHint() const override { return QSize(width, 10); }

 private:
  // Hides QWidget::width(), so sizeHint() reports the requested width and not the widget's current
  // one.
  int width;
};

TEST(DialogLayoutTest, UniformWidthIsTheWidestSizeHint) {
  Sized a(60), b(80), c(70);
  // The hints are 60, 80 and 70, so all three widgets get a minimum width of 80.
  DialogUtil::MakeUniformWidth(&a, &b, &c);
  for (QWidget* w : {&a, &b, &c}) EXPECT_EQ(w->minimumWidth(), 80);
  Sized d(0), e(0);
  d.setMinimumWidth(5);
  // Null entries are skipped. The widest hint is 0 here, and the minimum of 5 set before must not
  // be lowered to it.
  DialogUtil::MakeUniformWidth(&d, nullptr, &e);
  EXPECT_EQ(d.minimumWidth(), 5);
  EXPECT_EQ(e.minimumWidth(), 0);
}

TEST(DialogLayoutTest, DialogSizesAndDefaultButton) {
  QDialog dialog;
  QVBoxLayout* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("A label")));
  DialogButtonBox* box = new DialogButtonBox;
  QPushButton* first = box->addButton(QStringLiteral("First"), QDialogButtonBox::AcceptRole);
  QPushButton* second = box->addButton(QStringLiteral("Second"), QDialogButtonBox::RejectRole);
  layout->addWidget(box);
  first->setDefault(true);
  // Besides moving the default mark from first to second, this gives second the focus. The dialog
  // is not shown, so focusWidget() is asked, which also works for a hidden window.
  DialogUtil::SetDefaultButton(*box, second);
  EXPECT_FALSE(first->isDefault());
  EXPECT_TRUE(second->isDefault());
  EXPECT_EQ(dialog.focusWidget(), second);

  // Sets a starting size without fixing it: the maximum is left unlimited and the minimum follows
  // the layout's hint, so the user can still resize the dialog.
  DialogUtil::Resize(&dialog, QSize(400, 300));
  EXPECT_EQ(dialog.size(), QSize(400, 300));
  EXPECT_EQ(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_EQ(dialog.minimumSize(), dialog.minimumSizeHint());

  dialog.setSizeGripEnabled(true);
  DialogUtil::ConstructWithoutSizeGrip(dialog);
  EXPECT_FALSE(dialog.isSizeGripEnabled());
  EXPECT_EQ(layout->sizeConstraint(), QLayout::SetFixedSize);

  // A dialog without a layout has nowhere to put the fixed-size constraint, so the call leaves its
  // grip on. HideSizeGrip takes the size as an argument and fixes it through equal minimum and
  // maximum sizes.
  QDialog bare;
  bare.setSizeGripEnabled(true);
  DialogUtil::ConstructWithoutSizeGrip(bare);
  EXPECT_TRUE(bare.isSizeGripEnabled());
  DialogUtil::HideSizeGrip(bare, QSize(200, 100));
  EXPECT_FALSE(bare.isSizeGripEnabled());
  EXPECT_EQ(bare.minimumSize(), QSize(200, 100));
  EXPECT_EQ(bare.maximumSize(), QSize(200, 100));
}

TEST(DialogButtonBoxTest, ReturnClicksTheFocusedButtonButKeypadEnterDoesNot) {
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);
  DialogButtonBox* box = new DialogButtonBox;
  QPushButton* first = box->addButton(QStringLiteral("First"), QDialogButtonBox::AcceptRole);
  QPushButton* second = box->addButton(QStringLiteral("Second"), QDialogButtonBox::RejectRole);
  layout->addWidget(box);
  QSignalSpy firstClicks(first, &QPushButton::clicked);
  QSignalSpy secondClicks(second, &QPushButton::clicked);
  second->setFocus();

  // The keys go to the box and not to a button, so the box itself has to find the focused button.
  // Keypad Enter and Space sent this way must not click it.
  QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_FALSE(secondClicks.wait(300));
  QTest::keyClick(box, Qt::Key_Return);
  // wait() is true only for a signal that arrives while it waits, so the click has to come through
  // the event loop after keyClick() has returned. The count of 1 below also rules out an earlier
  // click during the Enter or Space key.
  EXPECT_TRUE(secondClicks.wait(2000));
  EXPECT_EQ(secondClicks.count(), 1);
  EXPECT_EQ(firstClicks.count(), 0);
}

TEST(PMessageBoxTest, ReturnClicksTheFocusedButtonNotTheDefault) {
  PMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("Go?"), QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  box.show();
  QSignalSpy noClicks(box.button(QMessageBox::No), &QAbstractButton::clicked);
  QSignalSpy yesClicks(box.button(QMessageBox::Yes), &QAbstractButton::clicked);
  // Focus and default are on different buttons, so Return shows which of them wins: No is clicked
  // and Yes is not.
  box.button(QMessageBox::No)->setFocus();
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_TRUE(noClicks.wait(2000));
  EXPECT_EQ(yesClicks.count(), 0);
}

TEST(PMessageBoxTest, TheStaticBoxesAnswerTheClickedStandardButton) {
  const struct {
    // The four static functions share one signature, so a single loop can call each of them
    // through this pointer.
    QMessageBox::StandardButton (*show)(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton);
    QMessageBox::Icon icon;
  } cases[] = {{&PMessageBox::warning, QMessageBox::Warning},
               {&PMessageBox::question, QMessageBox::Question},
               {&PMessageBox::critical, QMessageBox::Critical},
               {&PMessageBox::information, QMessageBox::Information}};
  for (const auto& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* no = nullptr;
    // Runs while show() blocks. The two button pointers are kept only to compare their addresses
    // later; the buttons may be gone once the call has returned. The click comes last because it
    // ends the box.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      QMessageBox* box = static_cast<QMessageBox*>(modal);
      icon = box->icon();
      EXPECT_EQ(box->windowModality(), Qt::WindowModal);
      defaultButton = box->defaultButton();
      no = box->button(QMessageBox::No);
      no->click();
    });
    EXPECT_EQ(c.show(nullptr, QStringLiteral("t"), QStringLiteral("Sure?"), QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(defaultButton, no);
  }
}

TEST(ShelvingErrorDialogTest, ListsThePathsReadOnly) {
  Platform::SetApplicationName(QLatin1String(kApp));
  ShelvingErrorDialog dialog(QStringLiteral("Some files could not be shelved:"),
                             {QStringLiteral("p1"), QStringLiteral("<b>p2</b>")});
  EXPECT_EQ(dialog.size(), QSize(450, 70));
  EXPECT_EQ(dialog.windowTitle(), QLatin1String(kApp));
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
  EXPECT_TRUE(dialog.isSizeGripEnabled());
  QTextEdit* files = dialog.findChild<QTextEdit*>();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->isReadOnly());
  // The tags in the second path must show up as typed, so paths are inserted as plain text, one on
  // each line, and not as HTML.
  EXPECT_EQ(files->toPlainText(), QStringLiteral("p1\n<b>p2</b>"));
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
  EXPECT_EQ(accepted.count(), 1);
}

// On screen.

TEST_F(DialogUtilTest, OnScreenADescribedBoxOverAWindow) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  // The parent has to be visible before Exec is called, or the box would get no parent and be
  // application modal.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const PBAlert alert = PBAlert::Create(QStringLiteral("Delete the file?"))
                            .information("It is removed from the workspace.")
                            .doNotAskAgain(QString(), "deleteFile")
                            .ok("Delete")
                            .cancel();
  // Set on the callback's last line. A failed ASSERT in the callback leaves only the callback, so
  // this flag shows whether all of its checks were reached.
  bool inspected = false;
  ModalWatch watch(ClickButton(QStringLiteral("cancel"), [&](QWidget* box) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_FALSE(GuiTest::SaveGrab(box).isEmpty());
    QLabel* text = box->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Delete the file?"));
    // 350 is the smaller of the two platform widths, so the check holds on every platform in the
    // table above.
    EXPECT_GE(text->width(), 350);
    QCheckBox* check = box->findChild<QCheckBox*>(QLatin1String(DialogUtil::kDoNotAskAgainName));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(check->text(), QStringLiteral("Do not ask again"));
    QPushButton* ok = box->findChild<QPushButton*>(QStringLiteral("ok"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("Delete"));
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    inspected = true;
  }));
  // cancel() was given no text, so the answer is the standard value and not the role 1. The ok
  // button of the same box has its own text and would answer 0.
  EXPECT_EQ(DialogUtil::Exec(alert, nullptr, &window), int(QMessageBox::Cancel));
  EXPECT_TRUE(inspected);
}

TEST(ShelvingErrorDialogTest, OnScreenBothPathsAreVisible) {
  Platform::SetApplicationName(QLatin1String(kApp));
  QWidget window;
  window.show();
  ShelvingErrorDialog dialog(QStringLiteral("Some files could not be shelved:"),
                             {QStringLiteral("//depot/main/p1"), QStringLiteral("//depot/main/p2")}, &window);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
  QTextEdit* files = dialog.findChild<QTextEdit*>();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->isVisible());
  // Both lines lie inside the text's viewport.
  QTextCursor cursor(files->document());
  // Compares the cursor rectangles at the start and the end of the text. The last one must lie
  // lower, so the paths are on separate lines, and both must fit the viewport, so neither needs
  // scrolling at the dialog's starting size.
  const QRect first = files->cursorRect(cursor);
  cursor.movePosition(QTextCursor::End);
  const QRect last = files->cursorRect(cursor);
  EXPECT_GT(last.top(), first.top());
  EXPECT_TRUE(files->viewport()->rect().contains(first));
  EXPECT_TRUE(files->viewport()->rect().contains(last)) << last.y() << " " << files->viewport()->height();
}

}  // namespace
