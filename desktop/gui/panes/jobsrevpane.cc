/*
 * Lists the jobs attached to a submitted change and can show their number in the tab title.
 * handleObjectUpdate() does both halves of the work: if the change's lists are not there yet, a
 * visible pane asks for them with validate(), and the change's next updated() signal runs the
 * method again to fill the model.
 */
#include "desktop/gui/panes/jobsrevpane.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/job.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/joblistview.h"

JobsRevPane::JobsRevPane(QWidget* parent) : RevPane(parent) {}

JobsRevPane::~JobsRevPane() { follow(nullptr); }

void JobsRevPane::createUI() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  mModel = new Obj::SpecObjectModel(stash, Obj::JOB, this);
  mModel->registerObjectHandler(Obj::JOB, new Gui::Form(stash));
  mModel->setEmptyModelString(QString());

  mView = new JobListView(this);
  mView->setObjectName(QStringLiteral("jobs"));
  mView->init(mWorkspace);
  mView->focusOnShow = false;
  mView->setModel(mView->createProxy(mModel));
  mView->configureColumns(mView->defaultColumns(), Shell::PreferenceHeaderView::FixedColumns);
  mView->QTreeView::header()->setSortIndicatorShown(false);
  mView->QTreeView::header()->setStretchLastSection(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mView);
  if (Platform::ID() == Platform::MacID) {
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(8);
  }
}

// The old change is disconnected before the pointer is replaced; afterwards it could no longer be
// reached through mChange.
void JobsRevPane::follow(Obj::Change* change) {
  if (mChange)
    disconnect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &JobsRevPane::handleObjectUpdate);
  mChange.reset(change);
  if (mChange)
    connect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &JobsRevPane::handleObjectUpdate);
}

// An empty count means no number at all, while "0" is shown: "12" adds " (12)" to the title and
// "0" adds " (0)".
void JobsRevPane::setTitle(const QString& count) {
  if (!mTabWidget) return;
  QString title = Obj::FormList::Name(Obj::JOB, true);
  if (!count.isEmpty()) title += QStringLiteral(" (") + count + QLatin1Char(')');
  mTabWidget->setTabText(mTabWidget->indexOf(this), title);
}

void JobsRevPane::handleObjectUpdate() {
  if (!mModel) return;
  // Another type of object is ignored and leaves the pane as it is, but a null object goes on,
  // ends the following and empties the model.
  if (mObject && mObject->objectType() != Obj::CHANGE) return;
  if (mObject.get() != mChange.get()) follow(qobject_cast<Obj::Change*>(mObject.get()));
  const bool counts = Gui::ShowItemCounts();
  setTitle(counts ? QStringLiteral("0") : QString());
  if (!mChange) {
    mModel->clear();
    return;
  }
  mView->changelist = Ptr<Obj::Changelist>(mChange.get());
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  // Jobs and their count are read only once the lists are fetched; until then the title keeps the
  // "0" set above, or no number with counts off.
  if (mChange->fetchedLists()) {
    QHash<QString, Ptr<Obj::Job>> jobs = mChange->jobHash(stash);
    mModel->reconcileList<Obj::Job>(jobs);
    setTitle(counts ? QString::number(mChange->jobCount()) : QString());
  } else if (isVisible()) {
    // Counted or not, a pane on screen needs the change's lists: with
    // counts on, nothing else would fetch them and the title would stay 0.
    mChange->validate(stash, 0, true);
  }
}
