// The file path builder: a modal dialog that composes a depot or workspace
// path from a folder, whether its subfolders count, which of its files (all,
// or names that are, contain, start or end with a text) and an optional
// revision range, showing the path in the server's escaping as it is
// built; and the command handler that opens it on its own. The widgets are
// the dialog's children; the workspace is not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FILEPATHBUILDEREDITOR_H
#define QX_DESKTOP_WIDGETS_FILEPATHBUILDEREDITOR_H

#include <QDialog>
#include <QMetaType>
#include <QString>

#include "desktop/gui/commandhandler.h"
#include "desktop/op/qxpath.h"

class FilePathLimitWidget;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Shell {
class Workspace;
}

class FilePathBuilderEditor : public QDialog {
  Q_OBJECT
  Q_PROPERTY(Op::QXPath path READ path WRITE setPath NOTIFY pathChanged)
 public:
  // Rows of the file-name kind combo.
  enum Kind { Contains = 0, Is = 1, BeginsWith = 2, EndsWith = 3 };

  // showLimit shows the revision range; hidden, it still adds its limit.
  FilePathBuilderEditor(Shell::Workspace* workspace, QWidget* parent, bool showLimit);

  // Sets the controls from the path, which is kept until the next rebuild.
  void init(const Op::QXPath& path);
  void init() { init(Op::QXPath()); }

  // The path as last built.
  Op::QXPath path() const { return current; }
  // The folder part, with "..." when subfolders are included.
  QString folderName() const;
  // The file part in the desktop escaping: a pattern, a name, "*" or empty.
  QString fileName() const;
  // Rebuilds the stored path from the controls.
  void buildPath();

  static QString fileContainsString();
  static QString fileIsString();
  static QString fileBeginsWithString();
  static QString fileEndsWithString();
  // The match kind that rebuilds a name with wildcards as typed; empty when
  // none does.
  static QString PatternKind(const QString& name);

  FilePathLimitWidget* limitWidget() const { return limits; }
  QLineEdit* folderEdit() const { return folder; }
  QPushButton* browseButton() const { return browseBtn; }
  QCheckBox* subfoldersCheck() const { return subfolders; }
  QRadioButton* allFilesRadio() const { return allFiles; }
  QRadioButton* fileNameRadio() const { return fileNameBtn; }
  QComboBox* fileNameCombo() const { return kindCombo; }
  QLineEdit* fileNameEdit() const { return nameEdit; }
  QLineEdit* previewEdit() const { return preview; }
  QPushButton* okButton() const { return ok; }
  QPushButton* cancelButton() const { return cancel; }

 public slots:
  void setPath(Op::QXPath path);
  void okClicked();
  void browse();

 signals:
  void pathChanged(Op::QXPath path);

 protected:
  // Refreshes the preview before the dialog handles any event.
  bool event(QEvent* event) override;

 private:
  void setKind(const QString& text);
  void refreshPreview();

  Shell::Workspace* workspace;
  FilePathLimitWidget* limits = nullptr;
  Op::QXPath current;
  QLineEdit* folder = nullptr;
  QPushButton* browseBtn = nullptr;
  QCheckBox* subfolders = nullptr;
  QRadioButton* allFiles = nullptr;
  QRadioButton* fileNameBtn = nullptr;
  QComboBox* kindCombo = nullptr;
  QLineEdit* nameEdit = nullptr;
  QLineEdit* preview = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QButtonGroup* filesGroup = nullptr;
};

// Opens the builder with its revision range for the command's workspace;
// the user copies the path from its preview.
class FBHandler : public Gui::CommandHandler {
  Q_OBJECT
 public:
  // Enabled exactly with a workspace whose client is valid.
  bool customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) override;
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override;
};

#endif
