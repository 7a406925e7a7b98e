// The diff chooser over a fake connection: each side's choices for what its
// path names, its remembered choices and its query; the dialog's filling
// from the command's objects, its defaults, its Diff button and its hand-
// over to the context; and the dialog in a real window.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "desktop/obj/filerevision.h"
#include "desktop/obj/form.h"
#include "desktop/obj/label.h"
#include "desktop/obj/objectcache.h"
#include "desktop/op/scheduler.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/diff/uidiffdialog.h"
#include "desktop/windows/diff/uidiffpathspec.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

using Objects = QVector<Ptr<Obj::Object>>;
using Type = UIDiffPathSpec::Type;

// A context that notes its starts instead of verifying.
class NotingContext : public DiffContext {
 public:
  using DiffContext::DiffContext;
  // Keeps a copy of the object list as it stands at the start, so a test can read what the dialog
  // handed over. The base is not called, so no verification runs and the dialog stays under the
  // test's control.
  void startVerification(bool flag) override {
    starts << flag;
    // Overwritten at each start: after two starts only the second one's objects are left, while
    // starts holds both flags.
    started = mObjects;
  }
  QList<bool> starts;
  Objects started;
};

// Writes a query as one line: the unescaped path, the limit, then a word for each kind it matches.
// The latest revision of a typed //depot/x gives "//depot/x#head files dirs"; an object that is no
// diff query gives "-".
QString Query(const Ptr<Obj::Object>& o) {
  auto* q = qobject_cast<Obj::DiffQuery*>(o.get());
  if (!q) return "-";
  return Core::EscapedPath::QXEscapedToUnescaped(q->mPath.qxEscaped()) + q->mLimit.toString() +
         (q->matchesLocal() ? " local" : "") + (q->matchesFiles() ? " files" : "") +
         (q->matchesDirectories() ? " dirs" : "");
}

class UIDiffDialogTest : public DiffRequestFixture {
 protected:
  void SetUp() override {
    DiffRequestFixture::SetUp();
    // Has to follow the base set-up, which makes the workspace and the stash that this client is
    // read into.
    ValidClient();
  }
  // The dialog goes first, because it was built on the workspace that the base tear-down destroys.
  // Deleting it is harmless when the test did so already, since the pointer is then null.
  void TearDown() override {
    delete dialog.data();
    Flush();
    // Undoes the switch to the administration application, which would otherwise reach the tests
    // that run after it.
    Platform::SetApplication(appKey);
    DiffRequestFixture::TearDown();
  }
  UIDiffDialog* Dialog() {
    dialog = new UIDiffDialog(nullptr, ws.get());
    return dialog;
  }
  // A dialog with a noting context attached for the objects.
  NotingContext* Attach(const Objects& objects) {
    // Reuses a dialog the test has made. Once that one is deleted the pointer reads null, so a
    // loop gets a new dialog on each round.
    if (!dialog) Dialog();
    auto* context = new NotingContext(ws.get());
    // The objects must be in place before the hand-over, as setDiffContext fills the two sides
    // from them.
    context->mObjects = objects;
    dialog->setDiffContext(context);
    return context;
  }
  // A depot file whose status is known, on disk when local.
  Ptr<Obj::File> Known(const QString& name, quint32 have, quint32 head, bool local, bool deleted = false,
                       Op::FileDisposition disposition = Op::FileDisp_InDepot,
                       Op::FileOpenAction open = Op::FileAction_None, const QString& moved = QString()) {
    Ptr<Obj::File> f = stash->createFile("//depot/" + name);
    Ptr<Obj::FileState> s(new Obj::FileState);
    s->depotPath = f->path();
    s->localPath = root.filePath(name);
    s->disposition = disposition;
    s->haveRevision = have;
    s->headRevision = head;
    s->openAction = open;
    s->movedPath = moved;
    // Marks the status as fetched, which the base fixture's File() leaves unset.
    s->hasRunFstat = true;
    if (deleted) s->headAction = Op::FileAction_Delete;
    // Being on disk is only a cached local state with a size here; no file is written to the
    // scratch folder.
    if (local) Obj::ObjectCache::Instance()->createLocalState(stash, s->localPath)->size = 3;
    stash->fileManager()->setState(f->key(), s);
    return f;
  }
  // One character per radio in the order of the enum. Besides X, o and '.', a hidden radio gives
  // '-', and one that is checked but disabled gives '!', which no test expects, so a side stuck on
  // a choice it can't offer fails the comparison.
  static QString Radios(UIDiffPathSpec* side) {
    QString out;
    for (int t = 0; t < 4; ++t) {
      QRadioButton* r = side->radio(Type(t));
      // Asks for isHidden and not isVisible, because a dialog that has not been shown has no
      // visible children, whereas isHidden tells which radios were hidden themselves.
      out += r->isHidden() ? '-' : r->isEnabled() ? (r->isChecked() ? 'X' : 'o') : (r->isChecked() ? '!' : '.');
    }
    return out;
  }

  // Does not own the dialog, but turns null when it is deleted; Attach and TearDown rely on that.
  QPointer<UIDiffDialog> dialog;
  // Read when the fixture object is constructed, so before a test body can change it.
  Platform::AppKey appKey = Platform::getAppKey();
};

TEST_F(UIDiffDialogTest, TheLabelTakesItsMnemonicOnTheShortcutWhenItOccurs) {
  Dialog();
  EXPECT_EQ(dialog->pathSpec(0)->findChild<QLabel*>("pathLabel")->text(), "&1st Path:");
  EXPECT_EQ(dialog->pathSpec(1)->findChild<QLabel*>("pathLabel")->text(), "&2nd Path:");
  DiffDialogSpec spec;
  spec.pathLabel = "Path:";
  spec.pathShortcut = "x";
  // The letter x does not occur in "Path:", so the label keeps its text without an ampersand. The
  // side stands alone here, without a dialog around it.
  UIDiffPathSpec side(ws.get(), nullptr, spec, 0);
  EXPECT_EQ(side.findChild<QLabel*>("pathLabel")->text(), "Path:");
}

TEST_F(UIDiffDialogTest, EachSideEnablesTheChoicesThatFitItsPath) {
  // Radios: workspace, latest, have, specify; X selected, o enabled, . off.
  const Ptr<Obj::Object> both = Known("both.c", 4, 7, true);
  // Have revision 0 means nothing was retrieved, so the Have text carries no number, while head 7
  // still shows in the text of the disabled Latest choice.
  const Ptr<Obj::Object> gone = Known("gone.c", 0, 7, false, true);
  const Ptr<Obj::Object> fresh = Known("fresh.c", 0, 0, true, false, Op::FileDisp_NotInDepot);
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    const char* radios;
    const char* have;
    const char* latest;
  } cases[] = {
      {"a depot file on disk", both, "Xooo", "&Have revision (#4 - last revision retrieved from depot)",
       "&Latest revision (#7)"},
      {"deleted at head, not on disk", gone, "...X", "&Have revision (last revision retrieved from depot)",
       "&Latest revision deleted at (#7)"},
      {"on disk, unknown to the depot", fresh, "X...", "&Have revision (last revision retrieved from depot)",
       "&Latest revision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog();
    UIDiffPathSpec* side = dialog->pathSpec(0);
    // The object goes straight to one side with no context attached, so the result is the side's
    // own suggestion and not the dialog's default for a pair of sides.
    side->setObject(c.object);
    EXPECT_EQ(Radios(side), c.radios);
    EXPECT_EQ(side->radio(UIDiffPathSpec::Have)->text(), c.have);
    EXPECT_EQ(side->radio(UIDiffPathSpec::Latest)->text(), c.latest);
    delete dialog.data();
  }
  // A typed path has no object: everything goes, and it may be either kind.
  Dialog();
  UIDiffPathSpec* side = dialog->pathSpec(0);
  QTest::keyClicks(side->pathEdit(), "//depot/x");
  EXPECT_EQ(Radios(side), "Xooo");
  // The workspace choice is still selected, so the query is local and has no limit. With no object
  // to tell a file from a folder, it matches both.
  Ptr<Obj::DiffQuery> query(side->getQuery());
  EXPECT_EQ(Query(query.get()), "//depot/x local files dirs");
}

TEST_F(UIDiffDialogTest, ADroppedRevisionOrChangeNamesItsRevisionInTheOptionStack) {
  Known("a.c", 4, 7, true);
  Dialog();
  UIDiffPathSpec* side = dialog->pathSpec(0);
  side->setObject(stash->createFileRevision("//depot/a.c#5"));
  // The text "//depot/a.c#5" is taken apart: the path field gets the part before the #, and the 5
  // goes to the option stack as a revision limit.
  EXPECT_EQ(side->pathInput(), "//depot/a.c");
  EXPECT_EQ(side->optionsSpecifier()->limit(), Op::FileSpecLimit(Op::RevisionLimit, "5", Op::OperatorNone));
  EXPECT_EQ(side->selectedRadio(), UIDiffPathSpec::Other);
  Ptr<Obj::DiffQuery> query(side->getQuery());
  // A specified revision is read from the depot, so "local" is missing; the object is known to be
  // a file, so "dirs" is missing too.
  EXPECT_EQ(Query(query.get()), "//depot/a.c#5 files");

  UIDiffPathSpec* other = dialog->pathSpec(1);
  other->setObject(stash->formForID(Obj::CHANGE, "12"));
  // An empty suggestion list would yield value 0, which is the workspace choice, so this also
  // fails when nothing is suggested.
  EXPECT_EQ(other->suggestedRadios().value(0), UIDiffPathSpec::Other);
  EXPECT_EQ(other->optionsSpecifier()->limit(), Op::FileSpecLimit(Op::ChangeLimit, "12", Op::OperatorNone));
}

TEST_F(UIDiffDialogTest, TheUsersLastChoiceWinsInTheNextDialogAndAtMostTwoAreKept) {
  const Ptr<Obj::Object> file = Known("a.c", 4, 7, true);
  // Stored before the dialog exists, so that its first side finds a history. The middle word names
  // no choice and has to be dropped when the list is read.
  Prefs::SetValue<QStringList>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/0"),
                               {"latest", "bogus", "other"});
  NotingContext* context = Attach({file});
  UIDiffPathSpec* side = dialog->pathSpec(0);
  EXPECT_EQ(side->radioHistory(), (QList<Type>{UIDiffPathSpec::Latest, UIDiffPathSpec::Other}));
  side->radio(UIDiffPathSpec::Have)->click();
  dialog->diffButton()->click();
  ASSERT_EQ(context->starts.size(), 1);
  // The new choice goes to the front and the list is cut to two: latest and other become have,
  // latest, and other falls out.
  EXPECT_EQ(Prefs::Value<QStringList>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/0"), {}),
            (QStringList{"have", "latest"}));
  // The kind selected in the option stack is stored as well, although this side was started with
  // Have and not with a specified revision.
  EXPECT_EQ(Prefs::Value<QString>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/SpecifyOptions/0"), {}), "revision");
  delete dialog.data();
  Flush();

  Attach({file});
  // Without the history the first side would take Latest for a single file, so Have can only come
  // from the stored choice.
  EXPECT_EQ(dialog->pathSpec(0)->selectedRadio(), UIDiffPathSpec::Have);
  // Side 1 has no history: the file's own suggestion holds.
  EXPECT_EQ(dialog->pathSpec(1)->selectedRadio(), UIDiffPathSpec::Workspace);
}

TEST_F(UIDiffDialogTest, ASpecifiedRevisionNeedsAValueAndOnlyItsFirstRangeIsUsed) {
  QString error;
  // A revision limit without a number is no usable filter. The call returns null and sets the
  // message, which starts with the path as typed, space included.
  Ptr<Obj::DiffQuery> none(UIDiffPathSpec::CreateQuery(nullptr, "//depot/a b.c", stash, UIDiffPathSpec::Other,
                                                       Op::FileSpecLimit(Op::RevisionLimit, "", Op::OperatorNone),
                                                       error));
  EXPECT_FALSE(none);
  EXPECT_EQ(error, "//depot/a b.c\nInvalid filter specifier in the specify revision option.");
  const Op::FileSpecLimit range(Op::ChangeLimit, "3", Op::OperatorGreaterThanEqual, Op::ChangeLimit, "9",
                                Op::OperatorLessThanEqual);
  // The range from change 3 to change 9 shrinks to its first end, and the operator is dropped,
  // leaving plain @3. The @ in the file name is escaped to %40, so it can't be read as the start
  // of a revision.
  Ptr<Obj::DiffQuery> first(UIDiffPathSpec::CreateQuery(stash->createFile("//depot/a@b.c"), "//depot/a@b.c", stash,
                                                        UIDiffPathSpec::Other, range, error));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mPath.qxEscaped(), "//depot/a%40b.c");
  EXPECT_EQ(first->mLimit, Op::FileSpecLimit(Op::ChangeLimit, "3", Op::OperatorNone));
  // No radio, no query, and the last message stays.
  EXPECT_FALSE(UIDiffPathSpec::CreateQuery(nullptr, "//x", stash, Type(-1), range, error));
  EXPECT_TRUE(error.startsWith("//depot/a b.c\n"));
}

TEST_F(UIDiffDialogTest, WithoutAConnectionOnlyTheWorkspaceVersionCanBeChosen) {
  // Set before the dialog is filled. The same file gives Xooo when online; offline even the first
  // side, which would take Latest for a single file, falls back to the workspace version.
  ws->fake()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
  Attach({Known("a.c", 4, 7, true)});
  EXPECT_EQ(Radios(dialog->pathSpec(0)), "X...");
  EXPECT_EQ(Radios(dialog->pathSpec(1)), "X...");
}

TEST_F(UIDiffDialogTest, TheAdministrationModeHidesTheWorkspaceAndHaveChoices) {
  // Must come before the dialog is made, as the application decides which radios are hidden.
  // TearDown puts the old key back.
  Platform::SetApplication(Platform::QXAdminAppKey);
  Attach({Known("a.c", 4, 7, true)});
  EXPECT_EQ(Radios(dialog->pathSpec(0)), "-X-o");
  // The second side would take the workspace version for a single file; with that choice hidden it
  // moves to Specify, while the first side keeps Latest.
  EXPECT_EQ(Radios(dialog->pathSpec(1)), "-o-X");
}

TEST_F(UIDiffDialogTest, TheDialogFillsBothSidesFromTheCommandsObjects) {
  const Ptr<Obj::File> a = Known("a.c", 4, 7, true);
  const Ptr<Obj::File> b = Known("b.c", 4, 7, true);
  // One object fills both sides here: its own path goes to the first and the path it was moved
  // from to the second.
  const Ptr<Obj::File> moved =
      Known("m.c", 4, 7, true, false, Op::FileDisp_InDepot, Op::FileAction_MoveAdd, "//depot/old/m.c");
  // The old path needs a known state of its own, so that its side can offer the workspace version.
  Known("old/m.c", 4, 7, true);
  const Ptr<Obj::Object> change = stash->formForID(Obj::CHANGE, "12");
  const Ptr<Obj::Object> label(new Obj::Label(stash, "rel1"));
  const struct {
    const char* what;
    Objects objects;
    const char* side0;
    const char* side1;
    bool diffEnabled;
  } cases[] = {
      {"one file", {a}, "//depot/a.c Latest", "//depot/a.c Workspace", true},
      // Two files now, so both sides take the workspace version.
      {"one file open for move", {moved}, "//depot/m.c Workspace", "//depot/old/m.c Workspace", true},
      {"a change and its file", {change, a}, "//depot/a.c Other @12", "//depot/a.c Workspace", true},
      {"a label", {label}, "// Other @rel1", "// Other @rel1", true},
      {"a change alone", {change}, " Other @12", " Workspace", false},
      {"two different files", {a, b}, "//depot/a.c Workspace", "//depot/b.c Workspace", true},
  };
  // Indexed by the radio's enum value, so the order has to follow UIDiffPathSpec::Type.
  const char* names[] = {"Workspace", "Latest", "Have", "Other"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Attach(c.objects);
    QStringList sides;
    for (int i = 0; i < 2; ++i) {
      UIDiffPathSpec* side = dialog->pathSpec(i);
      const int radio = side->selectedRadio();
      QString text = side->pathInput() + ' ' + (radio >= 0 && radio < 4 ? names[radio] : "none");
      // The limit is written only for a specified revision, where it takes effect; a change alone
      // gives " Other @12" with an empty path in front.
      if (radio == UIDiffPathSpec::Other) text += ' ' + side->optionsSpecifier()->limit().toString();
      sides << text;
    }
    EXPECT_EQ(sides, (QStringList{c.side0, c.side1}));
    EXPECT_EQ(dialog->diffButton()->isEnabled(), c.diffEnabled);
    delete dialog.data();
    Flush();
  }
}

TEST_F(UIDiffDialogTest, TheDiffButtonNeedsBothPathsAndAContext) {
  Dialog();
  // No context: typing both paths leaves it off and a click starts nothing.
  QTest::keyClicks(dialog->pathSpec(0)->pathEdit(), "//depot/x");
  QTest::keyClicks(dialog->pathSpec(1)->pathEdit(), "//depot/x");
  EXPECT_FALSE(dialog->diffButton()->isEnabled());
  // Called directly, since a disabled button ignores clicks: diff() itself has to cope with having
  // no context.
  dialog->diff();
  delete dialog.data();

  NotingContext* context = Attach({});
  // The dialog must be on screen for the Return key below, as QDialog presses its default button
  // only when that button is visible.
  dialog->show();
  EXPECT_FALSE(dialog->diffButton()->isEnabled());
  QTest::keyClicks(dialog->pathSpec(0)->pathEdit(), "//depot/x");
  EXPECT_FALSE(dialog->diffButton()->isEnabled());
  QTest::keyClicks(dialog->pathSpec(1)->pathEdit(), "//depot/x");
  EXPECT_TRUE(dialog->diffButton()->isEnabled());
  // Two identical typed paths: the latest revision against the workspace
  // (typing alone leaves the defaults; a side's object rule asks for them).
  dialog->updateDefaults();
  EXPECT_TRUE(dialog->diffButton()->isEnabled());
  EXPECT_EQ(dialog->pathSpec(0)->selectedRadio(), UIDiffPathSpec::Latest);
  EXPECT_EQ(dialog->pathSpec(1)->selectedRadio(), UIDiffPathSpec::Workspace);
  // Three objects are more than two sides: the dialog keeps its context.
  auto* three = new NotingContext(ws.get());
  three->mObjects = {File("a.c", 1, 1), File("b.c", 1, 1), File("c.c", 1, 1)};
  dialog->setDiffContext(three);
  EXPECT_EQ(dialog->diffContext(), context);
  EXPECT_EQ(dialog->pathSpec(0)->pathInput(), "//depot/x");
  // The dialog refused this context and kept the earlier one, so the test has to delete it.
  delete three;

  // Return presses the default button; Space starts with the keyboard flag.
  QTest::keyClick(dialog->pathSpec(1)->pathEdit(), Qt::Key_Return);
  QTest::keyClick(dialog, Qt::Key_Space);
  // Two starts from one dialog: Return goes through the button and passes false, Space passes
  // true.
  EXPECT_EQ(context->starts, (QList<bool>{false, true}));
  QStringList queries;
  for (const Ptr<Obj::Object>& o : context->started) queries << Query(o);
  // These are the queries of the second start. Latest became the limit #head, and the workspace
  // side is local without a limit.
  EXPECT_EQ(queries, (QStringList{"//depot/x#head files dirs", "//depot/x local files dirs"}));
}

TEST_F(UIDiffDialogTest, AFailingSecondSideStopsTheDiffWithAWarning) {
  NotingContext* context = Attach({});
  QTest::keyClicks(dialog->pathSpec(0)->pathEdit(), "//depot/<b>x");
  QTest::keyClicks(dialog->pathSpec(1)->pathEdit(), "//depot/y");
  // Specify is chosen with no revision entered, so making the second side's query fails.
  dialog->pathSpec(1)->radio(UIDiffPathSpec::Other)->click();
  dialog->diffButton()->click();
  EXPECT_TRUE(context->starts.isEmpty());
  // The fixture adds "|not plain" to a warning whose text could be read as markup, so this
  // comparison also proves that the path is shown as plain text.
  EXPECT_EQ(boxes, QStringList{"warning|QXSandboxConfig Diff Error|//depot/y\nInvalid filter specifier in the specify "
                               "revision option."});
  // Side 0 was already taken: its choice is kept, side 1's is not.
  EXPECT_EQ(Prefs::Value<QStringList>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/0"), {}),
            QStringList{"workspace"});
  EXPECT_TRUE(Prefs::Value<QStringList>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/1"), {}).isEmpty());
}

TEST_F(UIDiffDialogTest, OnScreenTheEmptyDialogShowsBothPathsAndNoDiff) {
  Attach({});
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_FALSE(GuiTest::SaveGrab(dialog, "empty").isEmpty());
  const QImage shot = dialog->grab().toImage();
  // The darkest grey inside a child's rectangle of the grab.
  auto darkest = [&](QWidget* w) {
    const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
    // Starts at white, so a child with nothing dark drawn in it keeps a high value and fails the
    // limit of 100 below.
    int dark = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) dark = qMin(dark, qGray(shot.pixel(x, y)));
    return dark;
  };
  QStringList labels;
  for (int i = 0; i < 2; ++i) {
    auto* label = dialog->pathSpec(i)->findChild<QLabel*>("pathLabel");
    ASSERT_TRUE(label->isVisible());
    labels << label->text().remove('&');
    EXPECT_LT(darkest(label), 100) << "no text drawn for " << labels.last().toStdString();
    EXPECT_TRUE(dialog->pathSpec(i)->pathInput().isEmpty());
  }
  EXPECT_EQ(labels, (QStringList{"1st Path:", "2nd Path:"}));
  QPushButton* diff = dialog->diffButton();
  // The first button is only a starting value that keeps the pointer from being null; the loop
  // then picks the one labelled Cancel.
  auto* cancel = dialog->findChildren<QPushButton*>().value(0);
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "Cancel") cancel = b;
  ASSERT_TRUE(diff->isVisible());
  EXPECT_EQ(diff->text(), "&Diff");
  EXPECT_FALSE(diff->isEnabled());
  // A disabled button's text is drawn lighter than an enabled one's.
  EXPECT_GT(darkest(diff), darkest(cancel) + 20);
}

}  // namespace
