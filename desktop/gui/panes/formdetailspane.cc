/*
 * Fills the details tab from the pane's object, either with built-in widgets or with an applet
 * that replaces them. In FormDetailsPane, mForm points to whichever of the two is in use, so
 * handleObjectUpdate() needs no case for it. SubmittedDetailsPane lays out its own fields and
 * stays connected to the change it shows, so each updated() signal runs handleObjectUpdate()
 * again. In both, createUI() ends with showControls(), which makes the swap and passes on an
 * object that is already there.
 */
#include "desktop/gui/panes/formdetailspane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/expandabletextedit.h"
#include "desktop/gui/formwidget.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/op/context.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/shell/shellworkspace.h"

FormDetailsPane::FormDetailsPane(QWidget* parent) : RevPane(parent) {}

FormDetailsPane::~FormDetailsPane() = default;

void FormDetailsPane::createUI() {
  mEditButton = new QPushButton(tr("Edit"), this);
  mEditButton->setObjectName(QStringLiteral("edit"));

  mBox = new QVBoxLayout(this);
  mBox->setSpacing(0);
  mBox->setContentsMargins(0, 0, Platform::ID() == Platform::MacID ? 5 : 0, 0);

  mFormWidget = new Gui::FormWidget(this);
  mFormWidget->setObjectName(QStringLiteral("form"));
  // Connected before init(), so no label created from that call on can miss the slot.
  if (mObjectType == Obj::PENDING_CHANGE)
    connect(mFormWidget, &Gui::FormWidget::labelCreated, this, &FormDetailsPane::onLabelCreated);
  mFormWidget->init(mWorkspace ? mWorkspace->stash() : nullptr, mObjectType);
  mForm = mFormWidget;

  mEditButtonHolder = new QWidget(this);
  mEditButtonHolder->setObjectName(QStringLiteral("editButtonHolder"));
  auto* holderLayout = new QHBoxLayout(mEditButtonHolder);
  holderLayout->setContentsMargins(6, 6, 6, 6);
  holderLayout->addStretch();
  holderLayout->addWidget(mEditButton);

  mBox->addWidget(mFormWidget);
  mBox->addWidget(mEditButtonHolder);

  // The pane's background shows through the form.
  QPalette palette = mFormWidget->palette();
  palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
  mFormWidget->setPalette(palette);

  // Comes last because it needs mBox and mFormWidget, and because an applet has to replace the
  // mForm set above.
  showControls();
}

// A null object, or one that is no form, reaches the form widget or applet as a null form.
void FormDetailsPane::handleObjectUpdate() {
  if (mForm) mForm->setForm(Ptr<Obj::Form>(qobject_cast<Obj::Form*>(mObject.get())), true);
}

void FormDetailsPane::enableEditButton(bool enable) {
  if (mEditButton) mEditButton->setEnabled(enable);
}

void FormDetailsPane::onLabelCreated(QLabel* label) {
  // A pending change's type field says who may see the change.
  if (label && label->objectName() == QLatin1String("TypeLabel")) label->setText(tr("Access type:"));
}

// Can be called repeatedly: once an applet exists, later calls return at once. With no entry
// point, or when the factory returns null, the built-in form stays in use and a later call tries
// again.
void FormDetailsPane::showControls() {
  if (mApplet || !mFormWidget) return;
  const QString entryPoint = appletEntryPoint(Gui::DetailsPaneEntryPoint(mObjectType));
  if (entryPoint.isEmpty()) return;
  mApplet = Gui::PaneAppletFactory::Installed()->createFormApplet(this, mWorkspace, entryPoint);
  if (!mApplet) return;
  mApplet->init(mWorkspace ? mWorkspace->stash() : nullptr, mObjectType);
  mForm = mApplet;
  mFormWidget->hide();
  // Index 0 puts the applet where the form was, above the edit button's holder. The hidden form
  // stays in the layout but takes no space.
  mBox->insertWidget(0, mApplet);
  if (mObject) handleObjectUpdate();
}

SubmittedDetailsPane::SubmittedDetailsPane(QWidget* parent) : FormDetailsPane(parent) {}

// Disconnects while this class's members still exist; QObject's own destructor would do so only
// after they are gone.
SubmittedDetailsPane::~SubmittedDetailsPane() { follow(nullptr); }

// Doesn't call the base version, so mForm, mFormWidget and the edit button stay null here. The
// outer grid has one cell, which showControls() reuses for the applet.
void SubmittedDetailsPane::createUI() {
  mLayout = new QGridLayout(this);
  mLayout->setContentsMargins(0, 0, 0, 0);
  mContent = new QWidget(this);
  mLayout->addWidget(mContent, 0, 0);
  auto* grid = new QGridLayout(mContent);
  if (Platform::ID() == Platform::MacID) grid->setContentsMargins(8, 0, 8, 8);
  grid->setColumnStretch(1, 100);
  grid->setColumnStretch(3, 100);

  auto label = [this](const QString& text, const char* name) -> QLabel* {
    return DisplayLabel::Create(mContent).text(text).objectName(name);
  };
  auto field = [this](const char* name) -> QLineEdit* { return DisplayField::Create(mContent).objectName(name); };

  mChangeLink = new QLabel(mContent);
  mChangeLink->setObjectName(QStringLiteral("change"));
  MakeLinkLabel(mChangeLink);
  grid->addWidget(label(tr("Changelist:"), "changeLabel"), 0, 0);
  grid->addWidget(mChangeLink, 0, 1);
  mWorkspaceField = field("workspace");
  grid->addWidget(label(tr("Workspace:"), "workspaceLabel"), 0, 2);
  grid->addWidget(mWorkspaceField, 0, 3);

  mDate = field("date");
  grid->addWidget(label(tr("Date submitted:"), "dateLabel"), 1, 0);
  grid->addWidget(mDate, 1, 1);
  mSubmittedBy = field("submittedBy");
  grid->addWidget(label(tr("Submitted by:"), "submittedByLabel"), 1, 2);
  grid->addWidget(mSubmittedBy, 1, 3);

  QLabel* typeLabel = label(tr("Access type:"), "changeTypeLabel");
  mAccessType = field("accessType");
  Op::Context* context = mWorkspace ? mWorkspace->context() : nullptr;
  // Without a context the version counts as 0, so the access type is hidden. At version 30 the
  // access type takes row 2 and the description row 3; at 29 the description moves up to row 2.
  const int version = context ? context->serverProtocol().serverVersion() : 0;
  int row = 2;
  if (version >= kAccessTypeServerVersion) {
    grid->addWidget(typeLabel, row, 0);
    grid->addWidget(mAccessType, row, 1);
    ++row;
  } else {
    typeLabel->hide();
    // Hidden but still created, so handleObjectUpdate() and clearAll() can write to the field
    // without a test.
    mAccessType->hide();
  }

  QLabel* descLabel = label(tr("Description:"), "descLabel");
  mDesc = new Gui::ExpandableTextEdit(mContent);
  mDesc->setObjectName(QStringLiteral("desc"));
  mDesc->setReadOnly(true);
  mDesc->setFrameStyle(QFrame::NoFrame);
  mDesc->setMinimumHeight(descLabel->height());
  grid->addWidget(descLabel, row, 0, Qt::AlignTop);
  grid->addWidget(mDesc, row, 1, 1, 3);

  connect(mChangeLink, &QLabel::linkActivated, this, &SubmittedDetailsPane::changelistLinkActivated);
  showControls();
}

void SubmittedDetailsPane::showControls() {
  if (mApplet || !mContent) return;
  const QString entryPoint = appletEntryPoint(Gui::DetailsPaneEntryPoint(mObjectType));
  if (entryPoint.isEmpty()) return;
  mApplet = Gui::PaneAppletFactory::Installed()->createFormApplet(this, mWorkspace, entryPoint);
  if (!mApplet) return;
  mApplet->init(mWorkspace ? mWorkspace->stash() : nullptr, mObjectType);
  mLayout->addWidget(mApplet, 0, 0);
  mContent->hide();
  if (mObject) handleObjectUpdate();
}

// Moves the updated() connection from the old change to the new one; null just ends it. Without
// the disconnect, a change no longer shown would keep refreshing the pane, and following the same
// one twice would run the slot twice per update.
void SubmittedDetailsPane::follow(Obj::Change* change) {
  if (mChange)
    disconnect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &SubmittedDetailsPane::handleObjectUpdate);
  mChange.reset(change);
  if (mChange)
    connect(mChange.get(), QOverload<>::of(&Obj::Object::updated), this, &SubmittedDetailsPane::handleObjectUpdate);
}

// Runs both for a new object and for an update of the held change. Comparing the pointers tells
// them apart, so a plain update leaves the connection alone. An object that is no change ends the
// following and clears the pane.
void SubmittedDetailsPane::handleObjectUpdate() {
  if (mApplet) mApplet->setForm(Ptr<Obj::Form>(qobject_cast<Obj::Form*>(mObject.get())), false);
  if (mObject.get() != mChange.get()) {
    follow(qobject_cast<Obj::Change*>(mObject.get()));
    if (!mChange) {
      clearAll();
      return;
    }
  }
  if (!mChange) {
    clearAll();
    return;
  }
  // Returns only after follow(), so that later updates of the change reach the applet too; the
  // hidden fields need no text.
  if (mApplet) return;
  mChangeLink->setText(ChangeLink(QString::number(mChange->changeNum())));
  mWorkspaceField->setText(mChange->value(QStringLiteral("Client")).toString());
  mDate->setText(DateUtility::FormatDate(mChange->date()));
  mSubmittedBy->setText(mChange->user());
  // Set only when it differs, so an update keeps the reader's scroll
  // position and selection.
  const QString description = mChange->description();
  if (mDesc->toPlainText() != description) mDesc->setPlainText(description);
  switch (mChange->changeType()) {
    case Obj::ChangelistTypeRestricted: mAccessType->setText(tr("restricted")); break;
    case Obj::ChangelistTypePublic: mAccessType->setText(tr("public")); break;
    case Obj::ChangelistTypeNone: break;
  }
}

// An applet is emptied by giving it a null form. The mContent test covers a call made before
// createUI().
void SubmittedDetailsPane::clearAll() {
  if (mApplet) {
    mApplet->setForm(Ptr<Obj::Form>(), false);
    return;
  }
  if (!mContent) return;
  mChangeLink->clear();
  for (QLineEdit* f : {mWorkspaceField, mDate, mSubmittedBy, mAccessType}) f->clear();
  mDesc->clear();
}

void SubmittedDetailsPane::changelistLinkActivated(const QString& link) { openChange(link); }
