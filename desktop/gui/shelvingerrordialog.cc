/*
 * Builds the whole dialog in its constructor: the message, a read-only list of the files joined by
 * newlines, and an OK button that accepts. The widgets are children of the dialog, which deletes
 * them.
 */
#include "desktop/gui/shelvingerrordialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "desktop/gui/dialogutil.h"
#include "desktop/settings/platform.h"

ShelvingErrorDialog::ShelvingErrorDialog(const QString& message, const QStringList& files, QWidget* parent)
    : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setWindowFlags(DialogUtil::MessageWindowFlags());
  setSizeGripEnabled(true);
  setWindowTitle(Platform::ApplicationName());

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(message, this));
  QTextEdit* list = new QTextEdit(this);
  list->setReadOnly(true);
  // Paths are shown as they are, never as markup.
  list->setPlainText(files.join(QLatin1Char('\n')));
  layout->addWidget(list);
  QPushButton* ok = new QPushButton(tr("OK"), this);
  // The caption is translated, so the object name is the fixed handle for finding the button.
  ok->setObjectName(QStringLiteral("ok"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);

  resize(450, 70);
}
