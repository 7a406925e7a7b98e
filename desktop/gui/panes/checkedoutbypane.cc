/*
 * Builds the list of users who have a file open and keeps it in step with the selected object.
 * createUI joins model, proxy and view; handleObjectUpdate then feeds or empties the model.
 */
#include "desktop/gui/panes/checkedoutbypane.h"

#include <QGridLayout>
#include <QPixmap>

#include "desktop/core/util/platform.h"
#include "desktop/gui/admincommandids.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/obj/checkedoutbymodel.h"
#include "desktop/obj/objecttype.h"
#include "desktop/shell/shellworkspace.h"

bool CheckedOutByPaneView::recognizesCommand(const StringID& command) {
  // The refused commands are turned away before the base class, which might accept them, is asked.
  for (const StringID* refused : {&CMD_EDIT_SPEC, &CMD_DELETE_SPEC, &CMD_CHANGE_PASSWORD, &ADMIN_CHANGE_PASSWORD})
    if (command.id() == refused->id()) return false;
  return Gui::DefaultTreeView::recognizesCommand(command);
}

CheckedOutByPane::CheckedOutByPane(QWidget* parent) : RevPane(parent) {}

CheckedOutByPane::~CheckedOutByPane() = default;

void CheckedOutByPane::createUI() {
  auto* grid = new QGridLayout(this);
  mView = new CheckedOutByPaneView(this);
  mView->setObjectName(QStringLiteral("usersList"));
  mView->init(mWorkspace);
  mView->focusOnShow = false;

  mModel = new Obj::CheckedOutByModel(mWorkspace ? mWorkspace->stash() : nullptr, this);
  mModel->registerObjectHandler(Obj::USER, new Gui::Form(mModel->stash()));
  mView->setModel(mView->createProxy(mModel));

  // Comes before the pixmaps, because a ":/" path that is not registered yet yields a null pixmap.
  Gui::InitImageResources();
  mModel->setLockIcon(QPixmap(QStringLiteral(":/revision_badge_edit.png")));
  mView->setHeaderData(Obj::CheckedOutByModel::LockedColumn, QPixmap(QStringLiteral(":/lock.png")),
                       Qt::DecorationRole, Qt::Horizontal);
  // The empty text leaves the lock picture alone in the header.
  mView->setHeaderData(Obj::CheckedOutByModel::LockedColumn, QString(), Qt::DisplayRole, Qt::Horizontal);

  grid->addWidget(mView, 1, 0, 1, 2);
  if (Platform::ID() == Platform::MacID) {
    grid->setContentsMargins(8, 0, 8, 8);
    grid->setSpacing(8);
  }
}

void CheckedOutByPane::handleObjectUpdate() {
  mFile.reset(qobject_cast<Obj::File*>(mObject.get()));
  // An update may arrive before createUI has made the model; mFile is already stored by then.
  if (!mModel) return;
  if (!mFile) {
    // Cleared rows alone would come back with the next update of the file
    // the model still follows.
    if (mModel->file()) mModel->setFile(Ptr<Obj::File>());
    mModel->clear();
    return;
  }
  if (isShowing()) mModel->setFile(mFile);
}
