// The revision pane: its fields, a non-revision clearing it, the change as
// a link or, for a remote depot's revision, as plain text, descriptions cut
// at 250 characters completed from the change (and never left showing the
// previous revision's text, nor overwritten by a change that answers after
// another revision was selected), a spec depot's revision fetched before it
// is shown, the link opening the change, the Mac margins, and the applet
// getting a null object when the pane clears.

#include "desktop/gui/panes/revdetailspane.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTextEdit>

#include "desktop/core/util/dateutil.h"
#include "desktop/obj/filespec.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using PanesTest::Factory;
using PanesTest::PaneTest;

// Fills the revision pane from hand-made filelog records and scripted describe answers, then
// compares the texts of its named child widgets. revision() and plain() build an object in the
// stash, show() hands it to the pane, and field(), desc() and link() read the widgets back. The
// pane member is null until a test sets it, so a test adds the pane before it shows or reads
// anything. Where the pane has to fetch, the answer is scripted in the fake context beforehand and
// arrives later.
class RevDetailsPaneTest : public PaneTest {
 protected:
  // A revision as a filelog record describes it.
  Ptr<Obj::FileRevision> revision(const QString& path, std::initializer_list<std::pair<const char*, QString>> tags) {
    Ptr<Obj::FileRevision> r = stash->createFileRevision(path);
    Op::TagDict record;
    for (const auto& t : tags) record.insert(QLatin1String(t.first), t.second);
    r->update(record, -1);
    return r;
  }
  // The record says revision 3 of change 12 whatever path is passed, so callers give a path ending
  // in "#3" to keep the two in step.
  Ptr<Obj::FileRevision> plain(const QString& path = "//depot/a.c#3", const QString& desc = "fix the loop") {
    return revision(path, {{"rev", "3"}, {"change", "12"}, {"action", "edit"}, {"time", "1700000000"},
                           {"user", "alice"}, {"client", "ws"}, {"desc", desc}, {"type", "text"},
                           {"fileSize", "2048"}, {"digest", "ABC"}});
  }
  // The name must belong to a line edit in the pane: the result of the search is used without a
  // check.
  QString field(const char* name) const { return pane->findChild<QLineEdit*>(name)->text(); }
  QString desc() const { return pane->findChild<QTextEdit*>("mDesc")->toPlainText(); }
  QStackedWidget* stack() const { return pane->findChild<QStackedWidget*>(); }
  // Searched from the stack, since a search from the whole pane could return the caption of the
  // same name.
  QLabel* link() const { return stack()->findChild<QLabel*>("changeLabel"); }
  void show(const Ptr<Obj::FileRevision>& r) { pane->handleObjectChanged(r.get()); }

  RevDetailsPane* pane = nullptr;
};

TEST_F(RevDetailsPaneTest, ShowsTheRevisionAndClearsForAFile) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = plain();
  show(r);
  EXPECT_EQ(field("rev"), "//depot/a.c#3");
  // The expected text comes from the same formatter the application uses, so the check holds in
  // whatever time zone the test runs.
  EXPECT_EQ(field("date"), DateUtility::FormatDate(r->date()));
  EXPECT_FALSE(field("date").isEmpty());
  EXPECT_EQ(field("submittedBy"), "alice");
  EXPECT_EQ(field("filetype"), "text");
  EXPECT_EQ(field("workspace"), "ws");
  EXPECT_EQ(field("size"), Obj::File::FileSize(2048));
  EXPECT_EQ(field("action"), "edit");
  EXPECT_EQ(desc(), "fix the loop");
  EXPECT_EQ(link()->text(), "<a href=\"12\">12</a>");
  EXPECT_EQ(stack()->currentWidget(), link());
  EXPECT_EQ(link()->textInteractionFlags(),
            Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The caption beside the stack has the link's name too.
  EXPECT_EQ(pane->findChildren<QLabel*>("changeLabel").size(), 2);

  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  // "change" is the line edit that shares the stack with the link. It must be empty too, or a
  // remote revision's text could stay behind.
  for (const char* name : {"rev", "date", "submittedBy", "filetype", "workspace", "size", "action", "change"})
    EXPECT_EQ(field(name), "") << name;
  EXPECT_EQ(link()->text(), "");
  EXPECT_EQ(desc(), "");
}

TEST_F(RevDetailsPaneTest, ARemoteDepotsRevisionShowsItsChangeAsPlainText) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = revision("//remote/a.c#1", {{"rev", "1"}, {"change", "12"}, {"user", "remote"}});
  show(r);
  // The stack has two widgets for the change, and this case uses the line edit: it shows "12
  // (remote)" and becomes the current one, while the link stays empty.
  EXPECT_EQ(field("change"), "12 (remote)");
  EXPECT_EQ(stack()->currentWidget(), pane->findChild<QLineEdit*>("change"));
  EXPECT_EQ(link()->text(), "");
}

TEST_F(RevDetailsPaneTest, AnEmptySizeShowsADash) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  // The record has no fileSize tag. The pane must tell an unknown size from a size of zero.
  Ptr<Obj::FileRevision> r = revision("//depot/a.c#2", {{"rev", "2"}, {"change", "5"}, {"user", "bob"}});
  show(r);
  EXPECT_EQ(field("size"), "-");
}

TEST_F(RevDetailsPaneTest, DescriptionsCutAt250AreCompletedFromTheChange) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  // 263 characters, of which the first 250 are what a cut description would show.
  const QString full = QString(250, 'x') + " and the rest";
  {
    SCOPED_TRACE("249 characters are kept");
    // The change's text differs from the revision's, x against y, so an unwanted completion at 249
    // characters would be seen.
    Ptr<Obj::Change> c = change("12", {{"Description", full}});
    c->markValid(true);
    Ptr<Obj::FileRevision> r = plain("//depot/a.c#3", QString(249, 'y'));
    show(r);
    EXPECT_EQ(desc(), QString(249, 'y'));
  }
  {
    SCOPED_TRACE("the change has its lists: at once");
    Ptr<Obj::Change> c = change("12", {{"Description", full}});
    c->markValid(true);
    // With the lists already there the pane can take the text from the change at once; the check
    // on "describe" below confirms that nothing was sent.
    ASSERT_TRUE(c->fetchedLists());
    Ptr<Obj::FileRevision> r = plain("//depot/b.c#3", QString(250, 'x'));
    show(r);
    EXPECT_EQ(desc(), full);
    EXPECT_TRUE(store->commands("describe").isEmpty());
  }
  {
    SCOPED_TRACE("the change is fetched: after its update");
    const QString other = QString(250, 'z') + " in full";
    Op::TagDict row = Obj::Testing::FormStore::Row({{"Change", "13"}, {"Description", other}});
    // Scripted before the revision is shown, because showing it is what sends the command.
    store->context.script("describe -s 13", {{row}, {}});
    Ptr<Obj::Change> c = change("13");
    // The precondition of this case: a change that already had its lists would be read without a
    // fetch.
    ASSERT_FALSE(c->fetchedLists());
    Ptr<Obj::FileRevision> r = revision("//depot/c.c#1", {{"rev", "1"}, {"change", "13"}, {"user", "alice"},
                                                          {"desc", QString(250, 'z')}});
    show(r);
    EXPECT_EQ(desc(), QString(250, 'z')) << "this revision's own text meanwhile, not the one shown before";
    EXPECT_FALSE(store->commands("describe -s 13").isEmpty());
    // 250 characters were shown at first; once the answer has updated the change, the pane
    // replaces them with the full text.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return desc() == other; }));
  }
}

TEST_F(RevDetailsPaneTest, AChangeAnsweringAfterAnotherRevisionWasSelectedIsIgnored) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Op::TagDict row = Obj::Testing::FormStore::Row({{"Change", "13"}, {"Description", QString(260, 'z')}});
  store->context.script("describe -s 13", {{row}, {}});
  // Kept in a variable so that the test can watch the change itself, as the pane is expected to
  // show no sign of the answer.
  Ptr<Obj::Change> c = change("13");
  Ptr<Obj::FileRevision> cut = revision("//depot/c.c#1", {{"rev", "1"}, {"change", "13"}, {"user", "alice"},
                                                          {"desc", QString(250, 'z')}});
  // Reaches the limit of 250, so it starts the describe whose answer is delivered after the next
  // revision is on show.
  show(cut);
  Ptr<Obj::FileRevision> next = plain("//depot/d.c#3", "the next one");
  show(next);
  ASSERT_TRUE(store->context.deliver());
  // The order matters: the description is compared once the change has surely been updated. Read
  // earlier, it would be right even if the pane did react to the late answer.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return c->fetchedLists(); }));
  EXPECT_EQ(desc(), "the next one");
}

TEST_F(RevDetailsPaneTest, ASpecDepotRevisionWithoutDigestIsFetchedFirst) {
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  // Change 0: a spec depot's revision; the user alone is not enough.
  Ptr<Obj::FileRevision> r = stash->createFileRevision("//spec/client/ws.p4s#2");
  QString user = "alice", client = "ws", text = "spec", shortText = "spec";
  r->setBasicInfo(0, "1700000000", user, client, text, shortText);
  ASSERT_EQ(r->depotType(), Obj::DEPOT_TYPE_SPEC);
  ASSERT_FALSE(RevDetailsPane::isValidEnough(r));
  show(r);
  // Showing the revision started a fetch by itself, as it was not valid enough to fill the fields.
  EXPECT_TRUE(r->isUpdating());
  EXPECT_EQ(field("submittedBy"), "") << "not shown before the fetch";
  // These two calls stand in for the answer. The digest goes in first, so the revision is complete
  // by the time it is marked valid and the pane looks at it again.
  r->setSizeAndDigest(10, "D1");
  r->markValid(true);
  EXPECT_EQ(field("submittedBy"), "alice");
  EXPECT_EQ(field("rev"), "//spec/client/ws.p4s#2");

  // A null revision is answered with false, so callers need not test for it first.
  EXPECT_FALSE(RevDetailsPane::isValidEnough(Ptr<Obj::FileRevision>()));
  // A change number without a user is not enough either.
  Ptr<Obj::FileRevision> noUser = revision("//depot/e.c#1", {{"rev", "1"}, {"change", "4"}});
  EXPECT_FALSE(RevDetailsPane::isValidEnough(noUser));
}

TEST_F(RevDetailsPaneTest, TheLinkOpensTheChange) {
  // Declared before the map, whose handler writes into it, so it is destroyed after the map.
  QStringList runs;
  Gui::CommandHandlerMap map;
  map.registerHandler(CMD_OPEN_SPEC, new PanesTest::RecordingHandler(&runs));
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  Ptr<Obj::FileRevision> r = plain();
  show(r);
  // Raised by hand with the link's href, which is the bare change number, in place of a click.
  emit link()->linkActivated("12");
  EXPECT_EQ(runs, QStringList{"openSpec 12 0"});
}

TEST_F(RevDetailsPaneTest, GridMarginsOnTheMac) {
  {
    // The platform is switched only while the pane is constructed. The checks below run after it
    // is restored, so they show that the layout is settled at construction.
    QxTest::ScopedPlatformID mac(1);
    pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  }
  QWidget* content = pane->findChild<QLineEdit*>("rev")->parentWidget();
  EXPECT_EQ(content->layout()->contentsMargins(), QMargins(8, 0, 8, 8));
  // The margins belong to the inner widget's grid; the pane's own layout adds none.
  EXPECT_EQ(pane->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(pane->findChild<QLabel*>("descriptionLabel")->alignment(), Qt::AlignRight | Qt::AlignTop);
  // Made outside the scope, it shows that the Mac layout does not carry over to later panes.
  auto* other = add<RevDetailsPane>(Obj::FILE_REVISION);
  QWidget* otherContent = other->findChild<QLineEdit*>("rev")->parentWidget();
  EXPECT_NE(otherContent->layout()->contentsMargins(), QMargins(8, 0, 8, 8));
  EXPECT_EQ(other->findChild<QLabel*>("descriptionLabel")->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

TEST_F(RevDetailsPaneTest, WithAnAppletClearingHandsItANullObject) {
  // The factory and the settings entry are both in place before add(), since the applet is
  // expected to exist as soon as the pane does.
  Factory factory;
  settings.entries.insert("qxv_detailspane_revision", {"rev.html"});
  settings.loadedFlag = true;
  pane = add<RevDetailsPane>(Obj::FILE_REVISION);
  ASSERT_EQ(factory.objectApplets.size(), 1);
  PanesTest::ObjectApplet* applet = factory.objectApplets.first();
  applet->objects.clear();  // what the first show handed over
  Ptr<Obj::FileRevision> r = plain();
  show(r);
  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  // A file is no revision, so the pane reports a null object rather than leaving the applet with
  // the revision shown before.
  EXPECT_EQ(applet->objects, (QStringList{"a.c/0", "null/1"}));
  EXPECT_EQ(field("rev"), "") << "the hidden fields were never filled";
  EXPECT_FALSE(pane->findChild<QLineEdit*>("rev")->isVisible());
}

}  // namespace
