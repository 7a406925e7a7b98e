// The questions asked around opening files for work: whether to go on when
// some selected files are imported from another stream (optionally with
// the submittable ones only), whether to get the latest revision before a
// check-out, and in which depot location a local file or folder is added.
// The caller owns each dialog, runs exec() and then reads the check box,
// the choice or the combo box. GUI thread only.

#ifndef QX_DESKTOP_GUI_FILEQUESTIONDIALOGS_H
#define QX_DESKTOP_GUI_FILEQUESTIONDIALOGS_H

#include <QDialog>
#include <QStringList>

#include "desktop/core/util/stringid.h"
#include "desktop/op/qxpath.h"

class DialogButtonBox;
class QCheckBox;
class QCloseEvent;
class QComboBox;

namespace Gui {

// The setting the sync question turns off when told not to ask again.
extern const char WARN_ON_OUT_OF_DATE[];

class ImportFilesDialog : public QDialog {
  Q_OBJECT
 public:
  // command: what the user started; it picks the verb of the texts.
  ImportFilesDialog(QWidget* parent, const StringID& command);

  // Checked: run on the submittable files only.
  QCheckBox* importCheckbox() const { return mImportCheckbox; }

  // "add", "delete", "reopen" or, for any other command, "check out".
  static QString Verb(const StringID& command);

 private:
  QCheckBox* mImportCheckbox;
};

class SyncFilesDialog : public QDialog {
  Q_OBJECT
 public:
  enum Choice { CancelSync = 0, GetLatest = 1, KeepRevision = 2 };

  // count: how many files; more than one asks in the plural.
  SyncFilesDialog(QWidget* parent, int count);

  int choice() const { return mChoice; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void cancelSync();
  void getLatest();
  void keepRevision();

 private:
  void saveDoNotPrompt();

  DialogButtonBox* buttonBox;
  int mChoice = CancelSync;
  QCheckBox* doNotPrompt;
};

class ChooseOverlayPathDialog : public QDialog {
  Q_OBJECT
 public:
  // path: the local file, or a folder ending in "..."; locations: the
  // candidate depot locations.
  ChooseOverlayPathDialog(QWidget* parent, const Op::QXPath& path, const QStringList& locations);

  QComboBox* combo() const { return mCombo; }

 private:
  QComboBox* mCombo;
};

}  // namespace Gui

#endif
