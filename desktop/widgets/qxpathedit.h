// The field for a depot or workspace path in a query rule: a folder spec
// name field (typed, recent, "$QXPATH" for the current tree selection, or
// dropped paths in the server's escaping) with a button that opens the file
// path builder. The field and button are its children; the builder belongs
// to the field's window and is deleted after it reports. The workspace is
// not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_QXPATHEDIT_H
#define QX_DESKTOP_WIDGETS_QXPATHEDIT_H

#include <QPointer>
#include <QString>
#include <QWidget>

// Complete for the guarded pointer below, which every includer instantiates.
#include "desktop/widgets/filepathbuildereditor.h"

class IconButton;
class SpecNameEdit;

namespace Shell {
class Workspace;
}

class QXPathEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged USER true)
 public:
  QXPathEdit(QWidget* parent, Shell::Workspace* workspace, bool enableLimit);

  // The spec name: "$QXPATH" for the variable entry.
  QString path() const;
  SpecNameEdit* pathLineEdit() const { return pathEdit; }
  IconButton* builderButton() const { return button; }
  // The builder while it runs, else null.
  FilePathBuilderEditor* editorDialog() const { return dialog; }
  bool enableLimit() const { return limit; }
  void setEnableLimit(bool enable) { limit = enable; }

 public slots:
  void setPath(QString path);
  void onReturnPressed();
  // A folder ending in a delimiter means the folder and all below it.
  void onUpdatePath();
  void onPathDropped(QString path);

 signals:
  void pathChanged(QString path);
  void returnPressed();
  // Owners emit it to have the field commit its text to its recent list.
  void handleReturnPressed();

 private slots:
  void showEditorDialog();
  void editorDialogCancelled();
  void editorDialogAccepted();
  void onSpecNameChanged(QString name);

 private:
  SpecNameEdit* pathEdit;
  IconButton* button;
  Shell::Workspace* workspace;
  bool limit;
  QPointer<FilePathBuilderEditor> dialog;
};

#endif
