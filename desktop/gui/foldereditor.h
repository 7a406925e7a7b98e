// The small dialog that asks for the name of a new folder in the trees of
// saved definitions; a caller may reword its title and prompt to ask for a
// new name instead, fill the name and read it back once accepted. OK is
// enabled exactly while the name is not empty. Owned by its parent.

#ifndef QX_DESKTOP_GUI_FOLDEREDITOR_H
#define QX_DESKTOP_GUI_FOLDEREDITOR_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class FolderEditor : public QDialog {
  Q_OBJECT
 public:
  explicit FolderEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  QLabel* prompt() const { return label; }
  QLineEdit* nameEdit() const { return name; }
  QPushButton* okButton() const { return ok; }

 private slots:
  void okClicked();
  void checkName();

 private:
  QLabel* label;
  QLineEdit* name;
  QPushButton* ok;
};

#endif
