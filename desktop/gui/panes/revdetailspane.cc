/*
 * Fills a grid of read-only fields from one file revision, or hands the revision to an applet that
 * takes the grid's place. A new object enters through handleObjectUpdate(), which shows a complete
 * revision at once and otherwise asks for it and waits for its update signal. A description of the
 * cut length takes a second such round trip through the revision's change. Both answers may come
 * after the selection has moved on, so each slot compares its sender with the current revision
 * before it writes.
 */
#include "desktop/gui/panes/revdetailspane.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTextEdit>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/obj/change.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"

namespace {

// The user of the revisions of a remote depot.
const char kRemoteDepotUser[] = "remote";

}  // namespace

RevDetailsPane::RevDetailsPane(QWidget* parent) : RevPane(parent) {}

RevDetailsPane::~RevDetailsPane() = default;

void RevDetailsPane::createUI() {
  mLayout = new QGridLayout(this);
  mLayout->setContentsMargins(0, 0, 0, 0);
  // The fields live in this inner widget rather than in the pane itself, so that showControls()
  // can hide them together and put the applet into the same layout cell.
  mContent = new QWidget(this);
  mLayout->addWidget(mContent, 0, 0);
  // Labels take columns 0 and 2, fields columns 1 and 3; the revision and the description span
  // columns 1 to 3.
  auto* grid = new QGridLayout(mContent);
  const bool mac = Platform::ID() == Platform::MacID;
  if (mac) grid->setContentsMargins(8, 0, 8, 8);

  auto label = [this](const QString& text, const char* name) -> QLabel* {
    return DisplayLabel::Create(mContent).text(text).objectName(name);
  };
  auto field = [this](const char* name) -> QLineEdit* { return DisplayField::Create(mContent).objectName(name); };

  mRev = field("rev");
  grid->addWidget(label(tr("Revision:"), "revLabel"), 0, 0);
  grid->addWidget(mRev, 0, 1, 1, 3);

  mDate = field("date");
  grid->addWidget(label(tr("Date submitted:"), "dateLabel"), 1, 0);
  grid->addWidget(mDate, 1, 1);
  // Holds two forms of the change number, a link and a plain field, of which setChange() raises
  // one.
  mChangeStack = new QStackedWidget(mContent);
  mChangeLink = new QLabel(mChangeStack);
  mChangeLink->setObjectName(QStringLiteral("changeLabel"));
  MakeLinkLabel(mChangeLink);
  mChange = field("change");
  mChange->setParent(mChangeStack);
  mChangeStack->addWidget(mChangeLink);
  mChangeStack->addWidget(mChange);
  grid->addWidget(label(tr("Changelist:"), "changeLabel"), 1, 2);
  grid->addWidget(mChangeStack, 1, 3);

  mSubmittedBy = field("submittedBy");
  grid->addWidget(label(tr("Submitted by:"), "submittedByLabel"), 2, 0);
  grid->addWidget(mSubmittedBy, 2, 1);
  mFiletype = field("filetype");
  grid->addWidget(label(tr("Vostrell filetype:"), "filetypeLabel"), 2, 2);
  grid->addWidget(mFiletype, 2, 3);

  mWorkspaceField = field("workspace");
  grid->addWidget(label(tr("Workspace:"), "workspaceLabel"), 3, 0);
  grid->addWidget(mWorkspaceField, 3, 1);
  mSize = field("size");
  grid->addWidget(label(tr("File size:"), "sizeLabel"), 3, 2);
  grid->addWidget(mSize, 3, 3);

  mAction = field("action");
  grid->addWidget(label(tr("Action:"), "actionLabel"), 4, 0);
  grid->addWidget(mAction, 4, 1);

  QLabel* descLabel = label(tr("Description:"), "descriptionLabel");
  descLabel->setAlignment((mac ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  mDesc = new QTextEdit(mContent);
  mDesc->setObjectName(QStringLiteral("mDesc"));
  mDesc->setReadOnly(true);
  mDesc->setFrameStyle(QFrame::NoFrame);
  mDesc->setMinimumHeight(mRev->height());
  grid->addWidget(descLabel, 5, 0);
  grid->addWidget(mDesc, 5, 1, 1, 3);

  connect(mChangeLink, &QLabel::linkActivated, this, &RevDetailsPane::changelistLinkActivated);
  // Has to come last: it may hide mContent and add to mLayout, so both must exist.
  showControls();
}

bool RevDetailsPane::isValidEnough(const Ptr<Obj::FileRevision>& revision) {
  if (!revision) return false;
  if (revision->depotType() == Obj::DEPOT_TYPE_SPEC) return !revision->digest().isEmpty();
  return !revision->user().isEmpty();
}

void RevDetailsPane::handleObjectUpdate() {
  // The reported type is tested besides the cast below, so an object that is a FileRevision by
  // class but reports another type clears the pane.
  if (!mObject || mObject->objectType() != Obj::FILE_REVISION) {
    mRevision.reset();
    clearAll();
    return;
  }
  // The applet gets the revision even while the pane is not showing, whereas the pane's own fields
  // and any fetch wait for the test below.
  if (mApplet) mApplet->setObject(mObject, false);
  mRevision.reset(qobject_cast<Obj::FileRevision*>(mObject.get()));
  if (!isShowing()) return;
  if (isValidEnough(mRevision)) {
    setData();
    return;
  }
  if (!mRevision) return;
  // Connected before validate(), so that an update reported during that call is not missed. The
  // unique connection keeps a revision selected twice before its answer from calling the slot
  // twice.
  connect(mRevision.get(), QOverload<>::of(&Obj::Object::updated), this, &RevDetailsPane::revisionUpdated,
          Qt::UniqueConnection);
  mRevision->validate(mWorkspace ? mWorkspace->stash() : nullptr, 0, true);
}

void RevDetailsPane::revisionUpdated() {
  auto* revision = qobject_cast<Obj::FileRevision*>(sender());
  if (!revision) return;
  // Serves one answer only; later updates of the same revision do not refill the fields by this
  // route.
  disconnect(revision, QOverload<>::of(&Obj::Object::updated), this, &RevDetailsPane::revisionUpdated);
  // A revision selected before the current one may answer late.
  if (revision == mRevision.get()) setData();
}

// The setters called here use mRevision without a test and rely on the check in this method, so
// they should not be called from elsewhere without one. Under an applet the fields are left alone.
void RevDetailsPane::setData() {
  if (!mApplet && mRevision) {
    setUser();
    setChange();
    setDate();
    setAction();
    setDesc();
    setSize();
    setPath();
    setVostrellType();
    setWorkspace();
  }
  mUpdateOnShow = true;
}

void RevDetailsPane::setUser() { mSubmittedBy->setText(mRevision->user()); }

void RevDetailsPane::setChange() {
  const QString n = mRevision->changeString();
  // Change 812 by the user "remote" reads "812 (remote)" in the plain field; by another user it
  // becomes a link, which changelistLinkActivated() opens.
  if (mRevision->user() == QLatin1String(kRemoteDepotUser)) {
    mChange->setText(n + QStringLiteral(" (") + mRevision->user() + QLatin1Char(')'));
    mChangeStack->setCurrentWidget(mChange);
  } else {
    mChangeLink->setText(ChangeLink(n));
    mChangeStack->setCurrentWidget(mChangeLink);
  }
}

void RevDetailsPane::setDate() { mDate->setText(DateUtility::FormatDate(mRevision->date())); }

void RevDetailsPane::setAction() { mAction->setText(mRevision->action()); }

void RevDetailsPane::setDesc() {
  const QString text = mRevision->description();
  // The revision's own text first, so that a change still on its way never
  // leaves the previous revision's description beside this one's fields.
  mDesc->setPlainText(text);
  // A text of exactly 250 characters may have been cut, while one of 249 is taken as complete. A
  // description that really is 250 long also passes through here, and merely ends up replaced by
  // the same text.
  if (text.length() != kCutDescriptionLength) return;
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  if (!stash) return;
  Ptr<Obj::Form> form = stash->formForID(Obj::CHANGE, mRevision->changeString());
  auto* change = qobject_cast<Obj::Change*>(form.get());
  if (!change) return;
  // Once the change has its lists, its description is used at once, with no further request.
  if (change->fetchedLists()) {
    mDesc->setPlainText(change->description());
    return;
  }
  // As with the revision, the connection precedes the request, and the unique flag keeps repeated
  // selections from piling up connections on one change.
  connect(change, QOverload<>::of(&Obj::Object::updated), this, &RevDetailsPane::handleChangeUpdated,
          Qt::UniqueConnection);
  change->dirty(stash);
}

void RevDetailsPane::handleChangeUpdated() {
  auto* change = qobject_cast<Obj::Change*>(sender());
  if (!change) return;
  disconnect(change, QOverload<>::of(&Obj::Object::updated), this, &RevDetailsPane::handleChangeUpdated);
  // The change of a revision no longer shown has nothing to complete.
  if (!mRevision || change->name() != mRevision->changeString()) return;
  // setDesc() asks for a change only while there is no applet, so this case arises when
  // showControls() installed one between the request and this answer. The applet is then given the
  // object again.
  if (mApplet)
    mApplet->setObject(mObject, false);
  else
    mDesc->setPlainText(change->description());
}

void RevDetailsPane::setSize() {
  const QString size = Obj::File::FileSize(mRevision->size());
  // An empty size text is shown as a dash, so the field does not look unfilled.
  mSize->setText(size.isEmpty() ? QStringLiteral("-") : size);
}

void RevDetailsPane::setPath() {
  // Path "//depot/a.txt" with revision string "3" reads "//depot/a.txt#3".
  mRev->setText(mRevision->depotPath() + QLatin1Char('#') + mRevision->revisionString());
}

void RevDetailsPane::setVostrellType() { mFiletype->setText(mRevision->vostrellFiletype().toString()); }

void RevDetailsPane::setWorkspace() { mWorkspaceField->setText(mRevision->client()); }

void RevDetailsPane::clearAll() {
  if (mApplet) {
    mApplet->setObject(Ptr<Obj::Object>(), true);
    return;
  }
  // Before createUI() has run there are no fields to clear.
  if (!mContent) return;
  for (QLineEdit* f : {mRev, mDate, mChange, mSubmittedBy, mFiletype, mWorkspaceField, mSize, mAction}) f->clear();
  mChangeLink->clear();
  mDesc->clear();
}

void RevDetailsPane::changelistLinkActivated(const QString& link) {
  openChange(link);
}

void RevDetailsPane::showControls() {
  // The switch goes one way: once an applet exists, later calls return here and the fields stay
  // hidden.
  if (mApplet) return;
  const QString entryPoint = appletEntryPoint(Gui::DetailsPaneEntryPoint(Obj::FILE_REVISION));
  if (entryPoint.isEmpty()) return;
  mApplet = Gui::PaneAppletFactory::Installed()->createObjectApplet(this, mWorkspace, entryPoint,
                                                                     Obj::FILE_REVISION);
  // A factory that makes no applet leaves the pane with its own fields, as nothing has been hidden
  // yet.
  if (!mApplet) return;
  mApplet->init();
  mApplet->show();
  mContent->hide();
  mLayout->addWidget(mApplet, 0, 0);
  // A switch after the file loaded late shows what is selected already.
  if (mObject) handleObjectUpdate();
}
