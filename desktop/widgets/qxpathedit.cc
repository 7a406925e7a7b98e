#include "desktop/widgets/qxpathedit.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/iconbutton.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/qxpath.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uilineedit.h"

// The builder button's image is the query editor's.
static void InitPathEditResources() { Q_INIT_RESOURCE(queryeditor); }

QXPathEdit::QXPathEdit(QWidget* parent, Shell::Workspace* ws, bool enableLimit)
    : QWidget(parent), workspace(ws), limit(enableLimit) {
  InitPathEditResources();
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setAttribute(Qt::WA_PaintUnclipped);
  setObjectName(QStringLiteral("QXPathEdit"));

  pathEdit = new SpecNameEdit(Obj::DIRECTORY, workspace, this);
  pathEdit->setObjectName(QStringLiteral("QXPathLineEdit"));
  layout->addWidget(pathEdit, 1);
  button = new IconButton(this);
  button->setObjectName(QStringLiteral("pathBuilderButton"));
  button->setIcon(QIcon(QStringLiteral(":/path_build_icon.png")));
  button->setToolTip(tr("Construct a file path"));
  button->setAutoRaise(true);
  layout->addWidget(button, 0);

  connect(button, &IconButton::clicked, this, &QXPathEdit::showEditorDialog);
  connect(pathEdit->editField(), &QLineEdit::returnPressed, this, &QXPathEdit::onReturnPressed);
  connect(pathEdit, &UIClearableComboBox::textCleared, this, &QXPathEdit::onReturnPressed);
  connect(pathEdit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QXPathEdit::onReturnPressed);
  // The field takes dropped files and folders once it is the line edit
  // that accepts them.
  if (auto* dropField = qobject_cast<UILineEdit*>(pathEdit->editField()))
    connect(dropField, &UILineEdit::pathDropped, this, &QXPathEdit::onPathDropped);
  connect(pathEdit, &SpecNameEdit::specNameChanged, this, &QXPathEdit::onSpecNameChanged);
  connect(this, &QXPathEdit::handleReturnPressed, pathEdit, &MostRecentCombo::handleReturnPressed);
}

QString QXPathEdit::path() const { return pathEdit->specName(); }

void QXPathEdit::setPath(QString text) {
  if (text != path()) pathEdit->setSpecName(text);
}

void QXPathEdit::onReturnPressed() { emit returnPressed(); }

void QXPathEdit::onUpdatePath() {
  const QString p = path();
  if (Core::Path::HasTrailingDelimiter(p)) setPath(p + Core::Wildcard::Recurse());
}

void QXPathEdit::onPathDropped(QString dropped) {
  setPath(Op::QXPath::FromUnescapedPath(dropped).qxEscapedPath());
  emit returnPressed();
}

void QXPathEdit::onSpecNameChanged(QString name) {
  // A variable cannot be edited in the builder.
  button->setEnabled(name != SpecNameEdit::PathVariable());
}

void QXPathEdit::showEditorDialog() {
  if (dialog) return;
  button->setEnabled(false);
  FilePathBuilderEditor* d = new FilePathBuilderEditor(workspace, window(), limit);
  dialog = d;
  d->init(Op::QXPath::FromQXEscapedPathWithLimit(path()));
  connect(d, &QDialog::rejected, this, &QXPathEdit::editorDialogCancelled);
  connect(d, &QDialog::accepted, this, &QXPathEdit::editorDialogAccepted);
  d->setWindowModality(Qt::ApplicationModal);
  if (Platform::ID() == Platform::MacID) {
    d->setWindowFlags(Qt::Window);
  } else {
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  }
  d->setAttribute(Qt::WA_QuitOnClose, false);
  d->show();
}

void QXPathEdit::editorDialogCancelled() {
  if (auto* d = qobject_cast<FilePathBuilderEditor*>(sender())) d->deleteLater();
  button->setEnabled(true);
}

void QXPathEdit::editorDialogAccepted() {
  auto* d = qobject_cast<FilePathBuilderEditor*>(sender());
  if (!d) return;
  setPath(d->path().qxEscapedPath());
  d->deleteLater();
  button->setEnabled(true);
  // Also for an unchanged path: owners read it as "apply".
  emit returnPressed();
}
