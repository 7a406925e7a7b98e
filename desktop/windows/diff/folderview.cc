/*
 * Shows two or more sides of a folder comparison next to each other, each with a header line above
 * and a details widget below. addPane links these parts, and startLoading then takes a root row,
 * fills in the objects, filters the rows and numbers the differences. The tree model and the flat
 * model are both kept, so that switching between them loses nothing. The filter mask works by
 * exclusion: a set bit hides that kind of difference. The counts shown in the headers follow
 * changes through setDiffProp or are redone by renumberDiffs.
 */
#include "desktop/windows/diff/folderview.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/core/util/platform.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderviewtrace.h"
#include "desktop/windows/swoosh/swooshfilter.h"

namespace {

using FolderViewTrace::Trace;

const char kPermitUnix[] = "ApplicationSettings.xml:FolderDiff/PermitCaseSensitiveOnUnix";
const char kPermit[] = "ApplicationSettings.xml:FolderDiff/PermitCaseSensitive";
const char kFilterUnique[] = "ApplicationSettings.xml:FolderDiff/Filter/Unique";
const char kFilterContent[] = "ApplicationSettings.xml:FolderDiff/Filter/Content";
const char kFilterIdentical[] = "ApplicationSettings.xml:FolderDiff/Filter/Identical";

const unsigned kVisibleSelectedShown =
    SwooshRow::STATUS_VISIBLE | SwooshRow::STATUS_SELECTED | SwooshRow::STATUS_NOT_FILTERED;
// As part of the filter mask these bits mean hidden kinds; in a row's mask they mean kinds the row
// has.
const unsigned kKinds = FolderRow::UNIQUE | FolderRow::CONTENT | FolderRow::IDENTICAL;
// What the details widget takes folder-comparison items as.
const Obj::ObjectType kFolderDiffItemType = static_cast<Obj::ObjectType>(23);

QString Address(const void* p) { return QStringLiteral("0x%1").arg(quintptr(p), 0, 16); }

QString ObjectText(const Obj::Object* object) {
  return object ? object->name() : QStringLiteral("NULL");
}

// A row without a record for the pane reads as having no flags, which spares callers the null
// test.
unsigned PaneMask(const SwooshRow* row, int pane) {
  const SwooshRow::PaneProps* p = row->getPaneProps(pane);
  return p ? p->mask : 0;
}

// The match found has to cover the whole text: "src" is found in "src/a" but covers 3 of 5
// characters, so the answer is false.
bool ExactMatch(const QRegularExpression& re, const QString& text) {
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

// The return value tells whether the question could be answered, and exists holds the answer. A
// caller must not read exists after false.
template <class T>
bool ExistsCaseSensitive(T* object, bool& exists, bool useObjectCheck, Obj::Stash* stash) {
  if (!object) return false;
  if (useObjectCheck) return object->existsCaseSensitive(stash, &exists);
  // This way asks the file system, which follows its own case rules: on a disk that ignores case a
  // differently spelled file counts as existing.
  exists = QFileInfo::exists(object->localPath(stash));
  return true;
}

}  // namespace

// ---- FolderPane and QueryView

FolderPane::FolderPane(FolderView* view, int panePos) : SwooshPane(view, panePos) {
  setObjectName(QStringLiteral("pane%1").arg(panePos));
}

// Carries a selection to the details widget, which addPane connects to objectChanged. Without a
// row a null object is sent, so the widget is told that nothing is selected.
void FolderPane::selectionChanged(SwooshRow* row) {
  Trace(1, [&] {
    return QStringLiteral("FolderPane::selectionChanged() panePos=%1 row=").arg(mPanePos) + SwooshRow::RowToString(row);
  });
  auto* folder = static_cast<FolderRow*>(row);
  emit objectChanged(folder ? folder->getObject(mPanePos) : nullptr);
}

QueryView::QueryView(FolderView* view, int paneIndex, QWidget* parent)
    : QWidget(parent), paneIndex(paneIndex), view(view) {}

void QueryView::init(const QString& label) {
  // The layout and the labels are children of this widget and are deleted with it. A widget takes
  // one layout, so init is to be called once.
  auto* grid = new QGridLayout(this);
  const Qt::Alignment centred = Qt::AlignVCenter;
  auto* pathLabel = new QLabel(tr("Path: "), this);
  pathLabel->setObjectName(QStringLiteral("pathLabel"));
  pathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* path = new QLineEdit(label, this);
  path->setObjectName(QStringLiteral("path"));
  path->setReadOnly(true);
  path->setFrame(false);
  auto* uniqueLabel = new QLabel(QStringLiteral("  ") + tr("Unique files: "), this);
  uniqueLabel->setObjectName(QStringLiteral("uniqueLabel"));
  uniqueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  uniqueCountLabel = new QLabel(this);
  uniqueCountLabel->setObjectName(QStringLiteral("unique"));
  uniqueCountLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(pathLabel, 0, 0, centred);
  grid->addWidget(path, 0, 1, centred);
  grid->addWidget(uniqueLabel, 0, 2, centred);
  grid->addWidget(uniqueCountLabel, 0, 3, centred);
  grid->setColumnStretch(0, 0);
  // The path field is the only column that stretches and so takes the spare width; the labels keep
  // their natural size.
  grid->setColumnStretch(1, 50);
  grid->setColumnStretch(2, 0);
  grid->setColumnStretch(3, 0);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(0);
}

void QueryView::updateDiffCounts() {
  // The count label comes from init, and a signal that arrives earlier has nowhere to write.
  if (!uniqueCountLabel) return;
  // The number is fetched from the pane because the signal carries none. The pane's counters
  // therefore have to be up to date before updateDiffCounts is emitted.
  FolderPane* pane = view ? view->folderPane(paneIndex) : nullptr;
  uniqueCountLabel->setText(QString::number(pane ? pane->uniqueCount : 0));
}

// ---- Construction

FolderView::FolderView(Shell::Workspace* workspace, QWidget* parent, int paneCount)
    : SwooshView(parent, workspace), mRepaintTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("folderView"));
  mPermitCaseSensitiveOnUnix = Prefs::Value<bool>(Prefs::FQ(kPermitUnix), false);
  mPermitCaseSensitive = Prefs::Value<bool>(Prefs::FQ(kPermit), true);
  // Written back so that both keys stand in the settings file for users to find.
  Prefs::SetValue<bool>(Prefs::FQ(kPermitUnix), mPermitCaseSensitiveOnUnix);
  Prefs::SetValue<bool>(Prefs::FQ(kPermit), mPermitCaseSensitive);
  prefsToFilter();
  // One start gives one timeout, so the handler does not repeat unless the timer is started again.
  mRepaintTimer->setSingleShot(true);
  connect(mRepaintTimer, &QTimer::timeout, this, &FolderView::onRepaintTimer);
  mElapsed.start();
  // Time is read through this function object and not from mElapsed directly, so another clock can
  // be put in its place.
  mClock = [this] { return mElapsed.elapsed(); };
  // The headers stand in grid row 0 and the details in row 2, which leaves row 1 for the panes.
  mPaneRow = 1;
  initPanes(paneCount);
}

FolderView::~FolderView() {
  // The lists hold plain pointers, so clearing them would not free the requests; they are deleted
  // first.
  qDeleteAll(mFstatRequestList);
  qDeleteAll(mRefreshQueue);
  mRefreshQueue.clear();
  mFstatRequestList.clear();
  // False once switchToViewType has run; until then the head row is left to the base view.
  if (!mOwnsHeadRow) {
    // Both models are ours; the base view must not see them any more.
    if (mFlatRoot != mTreeRoot) delete mFlatRoot;
    // The test before this keeps a root that serves as both models from being deleted twice. The
    // pointers are then set to null because the base destructor still runs after this one.
    delete mTreeRoot;
    mFlatRoot = nullptr;
    mTreeRoot = nullptr;
    mHeadRow = nullptr;
  }
}

SwooshPane* FolderView::createSwooshPane(int panePos) { return new FolderPane(this, panePos); }

// Null for a position without a pane, so callers have to test the result.
FolderPane* FolderView::folderPane(int panePos) const { return qobject_cast<FolderPane*>(getPane(panePos)); }

// ---- Panes and the widgets around them

bool FolderView::addPane(Ptr<Obj::DiffQuery> query, int panePos, const QString& label) {
  Trace(1, [&] {
    return QStringLiteral("FolderView::addPane() panePos=%1 query=%2 local=%3 depot=%4 limit=%5")
        .arg(panePos)
        .arg(query ? query->mPath.unescaped() : QString())
        .arg(query ? query->localPath() : QString())
        .arg(query ? query->depotPath() : QString())
        .arg(query ? query->mLimit.toString() : QString());
  });
  while (mQueries.size() <= panePos) mQueries.append(Ptr<Obj::DiffQuery>());
  // The list has been filled up with null queries to this position, so panes may be added in any
  // order. getScope relies on such gaps being null.
  mQueries[panePos] = query;
  QueryView* queryView = addQueryView(panePos, label);
  queryView->setObjectName(QStringLiteral("query%1").arg(panePos));
  RevDetails* details = addRevDetails(query);
  details->setObjectName(QStringLiteral("revDetail%1").arg(panePos));
  addWidget(queryView, 0, panePos, 1, 1);
  addWidget(details, 2, panePos, 1, 1);
  const QSize hint = queryView->minimumSizeHint();
  // Equal minimum and maximum heights fix the header line, so additional height goes to the panes
  // and the details.
  if (hint.isValid()) {
    queryView->setMinimumHeight(hint.height());
    queryView->setMaximumHeight(hint.height());
  }
  FolderPane* pane = folderPane(panePos);
  // A pane without a query counts as a depot pane. With two local panes mLocalIndex names the one
  // added last, whereas getLocalIndex returns the first, so the two are not interchangeable.
  if (query && query->matchesLocal()) {
    if (pane) pane->isLocal = true;
    mLocalIndex = panePos;
  } else {
    mDepotIndex = panePos;
  }
  // The first query that has a limit sets it for the view; those of later panes are not used.
  if (mLimit.isNull() && query) mLimit = query->mLimit;
  if (pane) connect(pane, &FolderPane::objectChanged, details, &RevDetails::objectChanged);
  connect(this, &FolderView::updateDiffCounts, queryView, &QueryView::updateDiffCounts);
  return true;
}

QueryView* FolderView::addQueryView(int panePos, const QString& label) {
  auto* view = new QueryView(this, panePos, this);
  view->init(label);
  return view;
}

// Picks the tabs by what the side can offer: a local file has checkout information, a depot
// revision has its integrations and labels if the workspace supports them.
RevDetails* FolderView::addRevDetails(Ptr<Obj::DiffQuery> query) {
  auto* details = new RevDetails(this);
  quint32 tabs;
  if (query && query->matchesLocal()) {
    tabs = FileDetailsTab | CheckedOutByTab | FilePreviewTab;
    if (mWorkspaceMode) tabs |= DiffLegendTab;
  } else {
    tabs = RevDetailsTab | FilePreviewTab;
    if (mWorkspace && mWorkspace->isFeatureEnabled(Gui::Features::INTEGRATION)) tabs |= RevIntegTab;
    // Labels belong to depot revisions, with or without integrations.
    if (mWorkspace && mWorkspace->isFeatureEnabled(Gui::Features::LABELING)) tabs |= RevLabelsTab;
  }
  details->init(mWorkspace, static_cast<TabType>(tabs), kFolderDiffItemType);
  if (mWorkspaceMode) {
    // Depot details are set up without this tab. The cast passes a null on, so nothing is
    // connected for them.
    if (auto* files = qobject_cast<FileDetailsPane*>(details->pane(FileDetailsTab))) {
      connect(this, &SwooshView::setStatusText, files, &FileDetailsPane::handleStatusText);
      files->useStatusWidget();
    }
  }
  return details;
}

RevDetails* FolderView::getRevDetails(int panePos) const { return qobject_cast<RevDetails*>(getWidget(2, panePos)); }

QWidget* FolderView::getQueryView(int panePos) const {
  // Positions outside the panes give null instead of a lookup in the grid.
  if (panePos < 0 || panePos >= mPaneCount) return nullptr;
  return getWidget(0, panePos);
}

void FolderView::setRevDetailsMinHeight(int height) {
  for (int p = 0; p < mPaneCount; ++p)
    if (RevDetails* d = getRevDetails(p)) d->setMinimumHeight(height);
}

// Takes the smallest size hint, with 300 or 200 as the upper bound. In workspace mode hints of 340
// and 260 give 260, while 340 and 320 give 300. Invalid hints are passed over.
int FolderView::calcRevDetailsMinHeight() const {
  int height = mWorkspaceMode ? 300 : 200;
  for (int p = 0; p < mPaneCount; ++p) {
    RevDetails* d = getRevDetails(p);
    if (!d) continue;
    const QSize hint = d->sizeHint();
    if (hint.isValid() && hint.height() < height) height = hint.height();
  }
  return height;
}

void FolderView::updateRevDetails() {
  if (!mHeadRow) return;
  for (int p = 0; p < mPaneCount; ++p) {
    FolderPane* pane = folderPane(p);
    if (!pane) continue;
    // Each pane reports its first row that is visible, selected and not filtered out. If there is
    // none, nextRow yields null and the details are emptied.
    pane->selectionChanged(mHeadRow->nextRow(kVisibleSelectedShown, 0, p));
  }
}

// ---- View types

void FolderView::switchToViewType(DiffTypes::DataModelType type) {
  const bool flat = DiffTypes::IsFlat(type);
  const bool wasFlat = DiffTypes::IsFlat(mViewType);
  mViewType = type;
  // The view keeps both models from here on; a head row the base view owned
  // would otherwise be deleted by the switch and the tree lost.
  mOwnsHeadRow = false;
  if (flat) {
    if (!wasFlat) {
      // Saved before startLoading, which replaces the head row; this is the link back to the tree.
      mTreeRoot = mHeadRow;
      if (!mFlatRoot) mFlatRoot = DiffAgent::BuildDataForView(type, static_cast<FolderRow*>(mTreeRoot));
    }
    // A flat list has no folders to give context, so it shows unique and changed files and hides
    // identical ones. Going back to the tree shows all three kinds again.
    setFilterMaskNoSideEffects((mFilterMask & ~(FolderRow::UNIQUE | FolderRow::CONTENT)) | FolderRow::IDENTICAL);
    startLoading(mFlatRoot, false);
    if (!mFlatRoot) return;
    // Runs after startLoading because the objects are created there, in loadRows. Before that
    // there would be nothing to validate.
    for (SwooshRow* c = mFlatRoot->firstChild; c; c = c->nextSibling) {
      auto* row = dynamic_cast<FolderRow*>(c);
      if (!row) continue;
      for (int p = 0; p < 2 && p < row->paneCount(); ++p)
        if (Obj::Object* o = row->getObject(p)) o->validate(stash(), 0, true);
    }
  } else {
    setFilterMaskNoSideEffects(mFilterMask & ~kKinds);
    startLoading(mTreeRoot, false);
  }
}

void FolderView::handleViewType(DiffTypes::DataModelType type) {
  // Choosing the type already shown does nothing, which avoids a reload and a reset of the filter.
  if (type != mViewType) switchToViewType(type);
}

SwooshRow* FolderView::rootForViewType(DiffTypes::DataModelType type) const {
  if (type == DiffTypes::FlatModel) return mFlatRoot;
  if (type == DiffTypes::TreeModel) return mTreeRoot;
  return nullptr;
}

// ---- Loading

void FolderView::startLoading(SwooshRow* root, bool own) {
  // The order below matters: the rows need their objects before the existence check, and they have
  // to be filtered before they are counted.
  if (!root) return;
  Trace(2, [&] { return QStringLiteral("FolderView::startLoading()\n") + root->rdump(true, 0); });
  SwooshView::startLoading(root, own);
  // The root is filed under the type being shown, so that a later switch finds it. A view that is
  // flat only never files it as a tree.
  if (mFlatViewOnly) {
    mViewType = DiffTypes::FlatModel;
    mFlatRoot = root;
  } else if (mViewType == DiffTypes::FlatModel) {
    mFlatRoot = root;
  } else {
    mTreeRoot = root;
  }
  // The panes may still point at rows of the previous model, so their scroll positions are set to
  // the start of the new one.
  for (SwooshPane* p : mPaneList) p->mTopRow = root->firstChild;
  loadRows(root);
  // A single top-level row would show nothing but its name, so it is opened at once.
  if (root->childCount() == 1) openRow(root->firstChild);
  renumberDiffs();
  updateViews(-1, true);
}

void FolderView::loadRows(SwooshRow* parent) {
  Trace(1, [&] { return QStringLiteral("FolderView::loadRows() parentRow=") + Address(parent); });
  if (!parent) return;
  // Holds for a direct child of the root: it has a parent, but no grandparent. The rows under such
  // an unmapped group are not filled in until it has been activated.
  if (parent->parent && !parent->parent->parent && parent->getProperty(FolderRow::ORPHAN) &&
      !parent->getProperty(FolderRow::ACTIVATED))
    return;
  // Handles one level only; deeper rows get their objects when their own parent is loaded.
  for (SwooshRow* c = parent->firstChild; c; c = c->nextSibling) {
    auto* row = static_cast<FolderRow*>(c);
    // Has to come first, as checkRowExistsCaseSensitive asks the row's object about the disk.
    createObjObject(row);
    filterRow(row);
    checkRowExistsCaseSensitive(row);
  }
}

// Gives the row a directory, file or file revision for each pane it is in, and drops the object
// where it is not. Without a row or a stash nothing changes.
void FolderView::createObjObject(FolderRow* row) {
  Obj::Stash* s = stash();
  if (!row || !s) return;
  for (int p = 0; p < mPaneCount; ++p) {
    if (!row->inPane(p)) {
      row->clearObject(p);
      continue;
    }
    Ptr<Obj::Object> object;
    if (row->getProperty(SwooshRow::EXPANDABLE)) {
      // The full name of a wildcard mapping would be its pattern, which names no directory, so the
      // base name is used.
      const QString name = row->getProperty(FolderRow::WILD) ? row->getBaseName(p) : row->getFullName(p, false);
      object = s->createDirectory(name);
      Trace(5, [&] {
        return QStringLiteral("createObjObject() stash->createDirectory() name=%1 returned %2")
            .arg(name, ObjectText(object.get()));
      });
    } else {
      QString path = row->getFullPath(p);
      // The stored full path goes first, and the path built from the tree stands in for it. If
      // both are empty the object in the record stays as it was.
      if (path.isEmpty()) path = row->getFullName(p, false);
      if (path.isEmpty()) continue;
      const QString rev = row->getRevision(p);
      // A revision of "-1" is treated like none: the row then gets the file itself and not one of
      // its revisions.
      if (!rev.isEmpty() && rev != QLatin1String("-1")) {
        Ptr<Obj::FileRevision> revision = s->createFileRevision(path, rev);
        object = revision;
        Trace(5, [&] {
          return QStringLiteral("createObjObject() stash->findFileRevision()  name=%1 returned=%2")
              .arg(path, ObjectText(revision.get()));
        });
        Ptr<Obj::File> file = revision ? revision->file() : Ptr<Obj::File>();
        // The data of a revision's file is requested once; a file that has already run its fstat
        // is not asked again.
        if (file && !file->hasRunFstat()) {
          Trace(5, [&] { return QStringLiteral("createObjObject() file->validate() file=") + ObjectText(file.get()); });
          file->validate(s, 0, true);
        }
      } else {
        FolderPane* pane = folderPane(p);
        if (!row->getProperty(FolderRow::TOP_MAP) && !(pane && pane->isLocal)) row->clearObject(p);
        Ptr<Obj::File> file = s->createFile(path);
        // A file without valid data is marked dirty before the row gets it.
        if (file && !file->isValid()) file->dirty(s);
        object = file;
      }
    }
    row->setObject(p, object.get());
  }
  FolderRow* parent = row->parentRow();
  if (!parent || row->getProperty(FolderRow::TOP_MAP)) return;
  // A parent lacking an object in some pane is filled in as well, and the call climbs on from
  // there. It ends at a top-level mapping or at a parent that has an object in every pane.
  for (int p = 0; p < mPaneCount; ++p) {
    if (!parent->getObject(p)) {
      createObjObject(parent);
      return;
    }
  }
}

// Requests fresh data for what lies under a row: an fstat for depot paths, a refresh of the
// directory object for others. The returns inside the loop end the work for all panes, not just
// the current one.
void FolderView::fetchData(SwooshRow* r) {
  auto* row = static_cast<FolderRow*>(r);
  if (!row) return;
  Obj::Stash* s = stash();
  for (int p = 0; p < mPaneCount; ++p) {
    QString path;
    if (row->getProperty(FolderRow::WILD)) {
      path = row->getAltName(p);
      const int at = path.indexOf(Core::Wildcard::Recurse());
      // A pattern is used as it stands only if nothing follows the recursive wildcard. If it is
      // found at 13 with a length of 3 in a text of 16, the sum fits; in a text of 18 something
      // follows and the base name is used.
      if (at >= 0 && at + Core::Wildcard::Recurse().size() != path.size()) path = row->getBaseName(p);
    } else if (row->getProperty(FolderRow::TOP_MAP)) {
      if (row->getProperty(FolderRow::ORPHAN)) return;
      path = row->getBaseName(p);
      if (path.isEmpty()) return;
    } else {
      if (!row->firstChild) return;
      path = row->getFullName(p, false);
    }
    if (Core::Path::IsDepotPath(path)) {
      // The closing slash marks the path as a folder. A wildcard mapping goes without it, since a
      // slash behind a pattern would change what it matches.
      if (row->getProperty(SwooshRow::EXPANDABLE) && !row->getProperty(FolderRow::WILD))
        path = Core::Path::ForceTrailingDelimiter(path);
      scheduleFstat(Op::QXPath::FromUnescapedPath(path), true, false, p);
      continue;
    }
    Obj::Object* object = row->getObject(p);
    if (object && object->objectType() == Obj::DIRECTORY && s) object->dirty(s);
  }
}

void FolderView::blankRowDetected(SwooshRow* row, int pane) {
  auto* folder = static_cast<FolderRow*>(row);
  Trace(1, [&] {
    return QStringLiteral("FolderView::blankRowDetected pos=%1 row=%2 %3\n  row.getObject(0)=%4\n  (1)=%5")
        .arg(pane)
        .arg(Address(row), row ? row->getDrawText(pane) : QString(),
             ObjectText(folder ? folder->getObject(0) : nullptr), ObjectText(folder ? folder->getObject(1) : nullptr));
  });
  if (folder) cascadeFstat(folder, folder->getFullName(pane, false), pane, true);
}

// True means the row may be removed. Mappings and rows with children stay, as does a row whose
// local path is a folder on disk. A row without a local object or path has nothing to keep it.
bool FolderView::testForDelete(SwooshRow* r) {
  auto* row = static_cast<FolderRow*>(r);
  if (!row) return true;
  if (row->getProperty(FolderRow::TOP_MAP) || row->firstChild) return false;
  Obj::Object* object = mLocalIndex >= 0 ? row->getObject(mLocalIndex) : nullptr;
  if (!object) return true;
  auto* spec = dynamic_cast<Obj::FileSpec*>(object);
  const QString local = spec ? spec->localPath(stash()) : QString();
  if (local.isEmpty()) return true;
  return !QDir(local).exists();
}

// ---- Filtering

void FolderView::prefsToFilter() {
  // The settings say what is shown and the mask what is hidden, so each value is inverted. A
  // missing setting counts as shown, and mask bits other than the three kinds are kept.
  unsigned mask = mFilterMask & ~kKinds;
  if (!Prefs::Value<bool>(Prefs::FQ(kFilterUnique), true)) mask |= FolderRow::UNIQUE;
  if (!Prefs::Value<bool>(Prefs::FQ(kFilterContent), true)) mask |= FolderRow::CONTENT;
  if (!Prefs::Value<bool>(Prefs::FQ(kFilterIdentical), true)) mask |= FolderRow::IDENTICAL;
  setFilterMaskNoSideEffects(mask);
}

void FolderView::filterToPrefs() {
  // Inverts the mask back into "shown", the sense prefsToFilter reads; both have to change
  // together.
  Prefs::SetValue<bool>(Prefs::FQ(kFilterUnique), !getFilterProp(FolderRow::UNIQUE));
  Prefs::SetValue<bool>(Prefs::FQ(kFilterContent), !getFilterProp(FolderRow::CONTENT));
  Prefs::SetValue<bool>(Prefs::FQ(kFilterIdentical), !getFilterProp(FolderRow::IDENTICAL));
}

// Decides whether a row is hidden, from the broadest rule to the finest. Early returns leave it
// filtered out, so the rules further down apply only to rows that the earlier ones let pass.
void FolderView::filterRow(SwooshRow* r) {
  auto* row = static_cast<FolderRow*>(r);
  if (!row) return;
  const bool folder = row->getProperty(SwooshRow::EXPANDABLE);
  const bool topMap = row->getProperty(FolderRow::TOP_MAP);
  // Mappings that brought up nothing have no difference to show, so they vanish together with the
  // identical files.
  if ((mFilterMask & FolderRow::IDENTICAL) && topMap && !row->getProperty(FolderRow::ACTIVATED) && !row->firstChild) {
    row->setProperty(SwooshRow::FILTERED_OUT, true);
    return;
  }
  if (mRedAlertOnly) {
    // A folder needs children besides the alert, since an empty one would have nothing to lead the
    // user to; mappings are exempt.
    const bool passes = row->getProperty(SwooshRow::PANE_ANY, FolderRow::RED_ALERT) &&
                        (!folder || topMap || row->firstChild);
    if (!passes) {
      row->setProperty(SwooshRow::FILTERED_OUT, true);
      return;
    }
  }
  if (!folder) {
    // The base rule leaves a row that the mask hides as it finds it.
    row->setProperty(SwooshRow::FILTERED_OUT, true);
    SwooshView::filterRow(row);
    return;
  }
  // A folder stays if it holds at least one kind that is shown. With IDENTICAL (0x4000) hidden, a
  // folder holding 0x4000 has nothing left and goes, while 0xC000 leaves UNIQUE (0x8000) and
  // passes. A folder without any kind is hidden here too.
  const unsigned hidden = mFilterMask & kKinds;
  if (hidden) {
    unsigned held = 0;
    for (int p = 0; p < row->paneCount(); ++p) held |= PaneMask(row, p);
    if ((held & kKinds & ~hidden) == 0) {
      row->setProperty(SwooshRow::FILTERED_OUT, true);
      return;
    }
  }
  bool visible;
  if (mHasFolderFilters && mHasNameFilters) {
    if (!mOrLogic) {
      // When both filter types must hold, the folder filters decide about the folder; the files
      // under it go through the base rule.
      visible = testAgainstFolderFilters(row);
    } else if (!row->getProperty(SwooshRow::FILTERED_OUT)) {
      // With either filter enough, a folder that is visible at this point stays so. The result
      // therefore depends on the state left by earlier steps.
      visible = true;
    } else {
      visible = testAgainstFolderFilters(row);
      // A folder that fits by its path brings its direct children back, even if the name filters
      // had hidden them.
      if (visible)
        for (SwooshRow* c = row->firstChild; c; c = c->nextSibling) c->setProperty(SwooshRow::FILTERED_OUT, false);
    }
  } else if (mHasNameFilters) {
    // While name filters are still running, folders are held back, as it is not yet known which of
    // them will have a matching file.
    visible = !mFiltersRunning;
  } else if (mHasFolderFilters) {
    visible = testAgainstFolderFilters(row);
  } else {
    visible = true;
  }
  row->setProperty(SwooshRow::FILTERED_OUT, !visible);
}

bool FolderView::testAgainstFolderFilters(SwooshRow* r) {
  if (mFilterList.size() < 2) return true;
  auto* row = static_cast<FolderRow*>(r);
  bool any = false;
  for (const SwooshFilter* f : mFilterList) {
    // Entries of the list that are no folder filters or have no pattern do not take part.
    if (!f || !f->folderPathFilter || !f->regexp) continue;
    any = true;
    auto hits = [&](int p) {
      const QString name = row->getFullName(p, true);
      // For a filter with match false, a name that does not fit the pattern is a hit. A name
      // starting with the plain expression also hits, which lets through what lies below a named
      // folder.
      return ExactMatch(*f->regexp, name) == f->match || name.startsWith(f->expression, Qt::CaseSensitive);
    };
    // In OR mode one hit in one pane settles it. In AND mode the first filter that fails does, and
    // the name in pane 0 is the one tested.
    if (mOrLogic) {
      for (int p = 0; p < mPaneCount; ++p)
        if (hits(p)) return true;
    } else if (!hits(0)) {
      return false;
    }
  }
  // Getting here in OR mode means that no filter hit. In AND mode it means that none failed, which
  // counts only if there was a folder filter at all.
  return any && !mOrLogic;
}

// ---- Difference counts and numbers

void FolderView::renumberDiffs(bool) {
  // Counts afresh, so it also repairs numbers after a change of filter. For a row with CONTENT in
  // panes 0 and 1 and a second with UNIQUE in pane 0, pane 0 gets one of each and pane 1 one
  // content. The view totals are 1 and 1, and the rows get the numbers 1 and 2.
  mContentDiffCount = 0;
  mUniqueDiffCount = 0;
  for (SwooshPane* sp : mPaneList) {
    auto* pane = static_cast<FolderPane*>(sp);
    pane->contentCount = 0;
    pane->uniqueCount = 0;
  }
  const bool contentShown = !(mFilterMask & FolderRow::CONTENT);
  const bool uniqueShown = !(mFilterMask & FolderRow::UNIQUE);
  int n = 0;
  for (SwooshRow* r = firstRow(FolderRow::STATUS_VALID_DIFF); r; r = r->nextRow(FolderRow::STATUS_VALID_DIFF, 0, -1)) {
    auto* row = static_cast<FolderRow*>(r);
    row->diffNumber = 0;
    // A hidden row keeps the 0 just set, so the visible differences are numbered without gaps.
    if (row->getProperty(SwooshRow::FILTERED_OUT)) continue;
    bool content = false;
    bool unique = false;
    for (int p = 0; p < mPaneCount; ++p) {
      const unsigned m = PaneMask(row, p);
      if (!(m & SwooshRow::IN_PANE)) continue;
      if (mRedAlertOnly && !(m & FolderRow::RED_ALERT)) continue;
      auto* pane = static_cast<FolderPane*>(mPaneList[p]);
      if (contentShown && (m & FolderRow::CONTENT)) {
        ++pane->contentCount;
        content = true;
      } else if (uniqueShown && (m & FolderRow::UNIQUE)) {
        ++pane->uniqueCount;
        unique = true;
      }
    }
    // A row counts once for the whole view even if it differs in several panes, and as content if
    // it has both kinds.
    if (content) ++mContentDiffCount;
    else if (unique) ++mUniqueDiffCount;
    if (content || unique) row->diffNumber = ++n;
  }
  emit updateDiffCounts();
}

void FolderView::setDiffProp(FolderRow* row, int pane, unsigned mask) {
  if (!row) return;
  // Has to be read before the row changes, as the counters need to know which kind goes away.
  const unsigned old = row->oldDiffMask(pane);
  row->setDiffProp(pane, mask);
  // Folders are not counted, so a change to one leaves the totals and numbers alone.
  if (!row->getProperty(SwooshRow::EXPANDABLE)) updateDiffNumbers(row, pane, old, mask);
}

// Adjusts counters and numbers for one changed file without a recount. The row must carry its new
// mask already, since validDiff is asked further down.
void FolderView::updateDiffNumbers(FolderRow* row, int pane, unsigned oldMask, unsigned newMask) {
  if (!row) return;
  // Tells whether this pane is the only one with the kind. If a row has CONTENT in panes 0 and 1
  // and loses it in pane 0, that pane's count falls but the view total stays; it falls when pane 1
  // loses it too.
  auto alone = [&](unsigned bits) {
    for (int p = 0; p < row->paneCount(); ++p)
      if (p != pane && (PaneMask(row, p) & bits)) return false;
    return true;
  };
  FolderPane* fp = folderPane(pane);
  const bool oldAlone = alone(oldMask & (FolderRow::CONTENT | FolderRow::UNIQUE));
  const bool newAlone = alone(newMask & (FolderRow::CONTENT | FolderRow::UNIQUE));
  if (oldMask & FolderRow::CONTENT) {
    if (fp) --fp->contentCount;
    if (oldAlone) --mContentDiffCount;
  } else if (oldMask & FolderRow::UNIQUE) {
    if (fp) --fp->uniqueCount;
    if (oldAlone) --mUniqueDiffCount;
  }
  if (newMask & FolderRow::CONTENT) {
    if (fp) ++fp->contentCount;
    if (newAlone) ++mContentDiffCount;
  } else if (newMask & FolderRow::UNIQUE) {
    if (fp) ++fp->uniqueCount;
    if (newAlone) ++mUniqueDiffCount;
  }
  const bool isDiff = row->validDiff();
  // The numbers shift only when the row starts or stops being a difference. A mere change of kind
  // keeps its place in the sequence.
  if (isDiff != (row->diffNumber > 0)) {
    auto* next = static_cast<FolderRow*>(row->nextRow(FolderRow::STATUS_VALID_DIFF, 0, -1));
    if (isDiff) {
      // The row takes the number of the next difference and pushes the rest up: in front of number
      // 2 it becomes 2, and the old 2 and 3 become 3 and 4. At the end it takes the total, which
      // already includes it.
      row->diffNumber = next ? next->diffNumber : mContentDiffCount + mUniqueDiffCount;
      for (FolderRow* f = next; f; f = static_cast<FolderRow*>(f->nextRow(FolderRow::STATUS_VALID_DIFF, 0, -1)))
        ++f->diffNumber;
    } else {
      row->diffNumber = 0;
      for (FolderRow* f = next; f; f = static_cast<FolderRow*>(f->nextRow(FolderRow::STATUS_VALID_DIFF, 0, -1)))
        --f->diffNumber;
    }
  }
  emit updateDiffCounts();
}

// An empty selection gives true, so a caller that needs at least one row has to test for that
// itself.
bool FolderView::allUnique() const {
  for (int p = 0; p < mPaneCount; ++p) {
    for (SwooshRow* r : getSelection(p)) {
      auto* row = static_cast<FolderRow*>(r);
      if (row->getProperty(FolderRow::TOP_MAP)) return false;
      if (!(PaneMask(row, p) & FolderRow::UNIQUE)) return false;
      // A folder bears UNIQUE as soon as something below it is unique. It is unique itself only if
      // no second pane has a record for it.
      if (row->getProperty(SwooshRow::EXPANDABLE) && row->paneCount() > 1) {
        int records = 0;
        for (int q = 0; q < row->paneCount(); ++q)
          if (row->getPaneProps(q)) ++records;
        if (records > 1) return false;
      }
    }
  }
  return true;
}

unsigned FolderView::calcFindMask(unsigned findMask) const {
  // When just alerts are shown, searching must skip other rows too, or it would land on rows the
  // user cannot see.
  return mRedAlertOnly ? findMask | FolderRow::STATUS_RED_ALERT : findMask;
}

// ---- Lookups

Ptr<Obj::DiffQuery> FolderView::getQuery(int panePos) const {
  return panePos >= 0 && panePos < mQueries.size() ? mQueries[panePos] : Ptr<Obj::DiffQuery>();
}

// The scope compares the first two sides, so it stays unknown until both have a query.
Obj::Diff::DiffScope FolderView::getScope() const {
  if (mQueries.size() < 2 || !mQueries[0] || !mQueries[1]) return Obj::Diff::UNKNOWN_SCOPE;
  return mQueries[0]->scope(mQueries[1]);
}

int FolderView::getLocalIndex() const {
  // Goes by the flag addPane sets on the pane; -1 means that no side is local.
  for (int p = 0; p < mPaneCount; ++p)
    if (FolderPane* pane = folderPane(p); pane && pane->isLocal) return p;
  return -1;
}

Obj::FileManager* FolderView::getFileManager() const {
  Obj::Stash* s = stash();
  return s ? s->fileManager() : nullptr;
}

SwooshRow* FolderView::getOrphanRow() const {
  if (!mHeadRow) return nullptr;
  // With no rows yet the head row stands in for the orphan group, in line with
  // FolderRow::getBestMatch.
  if (!mHeadRow->firstChild) return mHeadRow;
  for (SwooshRow* c = mHeadRow->firstChild; c; c = c->nextSibling)
    if (c->getProperty(FolderRow::ORPHAN) && c->getProperty(FolderRow::TOP_MAP)) return c;
  return nullptr;
}

// True if the folder containing path is open and visible in the tree. Backslashes are turned first
// so that a single separator has to be searched for.
bool FolderView::isParentPathExpanded(const QString& path) const {
  auto* root = static_cast<FolderRow*>(mHeadRow);
  if (!root) return false;
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  int cut = p.lastIndexOf(QLatin1Char('/'));
  // Skips a closing slash, so "a/b/" gives "a" just like "a/b". A path without a slash is used
  // whole.
  if (cut == p.size() - 1 && cut >= 0) cut = p.lastIndexOf(QLatin1Char('/'), cut - 1);
  const QString parentPath = cut >= 0 ? p.left(cut) : p;
  for (int pane = 0; pane < mPaneCount; ++pane) {
    // The parent is a folder; looked up as a file it would never be found.
    FolderRow* row = root->findCreateRow(parentPath, pane, false, false, true, true);
    // The first pane that knows the folder gives the answer; later panes are asked only if it was
    // not found.
    if (row) return row->isExpandedToHere() && row->getProperty(SwooshRow::OPEN);
  }
  return false;
}

void FolderView::objObjectToIcon(Obj::Object* object, QPixmap& pixmap) const {
  // Without an object the caller's pixmap stays as it was, so it should be set beforehand.
  if (object) pixmap = Gui::IconManager::ObjectIcon(object, stash());
}

// ---- Case conflicts

bool FolderView::isCaseSensitive() const {
  return DiffAgent::IsCaseSensitive(getScope(), mServerCaseSens, Platform::AreLocalFilesCaseSensitive());
}

// The setting chooses between the object's own case-aware check and a plain look at the disk; both
// overloads share the template above.
bool FolderView::existsCaseSensitive(Obj::File* file, bool& exists) {
  return ExistsCaseSensitive(file, exists, mPermitCaseSensitive, stash());
}

bool FolderView::existsCaseSensitive(Obj::Directory* folder, bool& exists) {
  return ExistsCaseSensitive(folder, exists, mPermitCaseSensitive, stash());
}

bool FolderView::existsCaseSensitive(Obj::Object* object, bool& exists) {
  if (!object) return false;
  if (object->objectType() == Obj::FILE) return existsCaseSensitive(static_cast<Obj::File*>(object), exists);
  if (object->objectType() == Obj::DIRECTORY)
    return existsCaseSensitive(static_cast<Obj::Directory*>(object), exists);
  // Other kinds of object give no answer, which callers have to tell apart from "does not exist".
  return false;
}

// Strikes out and alerts on a local item that is not on disk under exactly this spelling. It
// applies to case-sensitive comparisons with a local side, and never to mappings.
void FolderView::checkRowExistsCaseSensitive(FolderRow* row) {
  Trace(1, [&] { return QStringLiteral("FolderView::checkRowExistsCaseSensitive() row=") + SwooshRow::RowToString(row); });
  if (!isCaseSensitive() || !row || row->getProperty(FolderRow::TOP_MAP)) return;
  const int p = getLocalIndex();
  if (p < 0) return;
  Obj::Object* object = row->getObject(p);
  bool exists = false;
  // If the answer is not known, the marks stay as they are; a missing answer must not look like a
  // missing file.
  if (!object || !existsCaseSensitive(object, exists)) return;
  row->setProperty(p, FolderRow::STRIKE_OUT, !exists, SwooshRow::FORCE_IN_PANE);
  // Finding the item removes the strike-out but not the alert, which may have been set for another
  // reason.
  if (!exists) row->setProperty(p, FolderRow::RED_ALERT, true, SwooshRow::FORCE_IN_PANE);
}

// True if the parent folder has entries but none spelled exactly like the row. For the row
// "Readme.txt" a folder with just "README.txt" gives true. A missing or empty folder proves
// nothing and gives false.
bool FolderView::confirmConflict(FolderRow* row) const {
  if (!row || !row->parentRow()) return false;
  const QString name = row->getSortName(mLocalIndex);
  const QDir folder(row->parentRow()->getFullName(mLocalIndex, false));
  if (!folder.exists() || folder.isEmpty(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) return false;
  const QFileInfoList entries =
      folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden, QDir::NoSort);
  for (const QFileInfo& e : entries) {
    const QString f = e.fileName();
    if (f == QLatin1String(".") || f == QLatin1String("..") || f == QLatin1String(".DS_Store")) continue;
    // Compares names from the listing because asking the disk for the name could succeed with
    // another spelling.
    if (f.compare(name, Qt::CaseSensitive) == 0) return false;
  }
  return true;
}

void FolderView::markCaseConflicts() {
  Trace(1, [&] { return QStringLiteral("FolderView::markCaseConflicts completed=%1").arg(mCaseConflictsMarked); });
  // The marking goes over the whole tree, so it is done once. The flag is set only at the end of a
  // full run; a call that stops at the conditions below can try again later.
  if (mCaseConflictsMarked) return;
  const bool localCase = Platform::AreLocalFilesCaseSensitive();
  // If both the server and the disk distinguish case, names that differ only in case can exist
  // side by side; they are then reported only if the Unix setting asks for it.
  const bool runs = mPermitCaseSensitive && isCaseSensitive() &&
                    (!mServerCaseSens || !localCase || mPermitCaseSensitiveOnUnix);
  if (!runs) {
    Trace(4, [&] {
      return QStringLiteral(
                 "FolderView::markCaseConflicts NOPping: mServerCaseSens=%1 Platform::LocalCaseSense()=%2 "
                 "prefPermit=%3 prefPermitUnix=%4\n")
                 .arg(mServerCaseSens)
                 .arg(localCase)
                 .arg(mPermitCaseSensitive)
                 .arg(mPermitCaseSensitiveOnUnix) +
             (mHeadRow ? mHeadRow->rdump(true, 0) : QString());
    });
    return;
  }
  QString root;
  Obj::Stash* s = stash();
  if (s && s->client()) root = FolderDiffUtil::DOSToFDPath(s->client()->value(Op::ROOT).toString());
  // One table per pane, from the lower-cased name to the rows that have it, which avoids comparing
  // each row with every other.
  QVector<QHash<QString, QList<SwooshRow*>>> tables(mPaneCount);
  // Cuts the workspace root off, because differences in how the root is spelled are no conflict.
  // With the root "C:/Work", "C:/Work/Src/a.c" and "c:/work/Src/a.c" agree, while
  // "C:/Work/src/a.c" conflicts with both.
  auto relative = [&](const QString& name) {
    return !root.isEmpty() && name.startsWith(root, Qt::CaseInsensitive) ? name.mid(root.size()) : name;
  };
  const QList<SwooshRow*> rows = mHeadRow ? mHeadRow->flatten() : QList<SwooshRow*>();
  for (SwooshRow* row : rows) {
    for (int p = 0; p < mPaneCount; ++p) {
      // A row has a name in the panes it is in only.
      if (!row->inPane(p)) continue;
      const QString name = row->getFullName(p, false);
      const QString key = name.toLower();
      auto it = tables[p].find(key);
      bool conflict = false;
      if (it != tables[p].end()) {
        for (SwooshRow* other : *it) {
          const QString otherName = other->getFullName(p, false);
          // The root is cut from both names or from neither, as a shortened name and a full one
          // would never be equal.
          const bool bothRooted = !root.isEmpty() && name.startsWith(root, Qt::CaseInsensitive) &&
                                  otherName.startsWith(root, Qt::CaseInsensitive);
          const QString a = bothRooted ? relative(name) : name;
          const QString b = bothRooted ? relative(otherName) : otherName;
          if (a.compare(b, Qt::CaseSensitive) != 0) {
            conflict = true;
            break;
          }
        }
      }
      if (conflict) {
        // The first rows under a name were entered before there was a conflict, so they are marked
        // now. Once the first one has the mark, the others have it too and need no second pass.
        if (!it->first()->getProperty(p, SwooshRow::CASE_CONFLICT))
          for (SwooshRow* other : *it) other->setProperty(p, SwooshRow::CASE_CONFLICT, true, SwooshRow::DONT_FORCE_IN_PANE);
        row->setProperty(p, SwooshRow::CASE_CONFLICT, true, SwooshRow::DONT_FORCE_IN_PANE);
        it->append(row);
      } else {
        // Removes a mark left from before and enters the row, so that later spellings are compared
        // with it.
        row->setProperty(p, SwooshRow::CASE_CONFLICT, false, SwooshRow::FORCE_IN_PANE);
        tables[p][key].append(row);
      }
    }
  }
  mCaseConflictsMarked = true;
}
