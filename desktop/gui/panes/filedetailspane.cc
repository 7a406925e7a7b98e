/*
 * Shows a file in a grid of text fields, or hands it to an applet when an entry point for one is
 * configured. createUI builds the grid and then calls showControls, which may hide it behind the
 * applet; from then on updates go to the applet. handleObjectUpdate reads the pane's current
 * object, keeps mFile connected to that object's updated() signal and refills the fields. The
 * status row is separate: handleStatusText fills it with text such as StatusString builds from the
 * table below.
 */
#include "desktop/gui/panes/filedetailspane.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTextEdit>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/shell/shellworkspace.h"

namespace {

// Free functions have no tr() of their own. The context must stay the one given to the
// QT_TRANSLATE_NOOP marks below, or the lookup finds no translation.
QString Tr(const char* text) { return QCoreApplication::translate("FileDetailsPane", text); }

// Holds source strings, translated only when StatusString is called. Pairs left out of an
// initializer are null, which ends the list early; an entry with all three pairs has no null at
// the end and relies on the loop's array bound.
struct StatusText {
  const char* heading;
  // Action and explanation pairs; a null action ends them.
  const char* options[3][2];
};

// By StatusTextType, from 1.
const StatusText kStatusTexts[] = {
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was created locally and has not been marked for add"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Mark for add"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to add the file to the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Delete local file"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " to remove the file from the workspace")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file has the same name as a deleted depot file"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Mark for add"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to re-add the file to the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Delete local file"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " to remove the file from the workspace")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was modified without having been checked out"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Check out"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to submit the changes to the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Get revision"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " (using force option) to replace the file with a copy from the depot")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The depot file is missing from the workspace"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Mark for delete"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to delete the file from the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Get revision"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " (using force option) to restore the depot file in the workspace")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Remove from workspace"),
       QT_TRANSLATE_NOOP("FileDetailsPane",
                         " to notify the Vostrell Server that you have deleted the file from the workspace")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file has been deleted from the depot"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Mark for add"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to re-add the file to the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Get latest revision"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " to remove the file from the workspace")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was marked for add and is no longer in the workspace"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Revert"),
       QT_TRANSLATE_NOOP("FileDetailsPane",
                         " the file to notify the Vostrell Server that you no longer plan to add it to the depot")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was checked out and is no longer in the workspace"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Revert"),
       QT_TRANSLATE_NOOP("FileDetailsPane",
                         " the file to restore the file in the workspace. After the file is restored you can then "
                         "check the file out, mark it for delete or remove it from the workspace")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was modified after having been marked for branch or integrate"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Check out"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " if you intend to submit the changes to the depot")},
      {QT_TRANSLATE_NOOP("FileDetailsPane", "Revert"),
       QT_TRANSLATE_NOOP("FileDetailsPane",
                         " the file to discard the modifications and undo the pending branch or integration action")}}},
    {QT_TRANSLATE_NOOP("FileDetailsPane", "The file was marked for delete, but still exists in your workspace"),
     {{QT_TRANSLATE_NOOP("FileDetailsPane", "Revert"),
       QT_TRANSLATE_NOOP("FileDetailsPane", " the file to discard any modifications and undo the pending delete action")}}},
};

// The rich form's pieces, made once; a function-local static is built
// safely under concurrent first use.
struct RichTemplates {
  // Opens the tags that closing ends, so the two must be used together and edited together.
  QString heading;
  // %1 is the bold action and %2 its explanation. The explanations in the table begin with a
  // space, so none is needed between the two.
  QString option;
  QString closing;
};

const RichTemplates& Templates() {
  static const RichTemplates templates{
      QStringLiteral("<html><body><font color=red><table cellspacing=0 cellpadding=0><tr><td colspan=2>%1</td></tr>"),
      QStringLiteral("<tr><td width=20 align=center>*</td><td><b>%1</b>%2</td></tr>"),
      QStringLiteral("</table></font></body></html>")};
  return templates;
}

// Changes one role in a copy of the widget's own palette, so its other colours stay as they are.
// QPalette::All covers the active, inactive and disabled states.
void SetRed(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::All, QPalette::WindowText, QColor(Qt::red));
  widget->setPalette(palette);
}

}  // namespace

FileDetailsPane::FileDetailsPane(QWidget* parent) : RevPane(parent) {}

// Disconnects while the members still exist, so an update cannot reach a pane that is partly
// destroyed.
FileDetailsPane::~FileDetailsPane() { follow(nullptr); }

QString FileDetailsPane::StatusString(StatusTextType type, bool plain) {
  const int n = static_cast<int>(sizeof(kStatusTexts) / sizeof(kStatusTexts[0]));
  // Types count from 1 and the table from 0: type 3 reads entry 2, the file modified without a
  // checkout. StatusTextNone and values above 9 give a null string. A new type needs its entry at
  // the same position in the table.
  if (type < 1 || type > n) return QString();
  const StatusText& t = kStatusTexts[type - 1];
  if (plain) return Tr(t.heading);
  const RichTemplates& r = Templates();
  QString out = r.heading.arg(Tr(t.heading));
  for (const auto& option : t.options) {
    if (!option[0]) break;
    // Both at once, so a "%" in a translation is not substituted again.
    out += r.option.arg(Tr(option[0]), Tr(option[1]));
  }
  return out + r.closing;
}

void FileDetailsPane::createUI() {
  mOuter = new QGridLayout(this);
  mOuter->setContentsMargins(0, 0, 0, 0);
  // Holds the whole grid in one widget, so showControls can hide it with one call and put the
  // applet into the same cell.
  mContainer = new QWidget(this);
  mOuter->addWidget(mContainer, 0, 0);
  mGrid = new QGridLayout(mContainer);
  if (Platform::ID() == Platform::MacID) mGrid->setContentsMargins(8, 0, 8, 8);

  // Field points at the member to fill, so the loop creates the widget and stores it in one step.
  // The labels are only marked for translation here and are translated by tr() in the loop.
  struct Row {
    const char* label;
    const char* labelName;
    const char* fieldName;
    QLineEdit** field;
  };
  const Row rows[] = {
      {QT_TR_NOOP("Workspace location:"), "localLabel", "local", &mLocal},
      {QT_TR_NOOP("Depot location:"), "depotLabel", "depot", &mDepot},
      {QT_TR_NOOP("Revision:"), "revLabel", "rev", &mRev},
      {QT_TR_NOOP("Date modified:"), "dateLabel", "date", &mDate},
      {QT_TR_NOOP("File size:"), "sizeLabel", "size", &mSize},
      {QT_TR_NOOP("Type:"), "typeLabel", "type", &mType},
      {QT_TR_NOOP("Vostrell filetype:"), "vostrellTypeLabel", "vostrellType", &mVostrellType},
  };
  int row = 0;
  for (const Row& r : rows) {
    *r.field = DisplayField::Create(mContainer).objectName(r.fieldName);
    QLabel* label = DisplayLabel::Create(mContainer).text(tr(r.label)).objectName(r.labelName);
    mGrid->addWidget(label, row, 0);
    mGrid->addWidget(*r.field, row, 1);
    ++row;
  }
  // The seven fields take rows 0 to 6, which puts the status in row 7 and the filler in row 8.
  // These numbers are fixed here and in handleStatusText, so another field row means changing
  // both.
  mStatusLabel = DisplayLabel::Create(mContainer).text(tr("Reconcile options:")).objectName("statusLabel");
  mStatusText = new QTextEdit(mContainer);
  mStatusText->setObjectName(QStringLiteral("statusText"));
  mStatusText->setReadOnly(true);
  mStatusText->setFrameStyle(QFrame::NoFrame);
  SetRed(mStatusText);
  mStatusText->hide();
  mStatusLabel->hide();
  mGrid->addWidget(mStatusLabel, 7, 0, Qt::AlignTop);
  mGrid->addWidget(mStatusText, 7, 1);
  mFiller = new QWidget(mContainer);
  mFiller->setObjectName(QStringLiteral("filler"));
  mGrid->addWidget(mFiller, 8, 0, 1, 2);
  mGrid->setRowStretch(7, 1);
  mGrid->setRowStretch(8, 2);
  showControls();
}

void FileDetailsPane::showControls() {
  // Does nothing before createUI or once an applet exists, so it can be called repeatedly. With no
  // entry point, or when the factory returns null, the grid stays in use and a later call tries
  // again.
  if (mApplet || !mContainer) return;
  const QString entryPoint = appletEntryPoint(Gui::DetailsPaneEntryPoint(Obj::FILE));
  if (entryPoint.isEmpty()) return;
  mApplet = Gui::PaneAppletFactory::Installed()->createObjectApplet(this, mWorkspace, entryPoint, Obj::FILE);
  if (!mApplet) return;
  mApplet->init();
  mOuter->addWidget(mApplet, 0, 0);
  mContainer->hide();
  // The object may have been set before the applet existed, so it is passed on now.
  if (mObject) handleObjectUpdate();
}

void FileDetailsPane::follow(Obj::File* file) {
  // The old file is disconnected before the pointer moves on; otherwise its updates would go on
  // triggering refreshes of this pane.
  if (mFile)
    disconnect(mFile.get(), QOverload<>::of(&Obj::Object::updated), this, &FileDetailsPane::handleObjectUpdate);
  mFile.reset(file);
  if (mFile)
    connect(mFile.get(), QOverload<>::of(&Obj::Object::updated), this, &FileDetailsPane::handleObjectUpdate);
}

void FileDetailsPane::handleObjectUpdate() {
  if (mApplet) mApplet->setObject(mObject, false);
  if (!mObject || mObject->objectType() != Obj::FILE) {
    clearAll();
    return;
  }
  // This method is also the slot for the file's own updates, so the connection is changed only
  // when a different object arrives.
  if (mObject.get() != mFile.get()) follow(qobject_cast<Obj::File*>(mObject.get()));
  // The file is followed even while the pane is not showing, but the fields are left alone then.
  // An applet already received the object at the top.
  if (!isShowing() || mApplet || !mFile || !mContainer) return;
  auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
  mLocal->setText(mFile->localPath(nullptr));
  mDepot->setText(mFile->depotPath(nullptr));
  // With revision 3 in the workspace and 5 at the head this reads "#3 of 5". The two-argument
  // arg() fills both places in one pass, so a "%" in the first value is not replaced by the
  // second.
  mRev->setText(tr("#%1 of %2").arg(mFile->haveRevisionString(), mFile->headRevisionString()));
  mDate->setText(orDash(DateUtility::FormatDate(mFile->localModificationDate())));
  mSize->setText(orDash(mFile->fileSize()));
  mType->setText(orDash(mFile->localKind()));
  mVostrellType->setText(mFile->vostrellFiletype().toString());
}

void FileDetailsPane::clearAll() {
  if (mApplet) {
    mApplet->setObject(Ptr<Obj::Object>(), false);
    return;
  }
  // The field pointers are null until createUI has run. The status row is not touched here;
  // handleStatusText clears it.
  if (!mContainer) return;
  for (QLineEdit* f : {mLocal, mDepot, mRev, mDate, mSize, mType, mVostrellType}) f->clear();
}

void FileDetailsPane::useStatusWidget() {
  if (!mContainer) return;
  mStatusLabel->show();
  mStatusText->show();
}

void FileDetailsPane::handleStatusText(const QString& text) {
  if (mApplet) {
    mApplet->setObject(mObject, false);
    return;
  }
  if (!mContainer) return;
  if (text.isEmpty()) {
    // The filler takes nearly all the spare height, 100 parts against 1 for the hidden status row,
    // which keeps the fields together at the top.
    mGrid->setRowStretch(8, 100);
    mStatusText->clear();
    mStatusText->hide();
    mStatusLabel->hide();
    mFiller->show();
    return;
  }
  // With the filler at 0, the status row's stretch of 1 gets the spare height.
  mGrid->setRowStretch(8, 0);
  // setText guesses the format: the rich form starts with an html tag and is rendered, while a
  // plain sentence is shown as it is.
  mStatusText->setText(text);
  mStatusText->show();
  mStatusLabel->show();
  mFiller->hide();
}
