/*
 * Joins an editable combo of earlier job views with a button that opens the query builder. Typed,
 * chosen and cleared text is reported through the widget's own signals. The builder starts from
 * the stored initial query, not from the text in the field, and on acceptance hands back both its
 * text and its query.
 */
#include "desktop/widgets/jobviewedit.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "desktop/core/util/platform.h"
#include "desktop/gui/iconbutton.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/jobviewbuilderdialog.h"
#include "desktop/widgets/uiclearablecombobox.h"

static void InitJobViewResources() { Q_INIT_RESOURCE(fields); }

// The builder's size is kept under this key.
static const char kBuilderKey[] = "JobQueryBuilder";

JobViewEdit::JobViewEdit(QWidget* parent) : QWidget(parent) {
  // Comes first, since the button's icon is looked up by a resource path below.
  InitJobViewResources();
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAttribute(Qt::WA_PaintUnclipped);

  combo = new UIClearableComboBox(this);
  combo->setEditable(true);
  layout->addWidget(combo, 1);
  button = new IconButton(QIcon(QStringLiteral(":/query_builder_icon.png")), this);
  button->setObjectName(QStringLiteral("queryBuilderButton"));
  button->setToolTip(tr("Construct a search query"));
  button->setAutoRaise(true);
  // Hidden until setWorkspace() supplies a workspace, which the builder is opened with.
  button->hide();
  layout->addWidget(button, 0);

  connect(button, &IconButton::clicked, this, &JobViewEdit::showEditorDialog);
  connect(combo->lineEdit(), &QLineEdit::textChanged, this, &JobViewEdit::jobViewChanged);
  connect(combo->lineEdit(), &QLineEdit::returnPressed, this, &JobViewEdit::returnPressed);
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, &JobViewEdit::returnPressed);
  connect(combo, &UIClearableComboBox::textCleared, this, &JobViewEdit::returnPressed);
}

void JobViewEdit::setWorkspace(Shell::Workspace* workspace) {
  if (workspace == ws) return;
  ws = workspace;
  button->setVisible(ws != nullptr);
}

QString JobViewEdit::jobView() const { return combo->currentText(); }

// The text is set first because remembering rebuilds the rows and then restores whatever the field
// shows at that moment.
void JobViewEdit::setJobView(const QString& view) {
  combo->setEditText(view);
  rememberJobQuery(view);
}

void JobViewEdit::setPreviousJobQueries(const QStringList& queries) {
  previous = queries;
  updateCombo();
}

// Moves a known text to the front instead of storing it twice: a, b, c becomes b, a, c when b is
// remembered. A new text on a full list of ten makes eleven, and the oldest is dropped.
void JobViewEdit::rememberJobQuery(const QString& text) {
  previous.removeOne(text);
  previous.prepend(text);
  if (previous.size() > kRemembered) previous.removeLast();
  updateCombo();
}

void JobViewEdit::updateCombo() {
  // Rebuilding the rows must not change what the field shows.
  const QString shown = combo->currentText();
  combo->clear();
  combo->insertItems(0, previous);
  // Clearing empties the field, and filling an empty combo can select its first row, so the text
  // is put back last.
  combo->setEditText(shown);
}

void JobViewEdit::setInitialJobQuery(const Query& query) {
  if (query == initial) return;
  initial = query;
  emit initialJobQueryChanged(initial);
}

// The button stays disabled while the builder runs, and both closing slots enable it again.
void JobViewEdit::showEditorDialog() {
  button->setEnabled(false);
  JobViewBuilderDialog* d = new JobViewBuilderDialog(ws, window());
  dialog = d;
  d->setJobQuery(initial);
  connect(d, &QDialog::rejected, this, &JobViewEdit::editorDialogCancelled);
  connect(d, &QDialog::accepted, this, &JobViewEdit::editorDialogAccepted);
  // Replaces the window modality chosen in the dialog's own setup, so the whole application is
  // blocked.
  d->setWindowModality(Qt::ApplicationModal);
  if (Platform::ID() == Platform::MacID) {
    d->setWindowFlags(Qt::Window);
  } else {
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  }
  if (ws && ws->windowManager()) ws->windowManager()->registerWindowSize(kBuilderKey, d);
  // Returns only after the accepted or rejected slot has run. Those slots use deleteLater()
  // because the dialog is still executing at that point.
  d->exec();
}

void JobViewEdit::editorDialogCancelled() {
  button->setEnabled(true);
  if (dialog) dialog->deleteLater();
}

void JobViewEdit::editorDialogAccepted() {
  button->setEnabled(true);
  // The dialog is a child of the window, so the guarded pointer can be null if it was destroyed
  // first.
  if (!dialog) return;
  combo->setEditText(dialog->jobView());
  setInitialJobQuery(dialog->jobQuery());
  dialog->deleteLater();
  // Sent last, so that listeners already find the new text and query in place.
  emit returnPressed();
}
