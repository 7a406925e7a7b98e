// The "Select User" dialog: the users of a connection (name, e-mail, full
// name, last access), fetched each time it is shown, with the connection's
// own user preselected. getUser runs it modally and answers the picked
// name, or "" when cancelled or when the server refuses the listing. The
// wait cursor it pushes while the list loads is popped exactly once. The
// stash is not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UIBROWSEUSERSDIALOG_H
#define QX_DESKTOP_WIDGETS_UIBROWSEUSERSDIALOG_H

#include <QDialog>
#include <QString>

#include "desktop/op/protectssniffer.h"

class QPushButton;

namespace Obj {
class SpecListModel;
class Stash;
}  // namespace Obj

namespace Shell {
class SpecListView;
}

class UIBrowseUsersDialog : public QDialog {
  Q_OBJECT
 public:
  static QString getUser(Obj::Stash* stash, QWidget* parent);

  explicit UIBrowseUsersDialog(QWidget* parent);
  ~UIBrowseUsersDialog() override;

  void init(Obj::Stash* stash);
  // The selected user's name; "" when no user is selected.
  QString getUser();

  Shell::SpecListView* view() const { return usersView; }
  Obj::SpecListModel* model() const { return usersModel; }
  QPushButton* okButton() const { return ok; }
  bool hasWaitCursor() const { return waitCursor; }

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void usersDone();
  void maxPermChanged(Op::MaxPerm value);

 private:
  void closeNoPermission();
  void popWaitCursor();

  Obj::Stash* stash = nullptr;
  Shell::SpecListView* usersView;
  Obj::SpecListModel* usersModel = nullptr;
  QPushButton* ok;
  bool waitCursor = false;
};

#endif
