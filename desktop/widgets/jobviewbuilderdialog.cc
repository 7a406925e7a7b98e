/*
 * Lets the user compose a job query in rule rows and shows the matching job view text below them.
 * Each queryChanged from the query editor goes through the converter into the read-only preview,
 * which is also where jobView() reads its result. The flow is one way: text put into the preview
 * does not alter the rules. Separately, the scroll bar's state is saved when a row is requested or
 * removed and used once the scroll range changes.
 */
#include "desktop/widgets/jobviewbuilderdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "desktop/gui/objectnameutil.h"
#include "desktop/op/queryjobviewconverter.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/queryeditor.h"

namespace Ui {

// Creates and lays out the widgets and connects the button box to accept and reject. It must run
// before anything else touches the form's pointers, which are null until then.
void JobViewBuilderDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("JobViewBuilderDialog"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->resize(570, 135);
  QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  policy.setHeightForWidth(dialog->sizePolicy().hasHeightForWidth());
  dialog->setSizePolicy(policy);
  dialog->setSizeGripEnabled(true);

  QVBoxLayout* layout = new QVBoxLayout(dialog);
  QMargins margins = layout->contentsMargins();
  margins.setTop(12);
  layout->setContentsMargins(margins);

  scrollArea = new QScrollArea(dialog);
  scrollArea->setObjectName(QStringLiteral("JobViewBuilderScrollArea"));
  scrollArea->setWidgetResizable(true);
  // With no horizontal bar, rows wider than the view could not be reached, hence the minimum width
  // set below.
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setMinimumWidth(640);
  queryEditor = new QueryEditor;
  queryEditor->setObjectName(QStringLiteral("queryEditor"));
  queryEditor->setLayoutStyle(::QueryEditor::LayoutStyleTwoPart);
  // The fixed vertical policy keeps the editor at the height it asks for, so added rows make the
  // area scroll instead of being squeezed together.
  queryEditor->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  // The editor was made without a parent; the scroll area takes ownership of it here.
  scrollArea->setWidget(queryEditor);
  layout->addWidget(scrollArea);

  layout->addItem(new QSpacerItem(0, 15, QSizePolicy::Minimum, QSizePolicy::Minimum));
  // The leading colons matter: inside this namespace the plain name means the form class, which
  // has no tr().
  QLabel* label = new QLabel(::JobViewBuilderDialog::tr("Query preview:"), dialog);
  label->setObjectName(QStringLiteral("previewLabel"));
  layout->addWidget(label);
  preview = new QLineEdit(dialog);
  preview->setObjectName(QStringLiteral("preview"));
  preview->setReadOnly(true);
  layout->addWidget(preview);
  buttons = new QDialogButtonBox(Qt::Horizontal, dialog);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);

  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  dialog->setWindowTitle(::JobViewBuilderDialog::tr("Job Query Builder"));
}

}  // namespace Ui

JobViewBuilderDialog::JobViewBuilderDialog(Shell::Workspace* workspace, QWidget* parent)
    : QDialog(parent), ui(new Ui::JobViewBuilderDialog) {
  ui->setupUi(this);
  ObjectNameUtil::ApplyStandardButtonNames(ui->buttons);
  // Connected before the delegate is set and the query is reset below, so a change signalled by
  // either already reaches the preview.
  connect(ui->queryEditor, &QueryEditor::queryChanged, this, &JobViewBuilderDialog::onQueryChanged);
  connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &JobViewBuilderDialog::sliderRangeChanged);
  ui->queryEditor->setNestingMode(QueryEditor::NestingModeCompound);
  // A job view is plain text for the server: no rule may hold a variable.
  auto* delegate = new JobQueryEditorDelegate(workspace);
  // Has to come before the delegate is handed over, because the setting is read when a name editor
  // is made and does not reach editors that already exist.
  delegate->setEditorsUseVariables(false);
  ui->queryEditor->setDelegate(delegate);
  connect(ui->queryEditor, &QueryEditor::removeRowRequested, this, &JobViewBuilderDialog::onAddOrRemoveRowRequested);
  connect(ui->queryEditor, &QueryEditor::childComparisonRowRequested, this,
          &JobViewBuilderDialog::onAddOrRemoveRowRequested);
  ui->queryEditor->resetQuery();
}

// Frees only the struct of pointers; the widgets themselves are children of the dialog and go with
// it.
JobViewBuilderDialog::~JobViewBuilderDialog() { delete ui; }

QueryEditor* JobViewBuilderDialog::queryEditor() const { return ui->queryEditor; }
QLineEdit* JobViewBuilderDialog::previewField() const { return ui->preview; }
QScrollArea* JobViewBuilderDialog::scrollArea() const { return ui->scrollArea; }

Query JobViewBuilderDialog::jobQuery() const { return ui->queryEditor->query(); }

// An equal query is dropped, so the rows are not rebuilt for nothing. A null query has no rules to
// show and puts the editor back to its starting state instead.
void JobViewBuilderDialog::setJobQuery(const Query& query) {
  if (query == jobQuery()) return;
  if (query.isNull()) {
    ui->queryEditor->resetQuery();
  } else {
    ui->queryEditor->setQuery(query);
  }
}

QString JobViewBuilderDialog::jobView() const { return ui->preview->text(); }

// Writes the preview only; the next change in the rule rows overwrites it.
void JobViewBuilderDialog::setJobView(const QString& view) { ui->preview->setText(view); }

void JobViewBuilderDialog::onQueryChanged(const Query& query) {
  // No form: every field may be searched. An empty form would have none
  // of them, and every rule's term would fall out of the preview.
  setJobView(Op::QueryJobViewConverter::JobViewFromQuery(query, nullptr));
}

// Saves the position and maximum that sliderRangeChanged() compares with, so it must run while the
// bar still has its old range.
void JobViewBuilderDialog::onAddOrRemoveRowRequested() {
  QScrollBar* bar = ui->scrollArea->verticalScrollBar();
  scrollPosition = bar->value();
  scrollMaximum = bar->maximum();
}

// Tells shrinking from growing by the saved maximum. With 300 and position 120 saved, a new
// maximum of 260 means rows went away and the bar returns to 120; a maximum of 340 means rows were
// added, and the row named by the editor is scrolled into view. If the new maximum is below the
// saved position, the bar limits the value itself. Before any row request the saved maximum is 0,
// so only the second branch can run.
void JobViewBuilderDialog::sliderRangeChanged() {
  QScrollBar* bar = ui->scrollArea->verticalScrollBar();
  if (bar->maximum() < scrollMaximum) {
    bar->setValue(scrollPosition);
  } else if (QWidget* row = ui->queryEditor->ensureVisibleWidget()) {
    ui->scrollArea->ensureWidgetVisible(row, kVisibleMargin, kVisibleMargin);
    // Cleared after use, so a later range change does not pull the view back to the same row.
    ui->queryEditor->setEnsureVisibleWidget(nullptr);
  }
}

void JobViewBuilderDialog::changeEvent(QEvent* event) { QDialog::changeEvent(event); }
