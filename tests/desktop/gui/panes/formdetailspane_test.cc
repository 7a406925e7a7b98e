// The form pane (a pending change's type caption renamed, the edit button
// in its holder, the form widget over the pane's object, a form applet in
// its place) and the submitted-change pane: its fields, the access-type
// row from server version 30 on, the change type texts, a same-description
// update keeping the scroll position, a non-change clearing it, following
// the change's updates, the link, and the Mac margins.

#include "desktop/gui/panes/formdetailspane.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/core/util/dateutil.h"
#include "desktop/gui/expandabletextedit.h"
#include "desktop/gui/formwidget.h"
#include "desktop/obj/client.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::Factory;
using PanesTest::PaneTest;

// Puts a detail pane in a tab, hands it objects through handleObjectChanged and reads its child
// widgets back by object name. The form tests need the spec in the stash before the pane is built,
// or they build it without one when an applet is to take over. The submitted-change tests set
// values on a change and then call markValid, the step that makes the pane read them again.
// Settings, server version and platform are set before the pane is created, except where a late
// load is the point of the test.
class FormDetailsPaneTest : public PaneTest {
 protected:
  // The spec of the type, read before the pane lays out its form.
  void spec(Obj::ObjectType type, const char* word, const QStringList& fields) {
    store->context.script(QStringLiteral("spec -o %1").arg(word), FormStore::Spec(fields));
    // The first call's result is dropped: the scripted answer only comes in with deliver, and the
    // second call must then find the description. A failed ASSERT in here leaves the helper, not
    // the test that called it.
    stash->formDesc(type);
    ASSERT_TRUE(store->context.deliver());
    ASSERT_FALSE(stash->formDesc(type).isNull());
  }
};

// Both specs have a Type field, so the client case shows that the renaming goes by the object type
// and not by the field's name.
TEST_F(FormDetailsPaneTest, APendingChangesTypeCaptionNamesTheAccessType) {
  const struct {
    Obj::ObjectType type;
    const char* word;
    QStringList fields;
    bool renamed;
  } cases[] = {
      {Obj::PENDING_CHANGE, "change", {"Change 201 word", "Type 211 line", "Description 206 text"}, true},
      {Obj::CLIENT, "client", {"Client 301 word", "Type 320 line", "Root 307 line"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    spec(c.type, c.word, c.fields);
    auto* pane = add<FormDetailsPane>(c.type);
    auto* label = pane->findChild<QLabel*>("TypeLabel");
    ASSERT_TRUE(label);
    // Comparing the two booleans covers both ways to fail: a pending change left with its old
    // caption, and a client wrongly given the new one.
    EXPECT_EQ(label->text() == "Access type:", c.renamed) << label->text().toStdString();
  }
}

TEST_F(FormDetailsPaneTest, TheEditButtonSitsInItsHolderUnderTheForm) {
  spec(Obj::CLIENT, "client", {"Client 301 word", "Root 307 line"});
  auto* pane = add<FormDetailsPane>(Obj::CLIENT);
  QPushButton* edit = pane->findChild<QPushButton*>("edit");
  ASSERT_TRUE(edit);
  // The member and the child found by name must be one and the same button, since the rest of the
  // test uses them interchangeably.
  EXPECT_EQ(edit, pane->mEditButton);
  EXPECT_EQ(edit->text(), "Edit");
  EXPECT_EQ(edit->parentWidget(), pane->findChild<QWidget*>("editButtonHolder"));
  EXPECT_EQ(pane->mEditButtonHolder, edit->parentWidget());
  pane->enableEditButton(false);
  EXPECT_FALSE(edit->isEnabled());
  pane->enableEditButton(true);
  EXPECT_TRUE(edit->isEnabled());

  auto* box = qobject_cast<QVBoxLayout*>(pane->layout());
  ASSERT_TRUE(box);
  auto* form = pane->findChild<Gui::FormWidget*>("form");
  ASSERT_TRUE(form);
  EXPECT_EQ(box->indexOf(form), 0);
  EXPECT_EQ(box->indexOf(pane->mEditButtonHolder), 1);
  // An alpha of 0 makes the form's window colour fully transparent, so the pane's own background
  // shows behind the fields.
  EXPECT_EQ(form->palette().color(QPalette::Active, QPalette::Window).alpha(), 0);

  Ptr<Obj::Form> ws(new Obj::Client(stash, "ws1"));
  ws->setValue("Client", "ws1");
  ws->setValue("Root", "/home/ws1");
  ws->markValid(true);
  pane->handleObjectChanged(ws.get());
  EXPECT_EQ(form->getForm().get(), ws.get());
  EXPECT_EQ(form->getData("Root"), QStringList{"/home/ws1"});
  // A depot file is an object but not a form. The pane must let go of the client it showed, so the
  // form widget ends with a null form rather than the old one.
  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  EXPECT_FALSE(form->getForm()) << "not a form";
}

TEST_F(FormDetailsPaneTest, AFormAppletTakesTheFormsPlace) {
  Factory factory;
  settings.entries.insert("qxv_detailspane_workspace", {"ws.html"});
  // With the settings already marked as loaded, the pane makes its applet while it is being built;
  // nothing has to be finished later.
  settings.loadedFlag = true;
  auto* pane = add<FormDetailsPane>(Obj::CLIENT);
  ASSERT_EQ(factory.formApplets.size(), 1);
  PanesTest::FormApplet* applet = factory.formApplets.first();
  EXPECT_EQ(applet->entryPoint, "ws.html");
  EXPECT_EQ(applet->initType, Obj::CLIENT);
  EXPECT_EQ(applet->stash, stash);
  auto* box = qobject_cast<QVBoxLayout*>(pane->layout());
  EXPECT_EQ(box->indexOf(applet), 0) << "above the form and the button";
  EXPECT_FALSE(pane->findChild<Gui::FormWidget*>("form")->isVisible());
  Ptr<Obj::Form> ws(new Obj::Client(stash, "ws1"));
  pane->handleObjectChanged(ws.get());
  // The applet is told of the pane's state once before any object is set, which gives the null
  // entry, and a second time for ws1. The whole list is compared, so an extra call fails too.
  EXPECT_EQ(applet->forms, (QStringList{"null/1", "ws1/1"})) << "the first show had no object";
}

class SubmittedDetailsPaneTest : public PaneTest {
 protected:
  QLineEdit* field(const char* name) const { return pane->findChild<QLineEdit*>(name); }
  QLabel* link() const { return pane->findChild<QLabel*>("change"); }
  Gui::ExpandableTextEdit* desc() const { return pane->findChild<Gui::ExpandableTextEdit*>("desc"); }
  // The grid is not the pane's own layout, so it is reached through the parent of the date field.
  // This holds only while that field sits directly in the widget that owns the grid.
  QGridLayout* grid() const { return qobject_cast<QGridLayout*>(field("date")->parentWidget()->layout()); }
  Ptr<Obj::Change> submitted(const QString& number, const QString& type = QString()) {
    Ptr<Obj::Change> c = change(number, {{"Client", "ws"}, {"User", "alice"}, {"Date", "1700000000"},
                                         {"Description", "first"}});
    // Type is set only when one is given, so a change without the field can be told from one whose
    // Type is empty. TheChangeTypeTexts depends on this: the first shows nothing, the second shows
    // public.
    if (!type.isEmpty()) c->setValue("Type", type);
    c->markValid(true);
    return c;
  }
  // Each test must set this before it calls field, link, desc or grid, which all go through the
  // pointer unchecked.
  SubmittedDetailsPane* pane = nullptr;
};

TEST_F(SubmittedDetailsPaneTest, ShowsTheChangeAndFollowsItsUpdates) {
  pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  EXPECT_FALSE(pane->mEditButton);
  EXPECT_FALSE(pane->findChild<Gui::FormWidget*>());
  EXPECT_STRNE(pane->metaObject()->className(), "FormDetailsPane");
  Ptr<Obj::Change> c = submitted("12", "public");
  pane->handleObjectChanged(c.get());
  EXPECT_EQ(link()->text(), "<a href=\"12\">12</a>");
  EXPECT_EQ(field("workspace")->text(), "ws");
  // The expected text comes from the same formatter, so the check does not depend on the time zone
  // or date format of the machine.
  EXPECT_EQ(field("date")->text(), DateUtility::FormatDate(QString("1700000000")));
  EXPECT_EQ(field("submittedBy")->text(), "alice");
  EXPECT_EQ(field("accessType")->text(), "public");
  EXPECT_EQ(desc()->toPlainText(), "first");

  // The pane is not handed the change again here. The new text can only arrive through the pane's
  // own link to the object, set off by markValid.
  c->setValue("Description", "first, reworded");
  c->markValid(true);
  EXPECT_EQ(desc()->toPlainText(), "first, reworded") << "the change's update reached the pane";

  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  EXPECT_EQ(link()->text(), "");
  for (const char* name : {"workspace", "date", "submittedBy", "accessType"}) EXPECT_EQ(field(name)->text(), "") << name;
  EXPECT_EQ(desc()->toPlainText(), "");
  // The change is still alive and still sends updates after the pane moved on to the file; if the
  // pane stayed connected, this text would fill the cleared field.
  c->setValue("Description", "later");
  c->markValid(true);
  EXPECT_EQ(desc()->toPlainText(), "") << "the old change is no longer followed";
}

TEST_F(SubmittedDetailsPaneTest, TheAccessTypeRowNeedsServerVersion30) {
  // 29 and 30 are the two sides of the limit. The version is set before each pane is built, as the
  // row is placed in the grid or left out of it.
  for (int version : {29, 30}) {
    SCOPED_TRACE(version);
    setServerVersion(version);
    pane = add<SubmittedDetailsPane>(Obj::CHANGE);
    QLineEdit* accessType = field("accessType");
    QLabel* caption = pane->findChild<QLabel*>("changeTypeLabel");
    ASSERT_TRUE(accessType && caption);
    // indexOf gives -1 for a widget that is not in the layout. Below version 30 the field and its
    // caption still exist, as the ASSERT above requires, but they stand outside the grid and stay
    // hidden.
    EXPECT_EQ(grid()->indexOf(accessType) >= 0, version >= 30);
    EXPECT_EQ(grid()->indexOf(caption) >= 0, version >= 30);
    EXPECT_EQ(accessType->isVisible(), version >= 30);
    EXPECT_EQ(caption->text(), "Access type:");
    int row, column, rows, columns;
    grid()->getItemPosition(grid()->indexOf(desc()), &row, &column, &rows, &columns);
    // The description sits directly after the access-type row, so it moves from row 2 to row 3
    // when that row is there.
    EXPECT_EQ(row, version >= 30 ? 3 : 2);
  }
}

TEST_F(SubmittedDetailsPaneTest, TheChangeTypeTexts) {
  pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  const struct {
    const char* type;
    // The order matters: the empty type follows public, and restricted comes back at the end, so
    // the text is seen to change in both directions and not to stick.
    const char* shown;
  } cases[] = {{"restricted", "restricted"}, {"public", "public"}, {"", "public"}, {"restricted", "restricted"}};
  Ptr<Obj::Change> c = submitted("12");
  pane->handleObjectChanged(c.get());
  EXPECT_EQ(field("accessType")->text(), "") << "no type given";
  for (const auto& t : cases) {
    c->setValue("Type", QString(t.type));
    c->markValid(true);
    EXPECT_EQ(field("accessType")->text(), t.shown) << "after " << t.type;
  }
}

TEST_F(SubmittedDetailsPaneTest, AnUpdateWithTheSameDescriptionKeepsTheScrollPosition) {
  pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  tabs->resize(400, 200);
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QString("line %1").arg(i);
  Ptr<Obj::Change> c = submitted("12");
  c->setValue("Description", lines.join('\n'));
  c->markValid(true);
  pane->handleObjectChanged(c.get());
  // The scroll range is known only after the text has been laid out. Setting the value earlier
  // would clamp it to the maximum of that moment, and the 10 below would be lost.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return desc()->verticalScrollBar()->maximum() > 10; }));
  desc()->verticalScrollBar()->setValue(10);
  // Only the user changes. The new name proves that the update reached the pane, so the unmoved
  // scroll bar is not just the result of nothing having happened.
  c->setValue("User", "bob");
  c->markValid(true);
  EXPECT_EQ(field("submittedBy")->text(), "bob");
  EXPECT_EQ(desc()->verticalScrollBar()->value(), 10);
  c->setValue("Description", lines.mid(1).join('\n'));
  c->markValid(true);
  EXPECT_EQ(desc()->verticalScrollBar()->value(), 0) << "a new description starts at the top";
}

TEST_F(SubmittedDetailsPaneTest, TheLinkOpensTheChange) {
  // Declared before the map and the handler that keeps its address, so it outlives both.
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_OPEN_SPEC, new PanesTest::RecordingHandler(&runs));
  pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("12");
  pane->handleObjectChanged(c.get());
  emit link()->linkActivated("12");
  // The link text is not a change number, yet the command still runs, with a null object in place
  // of a change.
  emit link()->linkActivated("x");
  EXPECT_EQ(runs, (QStringList{"openSpec 12 0", "openSpec null 0"}));
}

TEST_F(SubmittedDetailsPaneTest, GridMarginsOnTheMac) {
  {
    // The platform is switched only while the pane is built. The margins are read after the scope
    // has ended, so they must have been fixed during construction.
    QxTest::ScopedPlatformID mac(1);
    pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  }
  EXPECT_EQ(grid()->contentsMargins(), QMargins(8, 0, 8, 8));
  EXPECT_EQ(pane->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(grid()->columnStretch(1), 100);
  EXPECT_EQ(grid()->columnStretch(3), 100);
}

TEST_F(SubmittedDetailsPaneTest, AnAppletGetsTheChangeInsteadOfTheFields) {
  Factory factory;
  settings.entries.insert("qxv_detailspane_submitted_changelist", {"change.html"});
  pane = add<SubmittedDetailsPane>(Obj::CHANGE);
  Ptr<Obj::Change> c = submitted("12");
  // Unlike the client applet test, the settings are not yet loaded here, so the pane starts with
  // its plain fields and must swap them for the applet afterwards.
  pane->handleObjectChanged(c.get());
  EXPECT_EQ(field("workspace")->text(), "ws") << "fields until the file loads";
  settings.finishLoading();
  ASSERT_EQ(factory.formApplets.size(), 1);
  PanesTest::FormApplet* applet = factory.formApplets.first();
  EXPECT_EQ(applet->initType, Obj::CHANGE);
  EXPECT_FALSE(field("workspace")->isVisible());
  // The applet gets the current change as soon as it is made, without another handleObjectChanged;
  // otherwise it would stay empty until the next selection.
  EXPECT_EQ(applet->forms, QStringList{"12/0"});
  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  // A file is not a change, so the applet is given null. One call adds two null entries, and the
  // exact list pins that number.
  EXPECT_EQ(applet->forms, (QStringList{"12/0", "null/0", "null/0"}));
}

}  // namespace
