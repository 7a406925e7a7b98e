/*
 * Lets the user pick what a sandbox copies and how often, and starts the size count of the choice
 * on leaving the page. init builds the widgets and must come before update and initializePage,
 * which use them. update stores mode, paths and interval; initializePage then fetches the
 * workspace and, outside stream mode, builds a directory tree whose report makes the page
 * complete. The ticked rows are read afresh through chosen by the getters and by validatePage. The
 * wait cursor, the workspace and the tree are shared state that these steps must keep in line.
 */
#include "desktop/sandboxconfig/sandboxreplicationpage.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/qxpath.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/sandboxdirectoryview.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/shell/shellworkspace.h"

SandboxReplicationPage::SandboxReplicationPage(ISandboxReplicationInputProvider* provider, QWidget* parent)
    : QWizardPage(parent), provider(provider) {
  setTitle(QStringLiteral("Replication Settings"));
}

// The override cursor belongs to the whole application and would outlive the page. The tree is
// deleted here because it was given a bare pointer to the workspace: left to QWidget's clean-up of
// children, it would go only after the workspace member had been released.
SandboxReplicationPage::~SandboxReplicationPage() {
  restoreCursor();
  delete dirTree;
  dirTree = nullptr;
}

void SandboxReplicationPage::init() {
  grid = ScrollingGrid(this);
  grid->setColumnStretch(1, 100);
  QLabel* central = new QLabel(tr("Central Server:"), this);
  central->setObjectName(QStringLiteral("centralServerNameLabel"));
  centralServerValue = new ElidedLabel(this);
  centralServerValue->setObjectName(QStringLiteral("centralServerValueLabel"));
  grid->addWidget(central, 0, 0);
  grid->addWidget(centralServerValue, 0, 1);
  grid->addWidget(new QLabel(tr("Pulling interval:"), this), 1, 0);
  pullInterval = new QComboBox(this);
  pullInterval->setObjectName(QStringLiteral("pullIntervalComboBox"));
  pullInterval->setEditable(false);
  // The second value is the item data that update compares with the interval: "4" selects "every 4
  // hours".
  const std::pair<QString, QString> entries[] = {
      {tr("never"), QString()},          {tr("every hour"), "1"},      {tr("every 2 hours"), "2"},
      {tr("every 4 hours"), "4"},        {tr("every 6 hours"), "6"},   {tr("every 12 hours"), "12"},
      {tr("every day"), "24"}};
  for (const auto& e : entries) pullInterval->addItem(e.first, QVariant(e.second.isNull() ? QString("") : e.second));
  grid->addWidget(pullInterval, 1, 1);
  selectionLabel = new QLabel(tr("Select the folders and files to be replicated to the sandbox:"), this);
  selectionLabel->setObjectName(QStringLiteral("selectionLabel"));
  grid->addWidget(selectionLabel, 2, 0, 1, -1);
  // The tree's row takes the spare height; the row below it is kept for the note on what is not
  // replicated.
  grid->setRowStretch(treeRow, 100);
  notReplicatedLabel = new QLabel(this);
  notReplicatedLabel->setObjectName(QStringLiteral("notReplicatedLabel"));
  notReplicatedLabel->setWordWrap(true);
  // Depot paths are shown as they are, so characters such as < or & in them are not read as
  // markup.
  notReplicatedLabel->setTextFormat(Qt::PlainText);
  notReplicatedLabel->hide();
  grid->addWidget(notReplicatedLabel, treeRow + 1, 0, 1, -1);
}

QString SandboxReplicationPage::notReplicatedText() const {
  if (leftOutLines.isEmpty()) return QString();
  return tr("Not replicated: %1 (the sandbox copies the depot folders of a workspace's view; the files of a "
            "stream are copied when the stream is chosen on the Central Server page).")
      .arg(leftOutLines.join(QStringLiteral(", ")));
}

// A change of mode or paths forgets the workspace, which makes the next initializePage build a new
// tree. With both unchanged the tree and its ticks survive going back and forth.
void SandboxReplicationPage::update(EViewMode mode, const QStringList& newPaths, const QString& interval) {
  if (mode != viewMode || newPaths != paths) {
    viewMode = mode;
    paths = newPaths;
    agent.reset();
    workspace.reset();
  }
  const QString custom = tr("custom");
  const QString customText = custom + QStringLiteral(" <") + interval + QLatin1Char('>');
  const int last = pullInterval->count() - 1;
  // The custom entry, if there is one, is the last and is known by the start of its text.
  const bool hasCustom = last >= 0 && pullInterval->itemText(last).startsWith(custom);
  int found = -1;
  for (int i = 0; i < pullInterval->count() && found < 0; ++i) {
    const QVariant v = pullInterval->itemData(i);
    if (v.isValid() && v.toString() == interval) found = i;
  }
  if (found >= 0) {
    // Removing the last entry does not shift the ones before it: with custom at index 7 and "4"
    // found at 3, index 3 is still right.
    if (hasCustom && found != last) pullInterval->removeItem(last);
    pullInterval->setCurrentIndex(found);
    return;
  }
  // An interval of "5" matches no fixed entry and shows as "custom <5>". A later custom interval
  // reuses the same entry.
  if (!hasCustom) pullInterval->addItem(customText);
  const int at = pullInterval->count() - 1;
  pullInterval->setItemText(at, customText);
  // The invalid value keeps the search above from matching this entry.
  pullInterval->setItemData(at, QVariant());
  pullInterval->setCurrentIndex(at);
}

// Gives an invalid QVariant for the custom entry, so callers must check isValid before they use it
// as an interval.
QVariant SandboxReplicationPage::getScheduleCopyCronExpresion() const { return pullInterval->currentData(); }

void SandboxReplicationPage::initializePage() {
  centralServerValue->setText(provider->getCentralServerStringPresentation());
  const std::shared_ptr<Shell::Workspace> current = provider->getWorkspace();
  // The same workspace means the tree still fits; building it again would lose the ticks.
  if (current == workspace) return;
  agent.reset();
  workspace = current;
  delete dirTree;
  dirTree = nullptr;
  if (!workspace) {
    complete = true;
  } else {
    // A stream needs no tree and is ready at once. Otherwise the page waits for
    // allNecessaryDirectoriesUpdated.
    complete = viewMode == vm_Stream;
    // Qt stacks override cursors, so the flag makes sure that one set is matched by one restore.
    if (viewMode != vm_Stream && !waitCursor) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      waitCursor = true;
    }
    initDirView();
  }
  emit completeChanged();
}

void SandboxReplicationPage::initDirView() {
  delete dirTree;
  dirTree = nullptr;
  leftOutLines.clear();
  notReplicatedLabel->hide();
  if (viewMode == vm_Stream) {
    selectionLabel->hide();
    return;
  }
  selectionLabel->show();
  dirTree = new SandboxDirectoryView(workspace, viewMode == vm_NewReplication, paths, this);
  // Connected before the tree's init, so that a report made while it runs is not missed.
  connect(dirTree, &SandboxDirectoryView::allNecessaryDirectoriesUpdated, this,
          &SandboxReplicationPage::allNecessaryDirectoriesUpdated);
  dirTree->setObjectName(QStringLiteral("dirTree"));
  dirTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dirTree->setRootIsDecorated(true);
  dirTree->setHeaderHidden(true);
  dirTree->setIgnoreDoubleClick();
  dirTree->setContextMenuPolicy(Qt::NoContextMenu);
  dirTree->init(workspace.get(), true, true);
  dirTree->setCheckColumns(QVector<int>{0});
  dirTree->setCheckBoxLocationMode(Gui::DefaultProxyModel::CheckBoxAllLevels);
  dirTree->setAllCheckState(Qt::Unchecked, 0);
  grid->addWidget(dirTree, treeRow, 0, 1, -1);
}

void SandboxReplicationPage::allNecessaryDirectoriesUpdated() {
  // A workspace's view lines in a depot the tree does not list (a
  // stream's, a spec or remote depot's) are not copied: said, not dropped
  // without a word.
  leftOutLines.clear();
  const QStringList depots = dirTree && dirTree->sandboxModel() ? dirTree->sandboxModel()->listedDepots() : QStringList();
  // With no listed depots known, every line would look left out, so nothing is said then.
  if (viewMode == vm_NewReplication && !depots.isEmpty())
    for (QString line : paths) {
      line = line.trimmed();
      // The quote goes before the sign is looked at, since a quoted line has the sign inside:
      // "+//import/lib/..." //ws/lib/... ends as //import/lib/..., to be looked up by its depot.
      if (line.startsWith(QLatin1Char('"'))) line.remove(0, 1);
      // An excluding line copies nothing anyway and is not worth a note.
      if (line.isEmpty() || line.startsWith(QLatin1Char('-'))) continue;
      if (line.startsWith(QLatin1Char('+'))) line.remove(0, 1);
      QString left = line.section(QLatin1Char(' '), 0, 0);
      if (left.endsWith(QLatin1Char('"'))) left.chop(1);
      const QString depot = Core::Path::ToDepotName(left);
      if (!depot.isEmpty() && !depots.contains(depot) && !leftOutLines.contains(left)) leftOutLines << left;
    }
  notReplicatedLabel->setText(notReplicatedText());
  notReplicatedLabel->setVisible(!leftOutLines.isEmpty());
  complete = true;
  emit completeChanged();
  restoreCursor();
}

// May be called any number of times; without a cursor set by this page it does nothing, so
// another's override stays.
void SandboxReplicationPage::restoreCursor() {
  if (!waitCursor) return;
  QApplication::restoreOverrideCursor();
  waitCursor = false;
}

// In stream mode the stored paths are the choice; otherwise the ticked rows are. A tree that is
// absent, disabled or without a model gives an empty list.
QList<SandboxReplicationPage::Chosen> SandboxReplicationPage::chosen() const {
  QList<Chosen> out;
  if (viewMode == vm_Stream) {
    for (const QString& p : paths) out << Chosen{p, {}, {}};
    return out;
  }
  if (!dirTree || !dirTree->isEnabled() || !dirTree->model()) return out;
  const QModelIndex top = dirTree->model()->index(0, 0);
  for (const Ptr<Obj::Object>& o : dirTree->objectsWithCheckState(Qt::Checked, top, false)) {
    // For an existing replication, rows carrying the MapCacheProperty mark are passed over.
    if (viewMode == vm_ExistingReplication && o->property(SandboxDirectoryModel::MapCacheProperty).toBool())
      continue;
    const QString p = SandboxDirectoryModel::getPath(o.get());
    if (!p.isEmpty())
      out << Chosen{p, SandboxDirectoryModel::MappedFiles(o.get()), SandboxDirectoryModel::LeftOutFiles(o.get())};
  }
  return out;
}

QStringList SandboxReplicationPage::getPaths() const {
  QStringList out;
  for (const Chosen& c : chosen()) out << c.path;
  return out;
}

QMap<QString, QStringList> SandboxReplicationPage::getLeftOut() const {
  QMap<QString, QStringList> out;
  for (const Chosen& c : chosen())
    if (!c.leftOut.isEmpty()) out.insert(c.path, c.leftOut);
  return out;
}

// Falls back to the path itself when its row names no single files or is not chosen, so the list
// is never empty.
QStringList SandboxReplicationPage::countedPaths(const QString& path) const {
  for (const Chosen& c : chosen())
    if (c.path == path && !c.taken.isEmpty()) return c.taken;
  return {path};
}

void SandboxReplicationPage::cleanupPage() {
  QWizardPage::cleanupPage();
  restoreCursor();
}

namespace {

// The words of a stream's Paths line; double quotes hold blanks.
QStringList PathWords(const QString& line) {
  QStringList words;
  QString word;
  bool quoted = false;
  for (const QChar c : line) {
    // Quotes switch the mode and are dropped: import "a b/..." //d/x/... gives three words, the
    // second being a b/... with its blank.
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (c.isSpace() && !quoted) {
      if (!word.isEmpty()) words << word;
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to end it.
  if (!word.isEmpty()) words << word;
  return words;
}

}  // namespace

QStringList SandboxReplicationPage::StreamPathsToCount(const Obj::Stream& stream) {
  QString own = stream.name();
  // A virtual stream is counted at its base parent, or at its parent if no base parent is given.
  if (stream.isVirtual()) {
    own = stream.value(QStringLiteral("baseParent")).toString();
    if (own.isEmpty()) own = stream.parentName();
  }
  QStringList paths{own + QStringLiteral("/...")};
  // "import view/... //depot/path/...", or from the parent without a path.
  for (const QString& line : stream.paths()) {
    const QStringList words = PathWords(line);
    if (words.size() < 2 || !words.first().startsWith(QLatin1String("import"))) continue;
    // With the parent //s/main, "import lib/..." becomes //s/main/lib/....
    QString from = words.size() > 2 ? words.at(2) : stream.parentName() + QLatin1Char('/') + words.at(1);
    // Without a usable parent the result does not start with // and is dropped; a path already
    // listed is not counted twice.
    if (from.startsWith(QLatin1String("//")) && !paths.contains(from)) paths << from;
  }
  return paths;
}

// Never refuses to go on; it only starts the count. Without a workspace there is nothing to
// measure with. Each call makes a new agent, so paths from an earlier choice are not carried over.
bool SandboxReplicationPage::validatePage() {
  // Leaving before the tree reported gives the cursor back too.
  restoreCursor();
  const QList<Chosen> picked = chosen();
  if (!workspace) return true;
  agent = std::make_shared<TempFileSizesAgent>(workspace->stash());
  for (const Chosen& c : picked) {
    const QString& path = c.path;
    // A row that leaves files out is counted by the files it copies.
    QStringList measured = c.taken.isEmpty() ? QStringList{path} : c.taken;
    if (viewMode == vm_Stream) {
      // The stream's name is its path without the wildcard and the slash: //streams/main/...
      // becomes //streams/main.
      const QString name = Core::Path::StripTrailingDelimiter(Core::Wildcard::StripTrailingWildcard(path));
      const Ptr<Obj::Form> form = workspace->stash()->formForID(Obj::STREAM, name);
      // A stream not known here is counted at its own path: a count of no
      // files leaves the copies out, so what it imports is counted too.
      if (auto* stream = qobject_cast<Obj::Stream*>(form.get())) measured = StreamPathsToCount(*stream);
    }
    for (const QString& m : measured) agent->addPathArgument(Op::QXPath::FromUnescapedPath(m));
  }
  // Run only after all paths have been added, so that one run covers the whole choice.
  agent->run();
  return true;
}
