// The saved-filter editor's panel for file searches: the file finder form
// with the changelist or date restriction below the name rows. A search
// reads back as its name rows, then the folder scope ("PATH"), the
// restriction and "includeDeleted" as far as they are given. The form and
// its widgets are children of the panel widget. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_FILE_FILESEARCHFILTERPANEL_H
#define QX_DESKTOP_WINDOWS_FILE_FILESEARCHFILTERPANEL_H

#include "desktop/widgets/editfiltereditor.h"

class UIFileComboOptions;

namespace Ui {
class FileFinderWidget;
}

class FileSearchFilterPanel : public EditFilterPanel {
 public:
  FileSearchFilterPanel(QWidget* panel, Shell::Workspace* workspace, const Query& query, QWidget* dialog);

  QueryEditor* queryEditor() const override;
  QWidget* form() const override;
  Query query() const override;

  Ui::FileFinderWidget* finder() const { return finderForm; }
  UIFileComboOptions* options() const { return comboOptions; }

 private:
  Ui::FileFinderWidget* finderForm;
  UIFileComboOptions* comboOptions = nullptr;
};

// Makes the filter editor use this panel for file searches (type 14); the
// program calls it once at start.
void RegisterFileSearchFilterPanel();

#endif
