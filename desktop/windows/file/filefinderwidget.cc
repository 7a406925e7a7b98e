#include "desktop/windows/file/filefinderwidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/obj/objecttype.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/uicombofilter.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/file/findfilequeryeditordelegate.h"

namespace Ui {

namespace {
QString Tr(const char* text) { return QCoreApplication::translate("UIFileViewer", text); }
}  // namespace

FileFinderWidget::~FileFinderWidget() {
  if (unplacedLabel && !unplacedLabel->parent()) delete unplacedLabel.data();
}

void FileFinderWidget::setupUi(QWidget* form, Shell::Workspace* workspace) {
  setParent(form);
  setObjectName(QStringLiteral("FileFinderWidget"));
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);

  fileFilter = new UIFileComboFilter(form, false);
  fileFilter->setObjectName(QStringLiteral("fileFilter"));
  fileFilter->init(workspace, true, UILineEdit::AcceptMaskForObjectType(Obj::DIRECTORY), false);
  layout->addWidget(fileFilter);
  layout->addSpacing(10);

  auto* nameLabel = new QLabel(Tr("Name matches any of the following:"), form);
  nameLabel->setObjectName(QStringLiteral("NameLabel"));
  nameLabel->setAttribute(Qt::WA_MacSmallSize);
  layout->addWidget(nameLabel);

  queryEditor = new QueryEditor(form);
  queryEditor->setNestingMode(QueryEditor::NestingModeList);
  queryEditor->setDelegate(new FindFileQueryEditorDelegate(workspace));
  queryEditor->setShowStartAtQueryPart(QueryEditor::QueryPartSecond);
  if (queryEditor->keyCounterFilter()) queryEditor->keyCounterFilter()->runCounter(false);
  layout->addWidget(queryEditor);

  ModifiedLabel = new QLabel(Tr("Submission date or changelist:"));
  ModifiedLabel->setObjectName(QStringLiteral("ModifiedLabel"));
  ModifiedLabel->setAttribute(Qt::WA_MacSmallSize);
  unplacedLabel = ModifiedLabel;
  layout->addSpacing(5);

  includeDeleted = new QCheckBox(Tr("Include deleted depot files"));
  includeDeleted->setObjectName(QStringLiteral("includeDeleted"));
  layout->addWidget(includeDeleted);
}

}  // namespace Ui
