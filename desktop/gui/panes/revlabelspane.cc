/*
 * Lists the labels that apply to one file revision, with one request running at a time. mRevision
 * is the revision the current request is for, while mObject is the latest selection; the two may
 * differ until the answer arrives. handleListUpdated() then compares them and starts over for the
 * newer selection if needed.
 */
#include "desktop/gui/panes/revlabelspane.h"

#include <QGridLayout>
#include <QLineEdit>

#include "desktop/core/util/platform.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/qxpath.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/speclistview.h"

RevLabelsPane::RevLabelsPane(QWidget* parent) : RevPane(parent) {}

RevLabelsPane::~RevLabelsPane() = default;

Op::QXPath RevLabelsPane::RevisionRange(const Obj::FileRevision& revision) {
  Op::QXPath path = Op::QXPath::FromUnescapedPath(revision.depotPath());
  Op::FileSpecLimit limit(Op::RevisionLimit, QString::number(revision.revision()), Op::OperatorNone);
  // The limit is given itself as its range, so for revision 3 both ends of the range are 3.
  limit.addRange(limit, 0);
  path.setSpecLimit(limit);
  return path;
}

void RevLabelsPane::createUI() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  // A parent, not a watched owner: the model goes with the pane's children.
  mModel = new Obj::SpecListModel(stash, Obj::LABEL);
  mModel->setParent(this);
  mModel->registerObjectHandler(Obj::LABEL, new Gui::Form(stash));
  mModel->registerObjectHandler(Obj::TEXT, new Gui::Text(stash));
  mModel->setAutoConnect(false);

  mView = new Shell::SpecListView(this);
  mView->setObjectName(QString::fromLatin1(metaObject()->className()));
  mView->init(mWorkspace);
  mView->setContextMenuPolicy(Qt::NoContextMenu);
  mView->focusOnShow = false;
  mView->setModel(mView->createProxy(mModel));
  mView->configureColumns({QStringLiteral("Label"), QStringLiteral("Update"), QStringLiteral("Access"),
                           QStringLiteral("Owner"), QStringLiteral("Options"), QStringLiteral("Description")},
                          Shell::PreferenceHeaderView::UserColumns);
  // Qt::NoContextMenu leaves a right click to the parent widget, so the header needs the setting
  // as well as the view.
  if (mView->preferenceHeader()) mView->preferenceHeader()->setContextMenuPolicy(Qt::NoContextMenu);

  auto* grid = new QGridLayout(this);
  mField = DisplayField::Create(this).objectName("file");
  grid->addWidget(DisplayLabel::Create(this).text(tr("Revision:")).objectName("fileLabel"), 0, 0);
  grid->addWidget(mField, 0, 1);
  grid->addWidget(mView, 1, 0, 1, 2);
  grid->setColumnStretch(1, 10);
  grid->setRowStretch(1, 10);
  if (Platform::ID() == Platform::MacID) {
    grid->setContentsMargins(8, 0, 8, 8);
    grid->setSpacing(8);
  }
  // A changed label may now hold or drop this revision, so the list is asked for again. Passing
  // the pane as context ends the connection when the pane is destroyed.
  if (stash) connect(stash, &Obj::Stash::labelUpdated, this, [this] { handleObjectUpdate(); });
}

void RevLabelsPane::handleObjectUpdate() {
  clearAll();
  auto* revision = qobject_cast<Obj::FileRevision*>(mObject.get());
  if (!revision || revision->objectType() != Obj::FILE_REVISION) return;
  // Left alone during a request, since handleListUpdated() needs the revision that was asked for
  // to notice a newer selection.
  if (!mFetching && revision != mRevision.get()) mRevision.reset(revision);
  if (!isShowing()) return;
  mField->setText(mRevision->nameRevision());
  if (!mFetching) handleListUpdated();
}

// Works in two roles told apart by mFetching: called directly it starts a request, called by the
// model's signal it ends one. If A is being fetched when B is selected, mRevision stays A; A's
// answer clears the flag, B differs from A, and handleObjectUpdate() empties the list and starts
// the request for B.
void RevLabelsPane::handleListUpdated() {
  if (mFetching) {
    disconnect(mModel, &Obj::SpecListModel::listUpdated, this, &RevLabelsPane::handleListUpdated);
    mFetching = false;
    if (mObject.get() != mRevision.get()) handleObjectUpdate();
    return;
  }
  if (!mRevision || !mModel) return;
  mModel->setPathFilter(RevisionRange(*mRevision));
  mModel->refreshList(0);
  // The connection lasts from here to the first listUpdated, so list updates outside a request do
  // not reach the slot.
  connect(mModel, &Obj::SpecListModel::listUpdated, this, &RevLabelsPane::handleListUpdated);
  mFetching = true;
}

void RevLabelsPane::clearAll() {
  // Allows a call before createUI() has made the model and the field.
  if (!mModel) return;
  mModel->clear();
  mField->clear();
}
