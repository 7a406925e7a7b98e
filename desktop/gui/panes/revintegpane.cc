/*
 * Shows the integrations of one file revision in a tree, with the revision's name above it. The
 * selected revision goes into the model first; the field and the rows follow once the pane is
 * showing. When the model reports its data, the heading rows are opened, and clicks on rows leave
 * through selectionChanged().
 */
#include "desktop/gui/panes/revintegpane.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include "desktop/core/util/platform.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/integrationsmodel.h"
#include "desktop/obj/objecttype.h"
#include "desktop/shell/shellworkspace.h"

namespace Gui {

// A row without a revision gets an empty label.
QString FileRevisionInteg::label() const { return revision ? revision->depotPath() : QString(); }

Obj::ObjectTreeItem* FileRevisionInteg::createItem(Ptr<Obj::Object> object) {
  if (!object) return nullptr;
  switch (object->objectType()) {
    // Revisions below a row get this same class again, so the depot path label holds at each
    // level. Types other than revisions and texts get no item.
    case Obj::FILE_REVISION: return new FileRevisionInteg(stash());
    case Obj::TEXT: return new Text(stash());
    default: return nullptr;
  }
}

}  // namespace Gui

RevIntegPane::RevIntegPane(QWidget* parent) : RevPane(parent) {}

RevIntegPane::~RevIntegPane() = default;

void RevIntegPane::createUI() {
  auto* grid = new QGridLayout(this);
  if (Platform::ID() == Platform::MacID) {
    grid->setContentsMargins(8, 0, 8, 8);
    grid->setSpacing(8);
  }
  mField = DisplayField::Create(this).objectName("fileDisplay");
  grid->addWidget(DisplayLabel::Create(this).text(tr("Revision:")).objectName("label"), 0, 0);
  grid->addWidget(mField, 0, 1);

  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  mView = new Gui::DefaultTreeView(this);
  mView->setObjectName(QStringLiteral("integ"));
  mView->init(mWorkspace);
  mView->setRootIsDecorated(true);
  mView->focusOnShow = false;
  mView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid->addWidget(mView, 1, 0, 1, 2);
  grid->setColumnStretch(1, 10);
  grid->setRowStretch(1, 10);

  mModel = new Obj::IntegrationsModel(stash, this);
  // The root is of the pane's own row class, so that its createItem() decides which items stand
  // for the objects below it.
  mModel->setRootItem(new Gui::FileRevisionInteg(stash));
  mModel->setEmptyModelString(tr("This revision not used in any integrations"));
  mModel->setSourcesText(tr("Sources (contributing content to this revision)"));
  mModel->setTargetsText(tr("Targets (receiving content from this revision)"));
  connect(mModel, &Obj::IntegrationsModel::dataReady, this, &RevIntegPane::handleDataReady);
  mView->setModel(mModel);
  // Qt emits clicked for the mouse, so moving through the rows with the keyboard passes on no
  // selection.
  connect(mView, &QAbstractItemView::clicked, this, &RevIntegPane::handleSelectionChange);
}

void RevIntegPane::handleObjectUpdate() {
  auto* revision = qobject_cast<Obj::FileRevision*>(mObject.get());
  if (!revision || revision->objectType() != Obj::FILE_REVISION) {
    clearAll();
    return;
  }
  // Stored even while the pane is hidden, and before setPath(), which reads the revision back from
  // the model. Only showRevisions() waits for the pane to show.
  mModel->setRevision(Ptr<Obj::FileRevision>(revision));
  if (!isShowing()) return;
  setPath();
  mModel->showRevisions();
}

void RevIntegPane::setPath() {
  if (Ptr<Obj::FileRevision> r = mModel->revision()) mField->setText(r->nameRevision());
}

void RevIntegPane::handleDataReady(int groups) {
  if (groups == 0) return;
  QAbstractItemModel* model = mView->model();
  // There are at most two headings, sources and targets. The row count bound ends the loop after
  // row 0 if just one is there.
  for (int row = 0; row < 2 && row < model->rowCount(); ++row) {
    const QModelIndex group = model->index(row, 0);
    mView->expand(group);
    // Lets the heading text run across all columns instead of being confined to the first.
    mView->setFirstColumnSpanned(row, QModelIndex(), true);
  }
}

void RevIntegPane::handleSelectionChange(const QModelIndex& index) {
  if (index.row() < 0 || index.column() < 0 || !index.model()) return;
  emit selectionChanged(RevIntegTab, index);
}

void RevIntegPane::clearAll() {
  // Before createUI() has run, neither the model nor the field exists.
  if (!mModel) return;
  mModel->clear();
  mField->clear();
}
