// The chooser of a file revision specifier: a combo box of kinds (revision,
// changelist, workspace, date and time, label, have) and a stack with one
// value page per offered kind, read as a file spec limit and set from one.
// Not a widget: it builds both widgets as children of the owner's widget,
// which places them and owns them; each page is built once. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UICOMBOOPTIONS_H
#define QX_DESKTOP_WIDGETS_UICOMBOOPTIONS_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include "desktop/op/filespeclimit.h"

class QComboBox;
class QDateTimeEdit;
class QDragEnterEvent;
class QDropEvent;
class QPushButton;
class QStackedWidget;
class QWidget;
class UILineEdit;
class UIListEntry;

namespace Shell {
class Workspace;
}

class UIComboOptions : public QObject {
  Q_OBJECT
 public:
  // The bits of set and isSet.
  enum Option : unsigned {
    RevisionOption = 1,
    ChangeOption = 2,
    ClientOption = 4,
    DateOption = 8,
    LabelOption = 16,
    HaveOption = 32
  };
  // The kinds, which are not the combo's rows: those stand in build order.
  enum IndexType { RevisionIndex = 0, ChangeIndex, ClientIndex, DateIndex, LabelIndex, HaveIndex };
  static const int kKinds = 6;
  // The highest changelist number the change field takes.
  static const int kMaxChange = 2000000000;

  UIComboOptions(Shell::Workspace* workspace, QWidget* parent);

  void setBrowseLabel(const QString& label) { browseLabel = label; }
  void set(unsigned bits, bool on);
  bool isSet(unsigned bits) const { return (options & bits) != 0; }
  void setMode(IndexType kind);
  IndexType mode() const;
  Op::FileSpecLimit limit() const;
  void setLimit(const Op::FileSpecLimit& limit);
  QDateTime dateTime() const;
  void enableInputValidation(bool on);
  void show();
  void hide();
  QWidget* defaultLayedOutWidget();
  // The leader's combo switches this object's pages too; both offer the
  // same kinds.
  void setIsLinked(UIComboOptions* leader);

  QComboBox* comboBox() const { return combo; }
  QStackedWidget* stackedWidget() const { return stack; }
  // Null until built.
  QWidget* page(IndexType kind) const { return pages[kind]; }

 public slots:
  void enable(bool on);
  // Owners pass their drag events on: the object is no widget.
  virtual void dragEnterEvent(QDragEnterEvent* event);
  virtual void dropEvent(QDropEvent* event);

 signals:
  void optionsChanged(int kind);
  void objectDropped(bool dropped);
  void activated();

 private slots:
  virtual void changeSelection(int index);
  void onLeaderActivated(int index);

 private:
  void build(IndexType kind);
  QWidget* newPage(const char* name, int spacing);
  UIListEntry* buildEntry(IndexType kind, const char* edit, const char* button, const char* entry);
  // The combo row of a kind; -1 when it has none.
  int rowOf(IndexType kind) const;
  // The kind of the combo's row; -1 for none.
  int kindAt(int row) const;

  QWidget* parentWidget;
  Shell::Workspace* workspace;
  unsigned options = 0;
  QComboBox* combo;
  QStackedWidget* stack;
  QWidget* pages[kKinds] = {};
  UIListEntry* changeEntry = nullptr;
  UIListEntry* clientEntry = nullptr;
  UIListEntry* labelEntry = nullptr;
  QDateTimeEdit* dateEdit = nullptr;
  UILineEdit* revisionEdit = nullptr;
  QString browseLabel;
};

#endif
