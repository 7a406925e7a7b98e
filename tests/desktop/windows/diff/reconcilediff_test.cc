// The Reconcile Offline Work dialog on row trees built here, over a fake
// connection of a chosen server level: the summaries of its filter, its
// filter bar, which rows land in which list, the dialog that ends when
// there is nothing to do, and the open commands a reconcile runs.

#include "desktop/windows/diff/reconcilediff.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/core/util/queryexpression.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/queryfilters.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/filtercontainereditor.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uisplitter.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/reconcilemodel.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

// The rich text summary of a dialog without any filter, with the tag that greys it.
const QString kNoneApplied = QStringLiteral("<font color=\"gray\">none applied</font>");

QueryExpression Text(const QString& s) { return QueryExpression(QueryExpression::TypeConstantValue, s, true); }

Query Name(Query::ComparisonType comparison, const QString& value) {
  return Query::ComparisonQuery(QStringLiteral("name"), comparison, Text(value));
}

// The parts are appended one by one to an empty compound, so an empty list gives a compound
// without conditions.
Query Compound(Query::CompoundType type, const QList<Query>& subs) {
  Query q = Query::CompoundQuery(type, {});
  for (const Query& s : subs) q << s;
  return q;
}

// Every word of a condition in the normal colour.
class AllWordsShown : public CommonQueryEditorDelegate {
 public:
  // No workspace is needed, as the words come from the query alone.
  AllWordsShown() : CommonQueryEditorDelegate(nullptr) {}
  // Returns three words, such as name, is, x, and marks all of them as value words. The summary
  // greys the others, so with this delegate no condition should carry a font tag.
  QStringList getSummaryTextForQuery(const Query& query, QSet<int>*, QSet<int>* valueWords,
                                     const QHash<QString, QVariant>&) const override {
    const QStringList words = {query.propertyName(), QStringLiteral("is"), query.rightExpression().value().toString()};
    // The caller may pass null when the colours are of no interest.
    if (valueWords) *valueWords = {0, 1, 2};
    return words;
  }
};

// Notes the objects and the data of the commands it is handed.
class ForceNotingHandler : public Gui::CommandHandler {
 public:
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant& data) override {
    QStringList names;
    for (const Ptr<Obj::Object>& o : command.getObjects()) names << (o ? o->name() : QStringLiteral("-"));
    // Written as command, colon and names joined by commas, for example "reconcileFD:sub".
    seen << QString::fromLatin1(command.commandID().bytes()) + QLatin1Char(':') + names.join(QLatin1Char(','));
    // Gets one entry together with each in seen, so equal positions belong to the same command.
    forced << (data == DiffHandler::ForceAdvanced());
    return true;
  }
  QStringList seen;
  QList<bool> forced;
};

// Builds the compare result by hand as a tree of FolderRow, with pane 0 for the depot and pane 1
// for the workspace, and hands it to a dialog. The usual course is Tree, some calls of Row, Dialog
// and then startReconcile; Shown does all that with one file for each list. Commands go to a fake
// connection, whose log the tests read.
class ReconcileDiffTest : public DiffRequestFixture {
 protected:
  void SetUp() override {
    DiffRequestFixture::SetUp();
    if (HasFatalFailure()) return;
    // Both bases end in a slash, so a row's name can be appended directly.
    depot = QStringLiteral("//depot/");
    local = root.path() + QLatin1Char('/');
  }
  void TearDown() override {
    // Runs before the base's TearDown, while the workspace still exists. Entries of dialogs that
    // deleted themselves are null, and deleting null does nothing.
    for (const QPointer<ReconcileDiff>& d : dialogs) delete d.data();
    DiffRequestFixture::TearDown();
  }
  // Decides how files are opened: up to 31 by edit, add and delete, from 32 on by a single
  // reconcile.
  void Level(int level) {
    Op::ServerProtocol p;
    p.setServerVersion(level);
    ws->fake()->setServerProtocol(p);
  }
  FolderRow* Child(FolderRow* parent, const QString& name) {
    auto* row = new FolderRow(stash, parent, name);
    // Passing the parent to the constructor is not enough here; the row is also appended to the
    // parent's children.
    parent->appendChild(row);
    return row;
  }
  // A tree whose top folder maps the depot root onto the workspace root.
  FolderRow* Tree() {
    auto* r = new FolderRow(stash, nullptr, QString());
    // Row takes its parent from this member, and a further Tree moves it to the new tree, so a
    // tree's rows are added before the next one is built.
    top = Child(r, QStringLiteral("depot"));
    top->props |= FolderRow::TOP_MAP | SwooshRow::EXPANDABLE;
    // A row's path is the base of the pane plus its name: e.c below top is //depot/e.c in pane 0
    // and the local root plus e.c in pane 1.
    top->setBaseName(0, depot);
    top->setBaseName(1, local);
    return r;
  }
  // A row under parent with its diff kinds per pane and, unless quiet, a
  // red alert on its first pane.
  FolderRow* Row(FolderRow* parent, const QString& name, unsigned depotMask, unsigned localMask, bool red = true) {
    // A mask of 0 leaves that pane without a kind, meaning the file is missing there. With 0 and
    // UNIQUE the file exists in the workspace alone, and the alert goes to pane 1.
    FolderRow* row = Child(parent, name);
    if (depotMask) row->setDiffProp(0, depotMask);
    if (localMask) row->setDiffProp(1, localMask);
    if (red) row->setRedAlert(depotMask ? 0 : 1, FolderRow::RED_ALERT, true);
    return row;
  }
  // Remembers the dialog for TearDown but does not start it; the lists stay unfilled until
  // startReconcile.
  ReconcileDiff* Dialog(FolderRow* rows) {
    auto* d = new ReconcileDiff(rows, nullptr, ws.get(), nullptr, Qt::Dialog);
    dialogs << d;
    return d;
  }
  // The dialog started on edited, new and gone files and shown.
  ReconcileDiff* Shown() {
    FolderRow* r = Tree();
    // Differing content on both sides goes to the edit list, a file unique to the workspace to the
    // add list, and one unique to the depot to the delete list.
    Row(top, QStringLiteral("e.c"), FolderRow::CONTENT, FolderRow::CONTENT);
    Row(top, QStringLiteral("n.c"), 0, FolderRow::UNIQUE);
    Row(top, QStringLiteral("g.c"), FolderRow::UNIQUE, 0);
    ReconcileDiff* d = Dialog(r);
    d->startReconcile();
    // Filling the lists takes a trip through the event loop, so the dialog is not visible when
    // startReconcile returns.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return d->isVisible(); }));
    return d;
  }
  // A null model gives an empty list. The cast relies on the models holding files and nothing
  // else.
  static QStringList Names(const ReconcileModel* m) {
    QStringList out;
    for (int i = 0; m && i < m->rowCount(); ++i) out << static_cast<Obj::File*>(m->object(i).get())->path();
    return out;
  }
  static int Checked(Gui::DefaultTreeView* v) {
    return v->objectsWithCheckState(Qt::Checked, QModelIndex(), true).size();
  }
  // The blank after the word keeps longer command names out. The log covers the whole test, so a
  // test with several dialogs has to subtract what was there before.
  QStringList Commands(const QString& word) {
    QStringList out;
    for (const QString& c : ws->fake()->commandLines())
      if (c.startsWith(word + QLatin1Char(' '))) out << c;
    return out;
  }
  // The workspace file name turns out to be opened for add already, and
  // d's list of new files hears of it.
  void ReportOpenedForAdd(ReconcileDiff* d, const QString& name) {
    Ptr<Obj::File> f = stash->createFile(local + name);
    Ptr<Obj::FileState> s(new Obj::FileState);
    // Marks the state as one that came from the server.
    s->hasRunFstat = true;
    s->localPath = local + name;
    s->openAction = Op::FileAction_Add;
    // The state must be stored before the model is told of the update, or the model would still
    // find the old one.
    stash->fileManager()->setState(f->key(), s);
    static_cast<Obj::BaseObjectModel*>(d->addList())->objectUpdated(f.get());
  }

  QString depot;
  QString local;
  FolderRow* top = nullptr;
  QList<QPointer<ReconcileDiff>> dialogs;
};

TEST_F(ReconcileDiffTest, SummariesJoinConditionsAndEscapeWhatTheUserTyped) {
  // A dialog without rows that is never started is enough, as the summaries depend on the query
  // alone.
  ReconcileDiff* d = Dialog(nullptr);
  RD_QueryEditorDelegate rd(ws.get());
  const Query a = Name(Query::ComparisonTypeContains, "a");
  const Query b = Name(Query::ComparisonTypeEndsWith, "b");
  // The single summaries serve as parts of the joined ones below, so the test does not repeat the
  // delegate's own wording.
  const QString sa = d->DisplayableSummaryOfQuery(a, &rd, Qt::PlainText);
  const QString sb = d->DisplayableSummaryOfQuery(b, &rd, Qt::PlainText);
  ASSERT_TRUE(sa.endsWith(" a")) << qPrintable(sa);
  ASSERT_TRUE(sb.endsWith(" b")) << qPrintable(sb);
  // Two blanks after "and" are right: the conjunction is "and " with its own blank, and joining
  // puts another on either side. "or" has none, hence the single blanks of the next check.
  EXPECT_EQ(d->DisplayableSummaryOfQuery(Compound(Query::CompoundTypeAnd, {a, b}), &rd, Qt::PlainText),
            sa + " and  " + sb);
  EXPECT_EQ(d->DisplayableSummaryOfQuery(Compound(Query::CompoundTypeOr, {a, b}), &rd, Qt::PlainText),
            sa + " or " + sb);
  EXPECT_EQ(ReconcileDiff::PlainTextCompoundType(Query::CompoundTypeAnd), "and ");
  EXPECT_EQ(ReconcileDiff::PlainTextCompoundType(Query::CompoundTypeOr), "or");

  const QString ra = d->DisplayableSummaryOfQuery(a, &rd, Qt::RichText);
  // The words around the value are grey, while the value itself stands in quotes outside the tag.
  EXPECT_TRUE(ra.startsWith("<font color=\"gray\">")) << qPrintable(ra);
  EXPECT_TRUE(ra.endsWith("</font> \"a\"")) << qPrintable(ra);
  const QString rb = d->DisplayableSummaryOfQuery(b, &rd, Qt::RichText);
  EXPECT_EQ(d->DisplayableSummaryOfQuery(Compound(Query::CompoundTypeAnd, {a, b}), &rd, Qt::RichText),
            ra + " <font color=\"gray\">and </font> " + rb);

  // Words all shown in the normal colour carry no tag but the conjunction's.
  AllWordsShown plain;
  EXPECT_EQ(d->DisplayableSummaryOfQuery(
                Compound(Query::CompoundTypeOr, {Name(Query::ComparisonTypeEqualTo, "x"),
                                                 Name(Query::ComparisonTypeEqualTo, "y")}),
                &plain, Qt::RichText),
            "name is \"x\" <font color=\"gray\">or</font> name is \"y\"");

  // A value that looks like markup stays text.
  const QString markup = d->DisplayableSummaryOfQuery(Name(Query::ComparisonTypeContains, "<b>x</b>"), &rd,
                                                       Qt::RichText);
  // Rich text would render the tags, so the value's angle brackets have to arrive as &lt; and
  // &gt;.
  EXPECT_TRUE(markup.endsWith("\"&lt;b&gt;x&lt;/b&gt;\"")) << qPrintable(markup);
  EXPECT_FALSE(markup.contains("<b>")) << qPrintable(markup);

  // Sub-queries that summarise to nothing leave nothing.
  const Query empties = Compound(Query::CompoundTypeAnd, {Compound(Query::CompoundTypeAnd, {}),
                                                          Compound(Query::CompoundTypeOr, {})});
  // The outer "and" must vanish with its two empty parts and not be left standing between nothing.
  EXPECT_EQ(d->DisplayableSummaryOfQuery(empties, &rd, Qt::RichText), QString());
  EXPECT_TRUE(d->DisplayableSummaryOfQuery(Query(), &rd, Qt::PlainText).isNull());
  // Without an editor there is no summary at all.
  EXPECT_EQ(d->richTextFilterSummary(), kNoneApplied);
}

TEST_F(ReconcileDiffTest, TheBarShowsNoneAppliedCollapsedAndOpensInFullWithoutASavedSplitter) {
  ReconcileDiff* d = Shown();
  SpecListFilterWidget* bar = d->filterBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(d->queryEditor()->objectName(), "ReconcileDiffQueryEditor");
  EXPECT_EQ(d->filterSplitter()->objectName(), "splitter");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(bar->collapsedFilterBar()->isVisible());
  EXPECT_EQ(bar->filterSummaryText(), "none applied");
  // No saved state exists in this workspace, so opening the bar has to work without one.
  EXPECT_TRUE(d->filterSplitter()->savedState().isNull());
  // The editor's default row filters nothing: there is nothing to clear.
  EXPECT_TRUE(d->isFilterCleared());
  EXPECT_FALSE(bar->canClear());

  // Created after the dialog is shown, so it counts the openings caused by the click below and
  // none from the start.
  QSignalSpy opened(d, &ReconcileDiff::openFilter);
  bar->setFilterDislosureButton(true);
  EXPECT_EQ(opened.size(), 1);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->collapsedFilterBar()->isVisible());
  // The fallback is the opposite of the value expected, here and two lines down. Reading true with
  // a fallback of false proves that the preference was really written.
  EXPECT_TRUE(Prefs::Value<bool>(Prefs::WS(ws->scopeName(), "%:ReconcileDiff/FilterDisclosureButton"), false));
  bar->setFilterDislosureButton(false);
  EXPECT_FALSE(Prefs::Value<bool>(Prefs::WS(ws->scopeName(), "%:ReconcileDiff/FilterDisclosureButton"), true));
}

TEST_F(ReconcileDiffTest, ApplyingAFilterRechecksTheRowsLeftAndStoresTheQuery) {
  ReconcileDiff* d = Shown();
  for (Gui::DefaultTreeView* v : {d->editListView(), d->addListView(), d->deleteListView()}) {
    // Everything is unchecked first; otherwise the checks found after filtering could be left over
    // from the start.
    v->setAllCheckState(Qt::Unchecked, 0);
    ASSERT_EQ(Checked(v), 0);
  }
  // Of e.c, n.c and g.c, only the first has an e in its name.
  const Query onlyE = Compound(Query::CompoundTypeAnd, {Name(Query::ComparisonTypeContains, "e")});
  d->changeQuery(onlyE);
  EXPECT_EQ(d->editListView()->model()->rowCount(), 1);
  EXPECT_EQ(d->addListView()->model()->rowCount(), 0);
  EXPECT_EQ(d->deleteListView()->model()->rowCount(), 0);
  EXPECT_EQ(Checked(d->editListView()), 1);
  // The count is the sum over the three lists: 1 + 0 + 0.
  EXPECT_EQ(d->filterBar()->matchCount(), 1);
  // The fallback is an empty query, and the next line makes sure the dialog's query is not empty,
  // so equality means it was stored.
  EXPECT_EQ(QueryFilters(ws->scopeName()).getQuery(ReconcileDiff::kFilterType, Query()), d->query());
  EXPECT_FALSE(d->query().isEmpty());
  EXPECT_NE(d->filterBar()->filterSummaryText(), "none applied");
  EXPECT_TRUE(d->filterBar()->canClear());

  d->clearFilter();
  EXPECT_EQ(d->addListView()->model()->rowCount(), 1);
  // n.c was unchecked by hand before the filter hid it, and comes back checked.
  EXPECT_EQ(Checked(d->addListView()), 1);
  // One row in each of the three lists again.
  EXPECT_EQ(d->filterBar()->matchCount(), 3);
  EXPECT_FALSE(d->filterBar()->canClear());
}

TEST_F(ReconcileDiffTest, TheMenuSavesSetsTheDefaultAndManagesFiltersOfTheReconcileType) {
  ReconcileDiff* d = Shown();
  const Query onlyE = Compound(Query::CompoundTypeAnd, {Name(Query::ComparisonTypeContains, "e")});
  d->changeQuery(onlyE);
  // The menu is filled just before it opens. It is not opened here, so that step is called
  // directly.
  d->onAboutToShowNamedFiltersMenu();
  QStringList texts;
  for (QAction* a : d->namedFiltersMenu()->actions()) texts << a->text();
  // The order matters below, where the actions are triggered by position: 0 saves, 1 sets the
  // default, 2 manages.
  EXPECT_EQ(texts, QStringList({"Save Filter...", "Set As Default", "Manage Filters..."}));
  auto* menu = qobject_cast<NamedFiltersMenu*>(d->namedFiltersMenu());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->type(), ReconcileDiff::kFilterType);

  // Save files the applied filter under the reconcile type.
  // What the program's start-up registers: the editor's panel for this type.
  RegisterDiffFilterDelegates();
  int editors = 0;
  // Called with the modal editor that saving opens. It has to name the filter and press OK itself,
  // since the test cannot go on until the editor closes.
  onOther = [&editors](QWidget* modal) {
    auto* editor = qobject_cast<EditFilterEditor*>(modal);
    ASSERT_TRUE(editor);
    ++editors;
    editor->nameEdit()->setText(QStringLiteral("only e"));
    editor->okButton()->click();
  };
  d->namedFiltersMenu()->actions()[0]->trigger();
  // The callback refers to the local counter, so it must not outlive this step.
  onOther = nullptr;
  EXPECT_EQ(editors, 1);
  // A new store object for the same scope and type, so the filter is read back from where it was
  // saved.
  QXVQueries store(ws->scopeName(), ReconcileDiff::kFilterType, QString());
  QList<DefinitionElement*> saved = store.queries();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0]->name, QStringLiteral("only e"));
  EXPECT_EQ(static_cast<QueryDef*>(saved[0])->query, d->query());
  // The list holds plain pointers, which the test frees once it has looked at them.
  DefinitionUtil::deleteAll(saved);

  d->namedFiltersMenu()->actions()[2]->trigger();
  // The manager is modal without blocking: trigger returns and the window can be picked up here.
  QPointer<FilterContainerEditor> manager = qobject_cast<FilterContainerEditor*>(QApplication::activeModalWidget());
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->typeCombo()->currentText(), QStringLiteral("Reconcile Filters"));
  EXPECT_EQ(manager->windowFlags() & (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
            Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  manager->close();
  // Closing only schedules the deletion; it is carried out here so that the next line can see it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());

  // The default wins over the last filter used when the next dialog opens.
  const Query applied = d->query();
  d->namedFiltersMenu()->actions()[1]->trigger();
  d->clearFilter();
  // The fallback is the applied query itself. If nothing were stored, it would come back and the
  // check would fail, so a different last query is really on record.
  EXPECT_NE(QueryFilters(ws->scopeName()).getQuery(ReconcileDiff::kFilterType, applied), applied);
  ReconcileDiff* next = Shown();
  EXPECT_EQ(next->query(), applied);
  // n.c has no e in its name, so the default filter is already at work when the second dialog
  // opens.
  EXPECT_EQ(next->addListView()->model()->rowCount(), 0);
}

TEST_F(ReconcileDiffTest, RowsAreSortedIntoTheListsByTheirPanes) {
  FolderRow* r = Tree();
  Row(top, QStringLiteral("e.c"), FolderRow::CONTENT, FolderRow::CONTENT);
  Row(top, QStringLiteral("n.c"), 0, FolderRow::UNIQUE);
  Row(top, QStringLiteral("g.c"), FolderRow::UNIQUE, 0);
  // Unique on both sides: the depot side is looked at first.
  Row(top, QStringLiteral("b.c"), FolderRow::UNIQUE, FolderRow::UNIQUE);
  // Differs like e.c but has no red alert, so it belongs in no list.
  Row(top, QStringLiteral("quiet.c"), FolderRow::CONTENT, FolderRow::CONTENT, false);
  // The other way round: the alert is set, but identical content leaves nothing to do.
  Row(top, QStringLiteral("same.c"), FolderRow::IDENTICAL, FolderRow::IDENTICAL);
  auto* sub = Row(top, QStringLiteral("sub"), 0, 0, false);
  // Marks the row as a folder. It has no kinds of its own, and its file deep.c has to be found
  // below it.
  sub->props |= SwooshRow::EXPANDABLE;
  Row(sub, QStringLiteral("deep.c"), 0, FolderRow::UNIQUE);
  // Mapped files at the top: only an activated one counts.
  for (bool activated : {true, false}) {
    const QString name = activated ? QStringLiteral("on.c") : QStringLiteral("off.c");
    FolderRow* mapped = Child(r, name);
    mapped->props |= FolderRow::TOP_MAP | (activated ? unsigned(FolderRow::ACTIVATED) : 0u);
    // For a file mapped at the top the base is the full path, name included, not the folder it
    // lies in.
    mapped->setBaseName(0, depot + name);
    mapped->setBaseName(1, local + name);
    mapped->setDiffProp(0, FolderRow::CONTENT);
    mapped->setDiffProp(1, FolderRow::CONTENT);
    mapped->setRedAlert(0, FolderRow::RED_ALERT, true);
  }
  ReconcileDiff* d = Dialog(r);
  d->startReconcile();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return d->isVisible(); }));
  EXPECT_EQ(Names(d->editList()), QStringList({local + "e.c", local + "on.c"}));
  EXPECT_EQ(Names(d->addList()), QStringList({local + "n.c", local + "sub/deep.c"}));
  // Files to delete are listed by depot path, as no local file exists. The order is that of the
  // rows, not of the alphabet.
  EXPECT_EQ(Names(d->deleteList()), QStringList({depot + "g.c", depot + "b.c"}));
  EXPECT_EQ(d->windowTitle(), "Reconcile Offline Work");
  EXPECT_EQ(ws->windowManager()->getWindow(ReconcileDiff::kWindowName), d);
  for (Gui::DefaultTreeView* v : {d->editListView(), d->addListView(), d->deleteListView()})
    EXPECT_EQ(Checked(v), 2) << qPrintable(v->objectName());
  EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('\n'));
  auto* cancel = d->findChild<QPushButton*>("cancelButton");
  ASSERT_TRUE(cancel);
  // Reconcile stands to the left of Cancel.
  EXPECT_LT(d->reconcileButton()->x(), cancel->x());
  EXPECT_TRUE(d->reconcileButton()->isDefault());

  // The header's box unchecks its own list only.
  auto* box = d->addListView()->header()->findChild<QCheckBox*>("checkAllBox");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), Obj::Object::DisplayName(Obj::FILE, "name"));
  box->click();
  // Both new files lose their check with one click, while the edit list keeps its two.
  EXPECT_EQ(Checked(d->addListView()), 0);
  EXPECT_EQ(Checked(d->editListView()), 2);
}

TEST_F(ReconcileDiffTest, NothingToReconcileSaysSoAndEndsTheDialog) {
  FolderRow* r = Tree();
  Row(top, QStringLiteral("quiet.c"), FolderRow::CONTENT, FolderRow::CONTENT, false);
  ReconcileDiff* d = Dialog(r);
  // Without this attribute closing would only hide the dialog, and its end could not be observed.
  d->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<ReconcileDiff> alive(d);
  d->startReconcile();
  // No waiting is needed: the message is shown within startReconcile.
  EXPECT_EQ(boxes, QStringList("information|QXSandboxConfig|There are no files that need to be reconciled.\n"));
  // The dialog must survive its own startReconcile; the deletion is put off until Flush.
  EXPECT_TRUE(alive);
  EXPECT_FALSE(d->isVisible());
  Flush();
  EXPECT_TRUE(alive.isNull());
}

TEST_F(ReconcileDiffTest, OnlyFilesOfOtherStatesOfferTheAdvancedReconcile) {
  Gui::CommandHandlerMap map;
  auto* handler = new ForceNotingHandler;
  map.registerHandler(CMD_RECONCILE_FD, handler);
  for (const char* answer : {"Cancel", "&Advanced"}) {
    SCOPED_TRACE(answer);
    boxes.clear();
    // Names the button with which the next message box is answered.
    click = answer;
    FolderRow* r = Tree();
    Row(top, QStringLiteral("n.c"), 0, FolderRow::UNIQUE);
    ReconcileDiff* d = Dialog(r);
    // The advanced command gets these objects, not the listed files, hence the name sub in the
    // handler's record.
    d->setObjects({Ptr<Obj::Object>(stash->createDirectory(local + "sub"))});
    d->startReconcile();
    // The new file turns out to be opened for add already, and gone.
    ReportOpenedForAdd(d, "n.c");
    // The question comes once the list has dropped its one file because of its new state.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !boxes.isEmpty(); })) ;
    EXPECT_EQ(boxes, QStringList("question|QXSandboxConfig|Use Advanced Reconcile option?"));
    EXPECT_FALSE(d->isVisible());
  }
  // Two rounds leave one entry: Cancel sends no command, and Advanced sends one with the force
  // flag.
  EXPECT_EQ(handler->seen, QStringList("reconcileFD:sub"));
  EXPECT_EQ(handler->forced, QList<bool>({true}));
}

TEST_F(ReconcileDiffTest, BelowLevel32EachListOpensItsFilesAndTheDialogClosesAfterTheThird) {
  // Set before the dialog exists, so it meets this level from the start.
  Level(31);
  ReconcileDiff* d = Shown();
  // The slot is called by name, in place of choosing a change and pressing the button.
  ASSERT_TRUE(QMetaObject::invokeMethod(d, "changeReady", Q_ARG(QString, "7")));
  // All three commands are counted before the first answer can come in, so the dialog cannot close
  // too early.
  EXPECT_EQ(d->reconcilesPending(), 3);
  EXPECT_TRUE(d->isVisible());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !d->isVisible(); }));
  EXPECT_EQ(d->reconcilesPending(), 0);
  QStringList opens;
  for (const QString& c : ws->fake()->commandLines())
    if (c.startsWith("edit ") || c.startsWith("add ") || c.startsWith("delete ")) opens << c;
  // One command for each list, as every list holds one file.
  ASSERT_EQ(opens.size(), 3) << qPrintable(ws->fake()->commandLines().join('\n'));
  for (const QString& o : opens) EXPECT_TRUE(o.contains(" -c 7 ")) << qPrintable(o);
  // The commands go out as edit, delete and add. This is not the order of the lists on screen, so
  // the checks go by position.
  EXPECT_TRUE(opens[0].startsWith("edit ")) << qPrintable(opens[0]);
  EXPECT_TRUE(opens[0].endsWith("e.c")) << qPrintable(opens[0]);
  EXPECT_TRUE(opens[1].startsWith("delete ")) << qPrintable(opens[1]);
  // The delete names the depot path, the other two end in the local file's name.
  EXPECT_TRUE(opens[1].endsWith("//depot/g.c")) << qPrintable(opens[1]);
  EXPECT_TRUE(opens[2].startsWith("add ")) << qPrintable(opens[2]);
  EXPECT_TRUE(opens[2].endsWith("n.c")) << qPrintable(opens[2]);
  EXPECT_TRUE(Commands("reconcile").isEmpty());
}

TEST_F(ReconcileDiffTest, FromLevel32OneReconcileRunsAndNothingCheckedRunsNothing) {
  Level(32);
  for (bool anyChecked : {true, false}) {
    SCOPED_TRACE(anyChecked);
    // The log keeps the commands of the earlier round; this many are skipped below.
    const int before = Commands("reconcile").size();
    // The one closed before gave up the window name.
    ReconcileDiff* d = Shown();
    EXPECT_EQ(ws->windowManager()->getWindow(ReconcileDiff::kWindowName), d);
    if (!anyChecked)
      for (Gui::DefaultTreeView* v : {d->editListView(), d->addListView(), d->deleteListView()})
        v->setAllCheckState(Qt::Unchecked, 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(d, "changeReady", Q_ARG(QString, "7")));
    // A second press while the first runs runs nothing more.
    if (anyChecked) {
      // Without a guard against the second call two reconciles would be logged, and the size check
      // below would fail.
      ASSERT_TRUE(QMetaObject::invokeMethod(d, "changeReady", Q_ARG(QString, "7")));
    }
    // The dialog closes in both rounds, even when nothing is checked and no command is sent.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !d->isVisible(); }));
    const QStringList runs = Commands("reconcile").mid(before);
    if (!anyChecked) {
      EXPECT_TRUE(runs.isEmpty()) << qPrintable(runs.join('\n'));
      continue;
    }
    ASSERT_EQ(runs.size(), 1) << qPrintable(ws->fake()->commandLines().join('\n'));
    EXPECT_TRUE(runs[0].contains("-c 7")) << qPrintable(runs[0]);
    // Files to edit, add and delete travel together in the one command.
    for (const char* name : {"e.c", "n.c", "//depot/g.c"}) EXPECT_TRUE(runs[0].contains(name)) << name;
    EXPECT_TRUE(Commands("edit").isEmpty());
  }
}

TEST_F(ReconcileDiffTest, AnEmptyChangeNameKeepsTheDialogOpenAndLateUpdatesChangeNoList) {
  Level(32);
  ReconcileDiff* d = Shown();
  // An empty name means that no change was obtained, so there is nothing to open the files in.
  ASSERT_TRUE(QMetaObject::invokeMethod(d, "changeReady", Q_ARG(QString, QString())));
  EXPECT_TRUE(d->isVisible());
  // Nothing was started, so the dialog can be used again.
  EXPECT_EQ(d->reconcilesPending(), 0);

  d->close();
  EXPECT_FALSE(d->isVisible());
  // The listed new file is reported opened for add: an open list would drop it.
  ReportOpenedForAdd(d, "n.c");
  // The row stays because a closing list ignores updates. In an open dialog the same report
  // empties the list and brings up the question about the advanced reconcile.
  EXPECT_EQ(d->addList()->rowCount(), 1);
  EXPECT_TRUE(d->addList()->closing());
}

}  // namespace
