/*
 * Shows a folder together with the change that is selected for it: the folder as a revision range,
 * and the change's date, user, link and description. The folder comes from the pane's filter and
 * the change from its object, so handleObjectUpdate needs both. It keeps mChange connected to
 * handleChangeUpdated, which later replaces the description when the change has been fetched. As
 * in the file pane, showControls may hide the grid behind an applet, which then receives the
 * change as a form and the folder as the selected item.
 */
#include "desktop/gui/panes/folderdetailspane.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"

FolderDetailsPane::FolderDetailsPane(QWidget* parent) : RevPane(parent) {}

FolderDetailsPane::~FolderDetailsPane() { follow(nullptr); }

void FolderDetailsPane::createUI() {
  mOuter = new QGridLayout(this);
  mOuter->setContentsMargins(0, 0, 0, 0);
  mContainer = new QWidget(this);
  auto* grid = new QGridLayout(mContainer);
  // Columns 1 and 3 hold the values and share the spare width equally; the folder and description
  // fields span columns 1 to 3.
  grid->setColumnStretch(1, 100);
  grid->setColumnStretch(3, 100);
  const bool mac = Platform::ID() == Platform::MacID;
  if (mac) grid->setContentsMargins(8, 0, 8, 8);

  auto label = [this](const QString& text, const char* name) -> QLabel* {
    return DisplayLabel::Create(mContainer).text(text).objectName(name);
  };
  auto field = [this](const char* name) -> QLineEdit* {
    return DisplayField::Create(mContainer).objectName(name);
  };

  mFolderField = field("folder");
  grid->addWidget(label(tr("Revision:"), "folderLabel"), 0, 0);
  grid->addWidget(mFolderField, 0, 1, 1, 3);

  mDate = field("date");
  grid->addWidget(label(tr("Date submitted:"), "dateLabel"), 1, 0);
  grid->addWidget(mDate, 1, 1);
  grid->addWidget(label(tr("Changelist:"), "changeLabel"), 1, 2);
  mChangeLink = new QLabel(mContainer);
  mChangeLink->setObjectName(QStringLiteral("change"));
  MakeLinkLabel(mChangeLink);
  connect(mChangeLink, &QLabel::linkActivated, this, &FolderDetailsPane::changelistLinkActivated);
  grid->addWidget(mChangeLink, 1, 3, Qt::AlignLeft);

  mSubmittedBy = field("submittedBy");
  grid->addWidget(label(tr("Submitted by:"), "submittedByLabel"), 2, 0);
  grid->addWidget(mSubmittedBy, 2, 1);

  QLabel* descLabel = label(tr("Description:"), "descLabel");
  descLabel->setAlignment((mac ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  mDesc = new QTextEdit(mContainer);
  mDesc->setObjectName(QStringLiteral("mDesc"));
  mDesc->setFrameStyle(QFrame::NoFrame);
  mDesc->setReadOnly(true);
  // Uses the folder field's height, so that field has to be created first.
  mDesc->setMinimumHeight(mFolderField->height());
  grid->addWidget(descLabel, 3, 0);
  grid->addWidget(mDesc, 3, 1, 1, 3);

  mOuter->addWidget(mContainer, 0, 0);
  showControls();
}

void FolderDetailsPane::showControls() {
  if (mApplet || !mContainer) return;
  const QString entryPoint = appletEntryPoint(Gui::FolderHistoryEntryPoint());
  if (entryPoint.isEmpty()) return;
  mApplet = Gui::PaneAppletFactory::Installed()->createFormApplet(this, mWorkspace, entryPoint);
  if (!mApplet) return;
  mApplet->init(mWorkspace ? mWorkspace->stash() : nullptr, Obj::CHANGE);
  mOuter->addWidget(mApplet, 0, 0);
  mContainer->hide();
  if (mObject) handleObjectUpdate();
}

void FolderDetailsPane::follow(Obj::Change* change) {
  if (mChange)
    disconnect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &FolderDetailsPane::handleChangeUpdated);
  mChange.reset(change);
  if (mChange)
    connect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &FolderDetailsPane::handleChangeUpdated);
}

void FolderDetailsPane::handleObjectUpdate() {
  // Without a filter there is no folder to show, whatever object is selected.
  if (mFilter.isEmpty()) {
    clearAll();
    return;
  }
  if (mApplet) mApplet->setForm(Ptr<Obj::Form>(qobject_cast<Obj::Form*>(mObject.get())), false);
  // Reconnecting the same change would count as a first connection and
  // fetch it again.
  if (mObject.get() != mChange.get()) follow(qobject_cast<Obj::Change*>(mObject.get()));
  QString path = mFilter;
  // The trailing wildcard is cut off so that the rest names the directory itself.
  if (path.endsWith(Core::Wildcard::Recurse(), Qt::CaseSensitive)) path.chop(Core::Wildcard::Recurse().size());
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  mFolder = stash ? stash->createDirectory(path) : Ptr<Obj::Directory>();
  if (!isShowing()) return;
  // Clears before the checks below, so a missing folder or an object that is not a change leaves
  // the pane blank instead of showing the previous values.
  clearAll();
  if (!mFolder || !mChange || mChange->objectType() != Obj::CHANGE) return;
  if (mApplet) {
    mApplet->setForm(Ptr<Obj::Form>(mChange.get()), false);
    mApplet->setSelectedItem(Ptr<Obj::Object>(mFolder.get()));
    return;
  }
  setPath();
  mSubmittedBy->setText(mChange->user());
  setChange();
  mDate->setText(DateUtility::FormatDate(mChange->date()));
  const QString description = mChange->description();
  mDesc->setPlainText(description);
  // A description cut by the list is completed by the change's own fetch,
  // which brings it through handleChangeUpdated.
  if (description.length() == kCutDescriptionLength) mChange->dirty(stash);
}

void FolderDetailsPane::setPath() { setPath(mFolder); }

void FolderDetailsPane::setPath(Ptr<Obj::Directory> folder) {
  // Accepts only the folder now shown, so a call for an earlier one cannot overwrite the field.
  if (!folder || folder != mFolder) return;
  mFolderField->setText(RevisionRange(folder->path(), mChange ? mChange->name() : QString(), folder->isLocal()));
}

// Writes a folder up to a change: "//depot/a" and "//depot/a/..." both give "//depot/a/...@12" for
// change 12. The depot root gets "...@" without a further slash. An empty change leaves the path
// without a range.
QString FolderDetailsPane::RevisionRange(const QString& path, const QString& change, bool local) {
  QString text = path;
  if (!change.isEmpty()) {
    if (text == Core::Path::DepotRootPath())
      text += QStringLiteral("...@");
    else if (text.endsWith(QStringLiteral("/..."), Qt::CaseSensitive))
      text += QLatin1Char('@');
    else
      text += QStringLiteral("/...@");
    text += change;
  }
  // Only local paths take the platform's separators; depot paths keep their forward slashes.
  return local ? Platform::ToNativeSeparators(text) : text;
}

void FolderDetailsPane::setChange() {
  if (mChange) mChangeLink->setText(ChangeLink(mChange->name()));
}

// Replaces just the description. Running handleObjectUpdate here instead would ask for another
// fetch whenever the full text is exactly kCutDescriptionLength long.
void FolderDetailsPane::handleChangeUpdated() {
  if (!mChange) return;
  if (mApplet)
    mApplet->setForm(Ptr<Obj::Form>(mChange.get()), false);
  else
    mDesc->setPlainText(mChange->description());
}

void FolderDetailsPane::clearAll() {
  // The applet holds its own copy of the selection, so both its form and its item are reset; the
  // grid behind it is hidden and needs no clearing.
  if (mApplet) {
    mApplet->setForm(Ptr<Obj::Form>(), false);
    mApplet->setSelectedItem(Ptr<Obj::Object>());
    return;
  }
  if (!mContainer) return;
  for (QLineEdit* f : {mDate, mSubmittedBy, mFolderField}) f->clear();
  mChangeLink->clear();
  mDesc->clear();
}

void FolderDetailsPane::changelistLinkActivated(const QString& link) { openChange(link); }
