// An editable combo box whose rows below firstRecentIndex are a list of
// recent entries, newest first: committed text goes on top, a picked entry
// moves to the top, the oldest falls off a full list. Rows above are fixed
// entries (a browse entry, variables) that the list logic never moves;
// whoever inserts one raises firstRecentIndex and the maximum count by one.
// Nothing is stored; owners keep the list between runs. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_MOSTRECENTCOMBO_H
#define QX_DESKTOP_WIDGETS_MOSTRECENTCOMBO_H

#include <QComboBox>
#include <QSet>
#include <QString>

#include "desktop/core/util/query.h"
#include "desktop/shell/showpage.h"

namespace Obj {
class Form;
}
namespace Shell {
class Workspace;
}

class MostRecentCombo : public QComboBox {
  Q_OBJECT
 public:
  // Places of the recent section.
  static constexpr int kRecentCount = 15;

  explicit MostRecentCombo(QWidget* parent = nullptr);

  QString browseString() const;
  int firstRecentIndex() const { return firstRecent; }
  void setFirstRecentIndex(int index) { firstRecent = index; }
  bool navigatedByKeys() const { return keyNavigated; }

  // Replaces the recent rows by texts, sorted; true when they changed.
  bool reconcileData(const QSet<QString>& texts);
  // For owners that replace the line edit.
  void connectLinedit();
  // For owners that keep their own row order.
  void disconnectActivated();

  virtual void showFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query);
  virtual void browseForSpec() {}

 public slots:
  void handleReturnPressed();
  // Commits the current text; true when a row was inserted.
  bool updateState(bool emitActivated);
  virtual void handleActivated(int index);
  // Owners connect textActivated here.
  void onActivated(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private slots:
  virtual void handleFormSelected(Obj::Form** formList, int size);

 private:
  int firstRecent = 0;
  bool keyNavigated = false;
};

#endif
