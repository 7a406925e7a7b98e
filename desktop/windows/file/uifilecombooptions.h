// The changelist or date restriction of a file search: a combo of kinds
// and a stack with one page per kind, each a comparison selector with a
// single-value editor and a two-value range editor. Reads and writes its
// value as text ("12", "12,40", "2012/3/7", "2012/1/5,#head") and as a
// revision range ("@14", "@16,#head"). Pages are built once, on demand;
// every widget is a child of the option editor. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_FILE_UIFILECOMBOOPTIONS_H
#define QX_DESKTOP_WINDOWS_FILE_UIFILECOMBOOPTIONS_H

#include <QDate>
#include <QWidget>

#include "desktop/core/util/query.h"

class QComboBox;
class QStackedWidget;
class QueryEditor;
class SentenceKeyEdit;
class UIClearableDateEdit;
class UIListEntry;

namespace Shell {
class Workspace;
}

// Names of the option editor's widgets: "COMPARISON/Change" and the like.
QString QueryTypeDebugString(Query::Type type);
QString DebugPathString(Query::Type type, const QStringList& path);

class UIFileComboOptions : public QWidget {
  Q_OBJECT
 public:
  enum Option : unsigned { ChangeOption = 2, DateOption = 8 };
  enum IndexType { ChangeIndex = 0, DateIndex = 1 };

  UIFileComboOptions(Shell::Workspace* workspace, QWidget* parent, QueryEditor* editor, const char* name,
                     Qt::WindowFlags flags);

  void set(unsigned bits, bool on);
  bool isSet(unsigned bits) const { return (options & bits) != 0; }
  IndexType mode() const;
  void setMode(IndexType index);
  // The shown page's comparison key; null without a page.
  QString comparison() const;
  void setComparison(const QString& key);
  QString currentText() const;
  void setCurrentText(const QString& text);
  // The combo, then the stack.
  QList<QWidget*> widgets() const;
  // The current kind's two range editors; each written only when present.
  void getRangeEditors(QWidget** first, QWidget** second) const;
  // The date page must exist.
  QDate date() const;
  void setDate(const QDate& date);
  void setDateRange(const QStringList& list);
  // Empty when there is no value to restrict by.
  QString getOptionFilter() const;
  static Query browseChangeQuery();

  QWidget* dateWidget() const { return datePage; }
  void setDateWidget(QWidget* w) { datePage = w; }
  QStackedWidget* dateValueEditor() const { return dateValueStack; }
  void setDateValueEditor(QStackedWidget* w) { dateValueStack = w; }
  UIClearableDateEdit* dateEdit() const { return dateEditor; }
  void setDateEdit(UIClearableDateEdit* w) { dateEditor = w; }
  QStackedWidget* optionsWidgets() const { return stack; }
  QComboBox* optionsCombo() const { return combo; }
  QueryEditor* queryEditor() const { return editor; }

 public slots:
  void enable(bool on);
  void clear() {}

 signals:
  void optionsChanged(int index);
  void objectDropped(bool dropped);
  void activated();

 protected:
  virtual void createDate();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  virtual void changeSelection(int index);
  void operatorComboChanged(const QString& key);

 private:
  void createChange();
  SentenceKeyEdit* comparisonEditor(const QString& property);
  // The single and the range page of the shown kind's value stack.
  QWidget* shownPage() const;

  Shell::Workspace* workspace;
  QueryEditor* editor;
  unsigned options = 0;
  QComboBox* combo = nullptr;
  QStackedWidget* stack = nullptr;
  QWidget* changePage = nullptr;
  QStackedWidget* changeValueStack = nullptr;
  QWidget* changeValuePage = nullptr;
  QWidget* changeRangePage = nullptr;
  UIListEntry* changeEntry = nullptr;
  QWidget* datePage = nullptr;
  QStackedWidget* dateValueStack = nullptr;
  UIClearableDateEdit* dateEditor = nullptr;
  QWidget* dateRangePage = nullptr;
};

#endif
