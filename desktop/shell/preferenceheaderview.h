// The column header of the list and tree views whose column choices outlive
// the program: it keeps Qt's header state and the list of shown columns in
// the owning workspace's settings under its object name, lets the user pick
// columns (the first lockedColumnCount stay shown and in front), fits the
// last shown column to the width, makes the sort-by-column actions and lays
// widgets over sections. Columns are known by the property name the model
// gives under Obj::PropertyHeaderRole. Section widgets are children of the
// viewport. GUI thread only.

#ifndef QX_DESKTOP_SHELL_PREFERENCEHEADERVIEW_H
#define QX_DESKTOP_SHELL_PREFERENCEHEADERVIEW_H

#include <QHash>
#include <QHeaderView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QAction;

namespace Shell {

// Workspace settings keys; "%1" is the header's object name.
extern const char* const HEADER_STATE;
extern const char* const VISIBLE_PROPERTIES;

class PreferenceHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  enum ColumnsTreatment { FixedColumns = 0, UserColumns = 1 };

  // The third argument changes nothing; some owners pass it.
  PreferenceHeaderView(QWidget* parent, const QString& scopeName, bool unused = false);
  ~PreferenceHeaderView() override;

  virtual bool setHeaderData(int section, const QVariant& value, int role, Qt::Orientation orientation);
  virtual QVariant headerData(int section, int role, Qt::Orientation orientation) const;

  void setSortDefaults(int column, Qt::SortOrder order);
  // Call once the model is set; columns are property names.
  void configureColumns(const QStringList& columns, ColumnsTreatment treatment);
  bool restoreHeaderState();
  void saveHeaderState();

  void hideColumn(const QString& property, bool hide);
  void hidePropertyInMenu(const QString& property);
  int columnIndex(const QString& property) const;
  // The sort-by-column actions, owned by parent.
  QList<QAction*> visibleActions(QWidget* parent) const;
  // A null widget removes the section's widget; an earlier one is deleted.
  void setSectionWidget(int section, QWidget* widget);

  // Sections 0 to lockedColumnCount - 1 stay shown and in front.
  int lockedColumnCount = 1;

 signals:
  void sectionVisibilityChanged(int logicalIndex, bool visible);

 public slots:
  void sortByColumn(bool checked);
  void changeOrder(bool checked);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void sortOrderChanged(int section);
  void columnWidthChanged(int section, int oldSize, int newSize);
  void columnOrderChanged(int section, int fromVisual, int toVisual);
  void headerClicked(int section);
  void menuItemSelected(bool checked);
  void widgetDestroyed(QObject* widget);
  void updateWidgets();
  void updateWidget(int section);

 private:
  QString propertyName(int section) const;
  QString menuTitle(int section) const;
  bool keptOutOfMenus(int section) const;
  void showOnly(const QStringList& properties);
  int modelColumns() const;

  const QString scope;
  int sortDefaultColumn = 0;
  Qt::SortOrder sortDefaultOrder = Qt::AscendingOrder;
  bool userResize = false;
  bool movableColumns = false;
  QHash<QString, int> menuHidden;
  QMap<int, QWidget*> sectionWidgets;
};

}  // namespace Shell

#endif
