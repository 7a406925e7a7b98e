// Each of the small dialogs in a real window: shown as a user meets it,
// its grab saved, and what the window shows checked.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <functional>

#include "desktop/gui/commandids.h"
#include "desktop/gui/filelistmessagedialog.h"
#include "desktop/gui/filequestiondialogs.h"
#include "desktop/gui/progressdialog.h"
#include "desktop/gui/specialedit.h"
#include "desktop/gui/uiaboutdialog.h"
#include "desktop/gui/vscriptwarningdialog.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/viewentry.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

// Puts every dialog through one parameterized test driven by a table. A row's make function builds
// the widget, the test shows it and waits until it is exposed, the row's check function inspects
// it, and the test then saves a grab and deletes the widget. This struct holds the objects a
// dialog may refer to; the test declares it before making the dialog and deletes the dialog first,
// so they outlive it.
struct Screen {
  Obj::Testing::FormStore store{true, 31, false};
  Ptr<Obj::ViewEntry> entry;
};

struct Case {
  // Also the last part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // The dialog, shown by the case's test (or, for the progress dialog, by
  // itself).
  std::function<QWidget*(Screen&)> make;
  // Runs only once the window is exposed. An ASSERT in it leaves the check alone, so the test
  // still takes the grab and deletes the widget.
  std::function<void(QWidget*)> check;
};

// Finds a child by object name and records a failure if it is missing or hidden. isVisible also
// depends on the parents, so this is meaningful only after the window is shown.
QWidget* Visible(QWidget* w, const char* name) {
  QWidget* child = w->findChild<QWidget*>(QLatin1String(name));
  EXPECT_TRUE(child && child->isVisible()) << name;
  return child;
}

// Collects push buttons only, leaving out radio buttons and check boxes, and sorts the texts so
// that the result does not depend on the order of the children.
QStringList ShownButtons(QWidget* w) {
  QStringList out;
  for (QAbstractButton* b : w->findChildren<QPushButton*>())
    if (b->isVisible()) out << b->text();
  out.sort();
  return out;
}

QStringList Headers(QWidget* w) {
  auto* view = w->findChild<QTreeView*>();
  // EXPECT and an early return, as gtest's ASSERT cannot be used in a function that returns a
  // value. The empty list then fails the caller's comparison instead of crashing.
  EXPECT_TRUE(view && view->isVisible());
  if (!view) return {};
  return {view->model()->headerData(0, Qt::Horizontal).toString(),
          view->model()->headerData(1, Qt::Horizontal).toString()};
}

// Built before main, when no QApplication exists yet. That works because the rows hold functions,
// and no widget is created until a test calls make.
const Case kCases[] = {
    {"FileList",
     [](Screen&) -> QWidget* {
       return new Gui::FileListMessageDialog(nullptr, QDialogButtonBox::Yes | QDialogButtonBox::No, "These files:",
                                             "Go on?", QStringList{"/ws/a.c", "/ws/b.c", "/ws/<b>c</b>.c"});
     },
     [](QWidget* w) {
       EXPECT_EQ(w->size(), QSize(400, 200));
       auto* list = w->findChild<QTextEdit*>();
       ASSERT_TRUE(list && list->isVisible());
       EXPECT_EQ(list->document()->blockCount(), 3);
       // The third name contains markup and has to come back unchanged: a list that took it for
       // rich text would show "/ws/c.c".
       EXPECT_EQ(list->toPlainText().split('\n').last(), "/ws/<b>c</b>.c");
       QLabel* second = nullptr;
       for (QLabel* l : w->findChildren<QLabel*>())
         if (l->text() == "Go on?") second = l;
       ASSERT_TRUE(second && second->isVisible());
       // The closing question belongs below the list; the label is found by its text and compared
       // by position.
       EXPECT_GT(second->geometry().top(), list->geometry().bottom());
     }},
    {"Revert",
     [](Screen&) -> QWidget* {
       return new Gui::RevertMessageDialog(nullptr, {{"/ws/a.c", "edit"}, {"/ws/b.c", "add"}});
     },
     [](QWidget* w) {
       EXPECT_EQ(Headers(w), (QStringList{"File", "Pending Action"}));
       EXPECT_TRUE(w->findChild<QTreeView*>()->header()->isVisible());
       // Together with the two lookups below this means that ok and cancel are the only push
       // buttons on show.
       EXPECT_EQ(ShownButtons(w).size(), 2);
       EXPECT_TRUE(Visible(w, "ok"));
       EXPECT_TRUE(Visible(w, "cancel"));
       EXPECT_EQ(w->findChild<QTreeView*>()->model()->rowCount(), 2);
     }},
    {"IdenticalFiles",
     [](Screen& s) -> QWidget* {
       QVector<Ptr<Obj::Object>> items = {Ptr<Obj::Object>(s.store.stash->createFileRevision("//depot/a.c", "3").get()),
                                          Ptr<Obj::Object>(s.store.stash->createFileRevision("//depot/b.c", "1").get())};
       return new Gui::IgnoredFilesDialog(nullptr, items);
     },
     [](QWidget* w) {
       EXPECT_EQ(w->windowTitle(), "Identical Files");
       EXPECT_EQ(Headers(w), (QStringList{"File 1", "File 2"}));
       EXPECT_TRUE(Visible(w, "ok"));
       EXPECT_EQ(ShownButtons(w).size(), 1);
       EXPECT_GE(w->width(), 600);
     }},
    {"Import",
     [](Screen&) -> QWidget* { return new Gui::ImportFilesDialog(nullptr, CMD_EDIT); },
     [](QWidget* w) {
       // The wording follows the command passed in: CMD_EDIT asks about checking out.
       QLabel* question = nullptr;
       for (QLabel* l : w->findChildren<QLabel*>())
         if (l->text() == "Do you want to check out the selected files?") question = l;
       ASSERT_TRUE(question);
       EXPECT_TRUE(question->isVisible());
       EXPECT_TRUE(Visible(w, "yes"));
       EXPECT_TRUE(Visible(w, "no"));
       EXPECT_EQ(ShownButtons(w).size(), 2);
       EXPECT_TRUE(Visible(w, "importCheckbox"));
     }},
    {"Sync",
     [](Screen&) -> QWidget* { return new Gui::SyncFilesDialog(nullptr, 2); },
     [](QWidget* w) {
       auto* latest = qobject_cast<QPushButton*>(Visible(w, "yes"));
       ASSERT_TRUE(latest);
       EXPECT_EQ(latest->text(), "&Get Latest");
       EXPECT_TRUE(latest->isDefault());
       // Focus arrives through the event loop some time after the window is shown, so it is
       // awaited for up to two seconds.
       EXPECT_TRUE(QTest::qWaitFor([latest] { return latest->hasFocus(); }, 2000));
       EXPECT_FALSE(qobject_cast<QPushButton*>(Visible(w, "no"))->isDefault());
       EXPECT_GE(w->width(), 300);
       EXPECT_TRUE(GuiTest::TextOf(w, "msgLabel").startsWith("You do not have the latest revision for all"));
     }},
    {"Overlay",
     [](Screen&) -> QWidget* {
       return new Gui::ChooseOverlayPathDialog(nullptr, Op::QXPath::FromUnescapedPath("/ws/x/a.c"),
                                               {"//d/x/a.c", "//d/y/a.c"});
     },
     [](QWidget* w) {
       EXPECT_TRUE(GuiTest::TextOf(w, "msgLabel").contains("the file \"a.c\" will be added"));
       auto* combo = qobject_cast<QComboBox*>(Visible(w, "combo"));
       ASSERT_TRUE(combo);
       EXPECT_FALSE(combo->isEditable());
       EXPECT_EQ(combo->count(), 2);
       // The candidates are offered as folders, without the file name: "//d/x/a.c" becomes
       // "//d/x/", and the first one is preselected.
       EXPECT_EQ(combo->currentText(), "//d/x/");
     }},
    {"SpecialEdit",
     [](Screen& s) -> QWidget* {
       // Kept in the Screen, so that the entry is still there for as long as the dialog works on
       // it.
       s.entry = new Obj::ViewEntry(s.store.stash->createDirectory("//depot/web"), s.store.stash.get(),
                                    Obj::ViewEntry::ExtensionType, Obj::ViewEntry::Included);
       s.entry->setDepotExpression("*.html");
       s.entry->setClientExpression("//ws/web/*.html");
       auto* dialog = new Gui::SpecialEdit;
       dialog->init(s.entry, true);
       return dialog;
     },
     [](QWidget* w) {
       EXPECT_EQ(w->windowTitle(), "Special Edit of View Map");
       auto* extension = qobject_cast<QLineEdit*>(Visible(w, "extension"));
       ASSERT_TRUE(extension);
       // Taken from the expression "*.html" set above, without the leading "*.".
       EXPECT_EQ(extension->text(), "html");
       EXPECT_TRUE(extension->isEnabled());
       // Looked up directly, since Visible would count a hidden button as a failure.
       EXPECT_FALSE(w->findChild<QRadioButton*>("tree")->isVisible());
       EXPECT_TRUE(Visible(w, "files"));
       EXPECT_TRUE(w->findChild<QRadioButton*>("fileExt")->isChecked());
     }},
    {"Progress",
     [](Screen&) -> QWidget* {
       auto* dialog = new Gui::ProgressDialog;
       dialog->setIndeterminate();
       dialog->setDelayInSeconds(0);
       dialog->startAutoShowTimer();
       // Even with a delay of 0 the timer fires only from the event loop, so the dialog is still
       // hidden here and appears once events are processed.
       EXPECT_FALSE(dialog->isVisible());
       QCoreApplication::processEvents();
       EXPECT_TRUE(dialog->isVisible());
       return dialog;
     },
     [](QWidget* w) {
       auto* dialog = qobject_cast<QProgressDialog*>(w);
       ASSERT_TRUE(dialog);
       // A range from 0 to 0 is how QProgressDialog represents a busy indicator without a known
       // end.
       EXPECT_EQ(dialog->minimum(), 0);
       EXPECT_EQ(dialog->maximum(), 0);
       EXPECT_EQ(dialog->width(), 500);
     }},
    {"About",
     [](Screen&) -> QWidget* {
       // Set before the dialog is made, so that its texts are built with this name; the test
       // restores the old name at its end.
       Platform::SetApplicationName("QXSandboxConfig");
       return new UIAboutDialog(":/play.png");
     },
     [](QWidget* w) {
       EXPECT_EQ(GuiTest::TextOf(w, "rev"), "Rev. " + Platform::LongApplicationNameAndVersion());
       for (const char* name : {"play_intro_text", "play_branching_text", "download_pdf_text"}) Visible(w, name);
       const QSize before = w->size();
       // Tries to enlarge the window and lets events run; the size must be what it was before.
       w->resize(before + QSize(120, 80));
       QCoreApplication::processEvents();
       EXPECT_EQ(w->size(), before);
     }},
    {"AppletTrust",
     [](Screen&) -> QWidget* {
       Platform::SetApplicationName("QXAdmin");
       return new Gui::VScriptWarningDialog(nullptr, "h:1666");
     },
     [](QWidget* w) {
       // The fixed-size layout sizes the window to its contents, whatever
       // the form's 345 x 200; it cannot be resized.
       EXPECT_EQ(w->size(), w->layout()->totalSizeHint());
       EXPECT_EQ(w->minimumSize(), w->maximumSize());
       const QSize before = w->size();
       w->resize(before + QSize(100, 100));
       QCoreApplication::processEvents();
       EXPECT_EQ(w->size(), before);
       // The labels and buttons must lie wholly inside the window, so that a long text does not
       // push one of them out of sight.
       for (const char* name : {"descriptionLabel", "trustButton", "refuseButton"})
         EXPECT_TRUE(w->rect().contains(w->findChild<QWidget*>(name)->geometry())) << name;
       EXPECT_TRUE(GuiTest::TextOf(w, "descriptionLabel").contains("\"h:1666\""));
       EXPECT_TRUE(GuiTest::TextOf(w, "descriptionLabel").endsWith("functionality to QXAdmin)"));
       EXPECT_EQ(w->windowTitle(), "QXAdmin");
       auto* refuseOnce = qobject_cast<QRadioButton*>(Visible(w, "refuseOnceButton"));
       ASSERT_TRUE(refuseOnce);
       EXPECT_TRUE(refuseOnce->isChecked());
       // Override cursors are stacked for the whole application, so one left over would carry on
       // into the next dialog. With an empty stack the call does nothing.
       QApplication::restoreOverrideCursor();
     }},
};

// gtest finds this overload by the argument's type and prints the row's name in messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DialogsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DialogsTest, OnScreen) {
  // Some rows change the application name, which is shared by the whole process, so it is saved
  // here and put back in the last step.
  const QString app = Platform::ApplicationName();
  Screen screen;
  const Case& c = GetParam();
  QWidget* w = c.make(screen);
  ASSERT_TRUE(w);
  // Has no effect on the progress dialog, which has already shown itself.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  c.check(w);
  const QString saved = GuiTest::SaveGrab(w);
  EXPECT_FALSE(saved.isEmpty());
  const QImage grab(saved);
  // The grab is measured in device pixels: a 400 x 200 window at a ratio of 2 gives an image of
  // 800 x 400.
  EXPECT_EQ(grab.size(), w->size() * w->devicePixelRatioF());
  // Deleted by hand because the dialogs have no parent, and before the Screen they may refer to
  // goes out of scope.
  delete w;
  Platform::SetApplicationName(app);
}

// Names each test after its row, as in Dialogs/DialogsTest.OnScreen/Revert, so that a single
// dialog can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
