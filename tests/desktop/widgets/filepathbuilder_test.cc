// The file path builder over the fake context: the controls a path sets,
// the paths the controls build and the preview of each, what OK hands back
// when the fields are emptied, the revision range and its texts (also while
// hidden), the path property, and the command handler's action and dialog.

#include "desktop/widgets/filepathbuildereditor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "desktop/gui/command.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/filepathlimitwidget.h"
#include "desktop/widgets/uicombooptions.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;

// A changelist limit with no comparison operator. Change("12") is what a path ending in "@12"
// carries, and the range widget prints it as "@12" again.
Op::FileSpecLimit Change(const char* number) { return Op::FileSpecLimit(Op::ChangeLimit, number, Op::OperatorNone); }

// Any event the dialog receives rebuilds its preview; this one does
// nothing else.
void Poke(FilePathBuilderEditor& d) {
  // sendEvent delivers the event before it returns, so the preview and the path can be read on the
  // line after a Poke, with no event loop running.
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(&d, &e);
}

// Runs the dialog; act sees it before the button named buttonName is clicked.
int RunDialog(FilePathBuilderEditor& d, const QString& buttonName, const std::function<void(FilePathBuilderEditor*)>& act) {
  // The watch has to exist before exec(), which blocks until the dialog closes: the callback and
  // the click both happen inside that call.
  GuiTest::ModalWatch watch(GuiTest::ClickButton(buttonName, [&](QWidget* modal) {
    // A failed ASSERT leaves just this lambda, not RunDialog. It keeps act from running when some
    // other modal window has come up.
    ASSERT_EQ(modal, &d);
    act(&d);
  }));
  const int result = d.exec();
  // A count of one rules out both a dialog that never appeared and an extra window, such as a
  // message box, on the way to the result.
  EXPECT_EQ(watch.seen(), 1);
  return result;
}

// These tests pass null where the dialog and the range widget would take a workspace, so the
// fixture needs no stash of its own.
class FilePathBuilderTest : public GuiTest::PrefsTest {};

// A round trip: init splits the path over the controls, then Poke makes the dialog build a path
// from those controls, and both ends must be the same text.
TEST_F(FilePathBuilderTest, InitShowsThePathInTheControlsAndTheControlsBuildItAgain) {
  struct Case {
    const char* path;
    const char* folder;
    bool subfolders;
    bool allFiles;  // else "File name"
    const char* kind;
    const char* name;
  };
  const Case cases[] = {
      {"//depot/main/...", "//depot/main/", true, true, "contains", ""},
      {"//depot/main/*", "//depot/main/", false, true, "contains", ""},
      {"//depot/main/*.txt", "//depot/main/", false, false, "ends with", ".txt"},
      {"//depot/main/*test*", "//depot/main/", false, false, "contains", "test"},
      {"//depot/main/lib*", "//depot/main/", false, false, "starts with", "lib"},
      {"//depot/main/main", "//depot/main/", false, false, "is", "main"},
      {"//depot/main/.../*.h", "//depot/main/.../", false, false, "ends with", ".h"},
      // Patterns no kind rebuilds stay as typed.
      {"//depot/main/a*b", "//depot/main/", false, false, "is", "a*b"},
      {"//depot/main/*a*b", "//depot/main/", false, false, "is", "*a*b"},
      {"//depot/main/a*b*", "//depot/main/", false, false, "is", "a*b*"},
      {"", "", true, true, "contains", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FilePathBuilderEditor d(nullptr, nullptr, true);
    // A new dialog has neither radio button set. The choice is made by init, so reading the
    // controls before it says nothing about a path.
    EXPECT_FALSE(d.allFilesRadio()->isChecked() || d.fileNameRadio()->isChecked()) << "nothing before init";
    d.init(Op::QXPath::FromQXEscapedPath(c.path));
    EXPECT_EQ(d.folderEdit()->text(), c.folder);
    EXPECT_EQ(d.subfoldersCheck()->isChecked(), c.subfolders);
    EXPECT_EQ(d.allFilesRadio()->isChecked(), c.allFiles);
    EXPECT_EQ(d.fileNameRadio()->isChecked(), !c.allFiles);
    EXPECT_EQ(d.fileNameCombo()->currentText(), c.kind);
    EXPECT_EQ(d.fileNameEdit()->text(), c.name);
    EXPECT_EQ(d.limitWidget()->how(), FilePathLimitWidget::AllRevisions);
    // The expectations above read what init put in the controls. From here on the path is the one
    // rebuilt from them, so a wrong split that still looked plausible would show up as a different
    // text.
    Poke(d);
    EXPECT_EQ(d.previewEdit()->text(), c.path);
    EXPECT_EQ(d.path().qxEscapedPath(), c.path);
  }
}

TEST_F(FilePathBuilderTest, OkHandsBackWhatThePreviewShowed) {
  FilePathBuilderEditor d(nullptr, nullptr, true);
  d.init(Op::QXPath::FromQXEscapedPath("//depot/main/..."));
  QString shown;
  // The preview is copied while the dialog is still open, just before the click, and is then
  // compared with the path left after exec() has returned.
  EXPECT_EQ(RunDialog(d, "accept", [&](FilePathBuilderEditor* b) { shown = b->previewEdit()->text(); }), QDialog::Accepted);
  EXPECT_EQ(shown, "//depot/main/...");
  EXPECT_EQ(d.path().qxEscapedPath(), "//depot/main/...");

  // Emptied fields blank the preview and keep the path built last.
  EXPECT_EQ(RunDialog(d, "accept",
                [&](FilePathBuilderEditor* b) {
                  b->folderEdit()->setText("//depot/other");
                  b->subfoldersCheck()->setChecked(false);
                  Poke(*b);
                  EXPECT_EQ(b->previewEdit()->text(), "//depot/other/*");
                  b->folderEdit()->clear();
                  b->fileNameEdit()->clear();
                  Poke(*b);
                  shown = b->previewEdit()->text();
                }),
            QDialog::Accepted);
  EXPECT_TRUE(shown.isEmpty());
  // An empty preview therefore does not mean an empty result: a caller that accepts the dialog
  // still gets the last path that could be built.
  EXPECT_EQ(d.path().qxEscapedPath(), "//depot/other/*");

  // The return value of exec() is how a caller tells a cancelled dialog from an accepted one.
  EXPECT_EQ(RunDialog(d, "reject", [&](FilePathBuilderEditor*) {}), QDialog::Rejected);
}

TEST_F(FilePathBuilderTest, TheControlsBuildThePathAndThePreviewUsesTheServersEscaping) {
  struct Case {
    const char* folder;
    bool subfolders;
    int kind;  // -1 for All files
    const char* name;
    const char* built;
  };
  const Case cases[] = {
      {"//depot/main", false, -1, "", "//depot/main/*"},
      {"//depot/main", true, -1, "", "//depot/main/..."},
      {"//depot/main", true, FilePathBuilderEditor::Contains, "log", "//depot/main/.../*log*"},
      {"//depot/main", false, FilePathBuilderEditor::Is, "build.xml", "//depot/main/build.xml"},
      {"//depot/main/", false, FilePathBuilderEditor::BeginsWith, "lib", "//depot/main/lib*"},
      {"//depot/main", true, FilePathBuilderEditor::EndsWith, ".txt", "//depot/main/.../*.txt"},
      {"//depot/main", false, FilePathBuilderEditor::Is, "a@b#1.c", "//depot/main/a%40b%231.c"},
      {"", false, FilePathBuilderEditor::Is, "build.xml", "build.xml"},
      {"/tmp/x", true, -1, "", "/tmp/x/..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built);
    FilePathBuilderEditor d(nullptr, nullptr, true);
    d.init();
    // The spy is attached after init, so it counts just what the edits below cause.
    QSignalSpy changed(&d, &FilePathBuilderEditor::pathChanged);
    d.folderEdit()->setText(c.folder);
    d.subfoldersCheck()->setChecked(c.subfolders);
    if (c.kind < 0) {
      d.allFilesRadio()->setChecked(true);
    } else {
      d.fileNameRadio()->setChecked(true);
      // The kind doubles as the index in the combo box, so the enum and the order of the combo's
      // entries have to stay in step.
      d.fileNameCombo()->setCurrentIndex(c.kind);
      d.fileNameEdit()->setText(c.name);
    }
    Poke(d);
    EXPECT_EQ(d.previewEdit()->text(), c.built);
    EXPECT_EQ(d.path().qxEscapedPath(), c.built);
    // Up to five controls were changed, yet one signal is expected: the path is announced when it
    // is rebuilt, not for each control. ASSERT is needed because the next line reads the first
    // recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<Op::QXPath>(), d.path());
    // The second Poke builds the same path again from unchanged controls.
    Poke(d);
    EXPECT_EQ(changed.count(), 1) << "an unchanged path is not announced again";
  }
}

TEST_F(FilePathBuilderTest, TheLayoutTextsAndNames) {
  FilePathBuilderEditor d(nullptr, nullptr, true);
  EXPECT_EQ(d.objectName(), "File Path Builder");
  EXPECT_EQ(d.windowTitle(), "File Path Builder");
  EXPECT_TRUE(d.isModal());
  EXPECT_TRUE(d.isSizeGripEnabled());
  QStringList kinds;
  for (int i = 0; i < d.fileNameCombo()->count(); ++i) kinds << d.fileNameCombo()->itemText(i);
  // The order is part of the contract, because the builder's kinds are used as indexes into this
  // list.
  EXPECT_EQ(kinds, (QStringList{"contains", "is", "starts with", "ends with"}));
  EXPECT_EQ(d.fileNameRadio()->objectName(), "FileNameRadio");
  EXPECT_EQ(d.fileNameCombo()->objectName(), "FileNameCombo");
  EXPECT_TRUE(d.previewEdit()->isReadOnly());
  EXPECT_TRUE(d.okButton()->isDefault());
  EXPECT_FALSE(d.cancelButton()->autoDefault());
  // Other code finds the two buttons by the names "accept" and "reject", as RunDialog does when it
  // clicks one, so renaming them breaks more than this check.
  EXPECT_EQ(d.findChild<QPushButton*>("accept"), d.okButton());
  EXPECT_EQ(d.findChild<QPushButton*>("reject"), d.cancelButton());
  EXPECT_EQ(d.browseButton()->text(), "&Browse...");
  EXPECT_EQ(d.subfoldersCheck()->text(), "&Include subfolders");
  EXPECT_EQ(GuiTest::TextOf(&d, "previewLabel"), "Path preview:");
  EXPECT_EQ(d.maximumHeight(), d.layout()->minimumSize().height()) << "it grows only sideways";

  // The property's type is known by its registered name too.
  EXPECT_EQ(QMetaType::type("OpQXPath"), qMetaTypeId<Op::QXPath>());
  const Op::QXPath p = Op::QXPath::FromQXEscapedPath("//depot/x/...");
  // Connected before the property is written, so the one signal counted below comes from
  // setProperty, and setPath with an equal path adds none.
  QSignalSpy changed(&d, &FilePathBuilderEditor::pathChanged);
  EXPECT_TRUE(d.setProperty("path", QVariant::fromValue(p)));
  EXPECT_EQ(d.property("path").value<Op::QXPath>(), p);
  d.setPath(p);
  EXPECT_EQ(changed.count(), 1) << "the same path again is no change";
  // Set from outside, the path stays while the fields are empty.
  Poke(d);
  // init was never called here, so folder and name are empty. The rebuild started by Poke must not
  // replace a path set by the caller with an empty one.
  EXPECT_EQ(d.path(), p);
}

TEST_F(FilePathBuilderTest, ARevisionLimitOfThePathSelectsUpToAndStaysInEveryPathBuilt) {
  // Both rounds expect the same paths: hiding the range affects what the user sees, not what is
  // built.
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    FilePathBuilderEditor d(nullptr, nullptr, shown);
    EXPECT_EQ(d.limitWidget()->isHidden(), !shown);
    EXPECT_EQ(d.findChild<QGroupBox*>("rangeRule")->isHidden(), !shown);
    // This parser splits "@12" off as a limit. The dialog hands that limit to the range widget and
    // keeps the rest for the folder and name controls.
    d.init(Op::QXPath::FromQXEscapedPathWithLimit("//depot/main/...@12"));
    FilePathLimitWidget* limits = d.limitWidget();
    EXPECT_TRUE(limits->upToButton()->isChecked());
    EXPECT_EQ(limits->how(), FilePathLimitWidget::UpTo);
    EXPECT_EQ(limits->limitString(), "@12");
    Poke(d);
    EXPECT_EQ(d.previewEdit()->text(), "//depot/main/...@12");
    // Only the folder changes. The subfolders setting and the limit come from the controls init
    // filled, so "//depot/rel" becomes "//depot/rel/...@12".
    d.folderEdit()->setText("//depot/rel");
    Poke(d);
    EXPECT_EQ(d.path().qxEscapedPath(), "//depot/rel/...@12");
    EXPECT_EQ(d.path().specLimit(), Change("12"));
  }
  // The counterpart with the range hidden and no limit in the path: the hidden widget must not add
  // one.
  FilePathBuilderEditor none(nullptr, nullptr, false);
  none.init(Op::QXPath::FromQXEscapedPathWithLimit("//depot/main/..."));
  Poke(none);
  EXPECT_TRUE(none.path().specLimit().isNull());
  EXPECT_EQ(none.path().qxEscapedPath(), "//depot/main/...");
}

TEST_F(FilePathBuilderTest, TheRangeAndItsTexts) {
  struct Case {
    const char* what;
    // Setting a limit on one of the combos also selects the button it belongs to, which is why the
    // cases never click a button.
    std::function<void(FilePathLimitWidget&)> choose;
    int how;
    // A QString rather than a char pointer, because some cases expect a null string and not merely
    // an empty one.
    QString limitString;  // null where null is expected
    const char* limit;
    QString display;
  };
  // setLimit takes the end first and the start second: (20, 12) gives "@12,@20", while a single
  // limit means "up to". "Starting at" closes its range with "#head". A from/to range whose end is
  // empty has no limitString, but limit() still gives the start, "@12", and the display text stops
  // after the second "change number ".
  const Case cases[] = {
      {"starting at change 12", [](FilePathLimitWidget& w) { w.startAtOptions()->setLimit(Change("12")); },
       FilePathLimitWidget::StartingAt, "@12,#head", "@12,#head", "change number 12"},
      {"one limit", [](FilePathLimitWidget& w) { w.setLimit(Change("12"), Op::FileSpecLimit()); },
       FilePathLimitWidget::UpTo, "@12", "@12", "change number 12"},
      {"two limits", [](FilePathLimitWidget& w) { w.setLimit(Change("20"), Change("12")); },
       FilePathLimitWidget::FromTo, "@12,@20", "@12,@20", "change number 12 and change number 20"},
      {"from/to without an end", [](FilePathLimitWidget& w) { w.fromOptions()->setLimit(Change("12")); },
       FilePathLimitWidget::FromTo, QString(), "@12", "change number 12 and change number "},
      {"up to a label",
       [](FilePathLimitWidget& w) { w.upToOptions()->setLimit(Op::FileSpecLimit(Op::LabelLimit, "rel1", Op::OperatorNone)); },
       FilePathLimitWidget::UpTo, "@rel1", "@rel1", "label rel1"},
      {"up to a revision",
       [](FilePathLimitWidget& w) { w.upToOptions()->setLimit(Op::FileSpecLimit(Op::RevisionLimit, "5", Op::OperatorNone)); },
       FilePathLimitWidget::UpTo, "#5", "#5", "revision #5"},
      {"none", [](FilePathLimitWidget& w) { w.setLimit(Op::FileSpecLimit(), Op::FileSpecLimit()); },
       FilePathLimitWidget::AllRevisions, QString(), "", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilePathLimitWidget w(nullptr, nullptr);
    c.choose(w);
    EXPECT_EQ(w.how(), c.how);
    EXPECT_EQ(w.limitString(), c.limitString);
    // QString treats null and empty as equal, so the comparison above cannot tell them apart and
    // this has to be checked separately. The same goes for the display text.
    EXPECT_EQ(w.limitString().isNull(), c.limitString.isNull());
    EXPECT_EQ(w.limit().toString(), c.limit);
    EXPECT_EQ(w.displayString(), c.display);
    EXPECT_EQ(w.displayString().isNull(), c.display.isNull());
    // Each combo's words only while its button is selected.
    EXPECT_EQ(w.startAt().isNull(), c.how != FilePathLimitWidget::StartingAt);
    EXPECT_EQ(w.upto().isNull(), c.how != FilePathLimitWidget::UpTo);
    // Both ends are non-null as soon as from/to is selected, even in the case where no end was
    // entered.
    EXPECT_EQ(w.betweenBegin().isNull(), c.how != FilePathLimitWidget::FromTo);
    EXPECT_EQ(w.betweenEnd().isNull(), c.how != FilePathLimitWidget::FromTo);
  }

  FilePathLimitWidget w(nullptr, nullptr);
  EXPECT_EQ(w.objectName(), "integLimit");
  EXPECT_TRUE(w.allRevisionsButton()->isChecked());
  EXPECT_TRUE(w.limit().isNull());
  struct Combo {
    UIComboOptions* options;
    const char* name;
    const char* browse;
  };
  // The four browse buttons share one widget, so each has a different letter as its shortcut: r,
  // o, w and s. Reusing a letter would make the shortcut ambiguous.
  const Combo combos[] = {{w.startAtOptions(), "startAtCombo", "B&rowse..."},
                          {w.upToOptions(), "upToCombo", "Br&owse..."},
                          {w.fromOptions(), "cherryStartCombo", "Bro&wse..."},
                          {w.toOptions(), "cherryEndCombo", "Brow&se..."}};
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.options->objectName(), c.name);
    EXPECT_EQ(c.options->mode(), UIComboOptions::ChangeIndex);
    // Each mode has a page of its own, so the search is limited to the page for changes.
    QPushButton* browse = c.options->page(UIComboOptions::ChangeIndex)->findChild<QPushButton*>();
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->text(), c.browse);
  }
  // Only the date's words begin with a blank.
  w.upToOptions()->setMode(UIComboOptions::DateIndex);
  EXPECT_TRUE(w.limitDisplayString(w.upToOptions()).startsWith(" or on "));
  // " or on " is seven characters long, so mid(7) is the bare date, which must match the first
  // value of the limit.
  EXPECT_EQ(w.limitDisplayString(w.upToOptions()).mid(7), w.upToOptions()->limit().limit(0));
}

struct FBHandlerTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    store.reset(new FormStore(true, 31, false));
    // The plain pointer is taken before release() gives the stash away below. Tests may use it
    // until TearDown resets the workspace.
    stash = store->stash.get();
    workspace.reset(new Shell::Workspace(Shell::WorkspaceScopeName(QByteArray("builder")), nullptr));
    workspace->setStash(store->stash.release());
  }
  void TearDown() override {
    // The workspace goes first: its stash was made by the store, which has to outlast it.
    workspace.reset();
    store.reset();
    PrefsTest::TearDown();
  }
  std::unique_ptr<FormStore> store;
  Obj::Stash* stash = nullptr;
  std::unique_ptr<Shell::Workspace> workspace;
};

TEST_F(FBHandlerTest, TheActionIsEnabledExactlyWithAValidWorkspace) {
  FBHandler handler;
  const Gui::Command command(StringID("pathBuilder"));
  QAction action("Path builder", nullptr);
  // The result is true even when the action ends up disabled. It does not report the enabled
  // state, which has to be read from the action.
  EXPECT_TRUE(handler.customizeAction(command, nullptr, &action));
  EXPECT_FALSE(action.isEnabled());
  ASSERT_FALSE(stash->isClientValid());
  // The action was left disabled by the call with no workspace. Enabling it first proves that the
  // next call disables it by itself.
  action.setEnabled(true);
  EXPECT_TRUE(handler.customizeAction(command, workspace.get(), &action));
  EXPECT_FALSE(action.isEnabled());
  QTemporaryDir root;
  // The workspace object stays the same and just its stash becomes valid, so the handler has to
  // look at the state on each call and not remember an earlier answer.
  store->workspace(root.path(), QString(), stash);
  ASSERT_TRUE(stash->isClientValid());
  EXPECT_TRUE(handler.customizeAction(command, workspace.get(), &action));
  EXPECT_TRUE(action.isEnabled());
}

TEST_F(FBHandlerTest, TheHandlersBuilderShowsTheRangeAndDeletesItselfOnClose) {
  FBHandler handler;
  const Gui::Command command(StringID("pathBuilder"));
  QWidget window;
  window.show();
  // On platform 0 the dialog is expected to take the active window as its parent, so there has to
  // be one. On platform 1 it gets no parent even though this window is active.
  QApplication::setActiveWindow(&window);
  for (int id : {0, 1}) {
    SCOPED_TRACE(id);
    QxTest::ScopedPlatformID platform(id);
    // QPointer turns null when the dialog is destroyed, which is how the deletion is noticed
    // without touching freed memory.
    QPointer<FilePathBuilderEditor> seen;
    {
      GuiTest::ModalWatch watch(GuiTest::ClickButton("reject", [&](QWidget* modal) {
        seen = qobject_cast<FilePathBuilderEditor*>(modal);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->parentWidget(), id == 1 ? nullptr : &window);
        EXPECT_TRUE(seen->windowFlags() & Qt::Dialog);
        EXPECT_FALSE(seen->limitWidget()->isHidden());
        // With no path to show, the builder opens as it does for an empty one: all files,
        // subfolders included and no folder.
        EXPECT_TRUE(seen->allFilesRadio()->isChecked());
        EXPECT_TRUE(seen->subfoldersCheck()->isChecked());
        EXPECT_TRUE(seen->folderEdit()->text().isEmpty());
      }));
      EXPECT_TRUE(handler.handle(command, workspace.get(), QVariant()));
      // handle() has already returned here, so the dialog was shown and answered within the call.
      EXPECT_EQ(watch.seen(), 1);
    }
    // The wait keeps events running, which allows for a deletion that is put off until after the
    // dialog has closed.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return seen.isNull(); }, 2000)) << "deleted on close";
  }
}

}  // namespace
