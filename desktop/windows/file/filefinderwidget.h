// The file finder form the saved-filter editor lays out: the folder scope,
// the name query editor over the file finder's delegate, the restriction
// label and the deleted-files check box. The option editor is added by the
// filter editor, which also keeps the metadata.

#ifndef QX_DESKTOP_WINDOWS_FILE_FILEFINDERWIDGET_H
#define QX_DESKTOP_WINDOWS_FILE_FILEFINDERWIDGET_H

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QLabel;
class QueryEditor;
class UIFileComboFilter;
class UIFileComboOptions;

namespace Shell {
class Workspace;
}

namespace Ui {

class FileFinderWidget : public QWidget {
 public:
  FileFinderWidget() = default;
  // Deletes the label when the filter editor never placed it.
  ~FileFinderWidget() override;
  void setupUi(QWidget* form, Shell::Workspace* workspace);

  UIFileComboFilter* fileFilter = nullptr;
  QCheckBox* includeDeleted = nullptr;
  // Not in the layout: the filter editor places it.
  QLabel* ModifiedLabel = nullptr;
  UIFileComboOptions* fileComboOptions = nullptr;
  QueryEditor* queryEditor = nullptr;
  QHash<QString, QVariant> metadata;

 private:
  QPointer<QLabel> unplacedLabel;
};

}  // namespace Ui

#endif
