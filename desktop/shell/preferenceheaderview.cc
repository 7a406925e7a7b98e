#include "desktop/shell/preferenceheaderview.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>

#include "desktop/core/util/platform.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"

namespace Shell {

const char* const HEADER_STATE = "%:Windows/%1/HeaderState";
const char* const VISIBLE_PROPERTIES = "%:Windows/%1/VisibleProperties";

namespace {
const int kMacPlatform = 1;
}

PreferenceHeaderView::PreferenceHeaderView(QWidget* parent, const QString& scopeName, bool)
    : QHeaderView(Qt::Horizontal, parent), scope(scopeName) {
  setDefaultAlignment(Qt::AlignLeft);
}

bool PreferenceHeaderView::setHeaderData(int section, const QVariant& value, int role,
                                         Qt::Orientation orientation) {
  return model() && model()->setHeaderData(section, orientation, value, role);
}

QVariant PreferenceHeaderView::headerData(int section, int role, Qt::Orientation orientation) const {
  return model() ? model()->headerData(section, orientation, role) : QVariant();
}

QString PreferenceHeaderView::propertyName(int section) const {
  return headerData(section, Obj::PropertyHeaderRole, Qt::Horizontal).toString();
}

QString PreferenceHeaderView::menuTitle(int section) const {
  return headerData(section, Obj::AlternativeTitleRole, Qt::Horizontal).toString();
}

bool PreferenceHeaderView::keptOutOfMenus(int section) const {
  return menuHidden.contains(propertyName(section));
}

int PreferenceHeaderView::modelColumns() const { return model() ? model()->columnCount(rootIndex()) : 0; }

void PreferenceHeaderView::showOnly(const QStringList& properties) {
  const int columns = modelColumns();
  for (int s = 0; s < columns; ++s) setSectionHidden(s, !properties.contains(propertyName(s)));
}

void PreferenceHeaderView::setSortDefaults(int column, Qt::SortOrder order) {
  sortDefaultColumn = column;
  sortDefaultOrder = order;
}

void PreferenceHeaderView::configureColumns(const QStringList& columns, ColumnsTreatment treatment) {
  const bool named = !objectName().isEmpty();
  bool restored = false;
  if (named) {
    setStretchLastSection(false);
    restored = restoreHeaderState();
  }
  if (!restored || treatment == FixedColumns) {
    showOnly(columns);
    if (!restored) setSortIndicator(sortDefaultColumn, sortDefaultOrder);
    if (named) saveHeaderState();
  }
  if (treatment == FixedColumns) setContextMenuPolicy(Qt::NoContextMenu);
  movableColumns = treatment == UserColumns;
  setSectionsMovable(movableColumns);
  setSortIndicatorShown(sectionsClickable());

  const auto unique = Qt::UniqueConnection;
  if (named) {
    if (sectionsClickable()) connect(this, &QHeaderView::sectionClicked, this, &PreferenceHeaderView::sortOrderChanged, unique);
    connect(this, &QHeaderView::sectionResized, this, &PreferenceHeaderView::columnWidthChanged, unique);
    connect(this, &QHeaderView::sectionPressed, this, &PreferenceHeaderView::headerClicked, unique);
    if (movableColumns) connect(this, &QHeaderView::sectionMoved, this, &PreferenceHeaderView::columnOrderChanged, unique);
  } else {
    connect(this, &QHeaderView::sectionResized, this, &PreferenceHeaderView::updateWidgets, unique);
    connect(this, &QHeaderView::sectionMoved, this, &PreferenceHeaderView::updateWidgets, unique);
  }
}

bool PreferenceHeaderView::restoreHeaderState() {
  if (objectName().isEmpty()) return false;
  const QByteArray state = Prefs::Value<QByteArray>(Prefs::WS(scope, HEADER_STATE, objectName()), QByteArray());
  if (!restoreState(state)) return false;
  const int columns = modelColumns();
  if (columns <= 1) return false;
  const QStringList shown =
      Prefs::Value<QStringList>(Prefs::WS(scope, VISIBLE_PROPERTIES, objectName()), QStringList());
  if (shown.isEmpty()) {
    saveHeaderState();
    return true;
  }
  // A full list says nothing that the Qt state does not.
  if (shown.size() == columns) return true;
  showOnly(shown);
  saveHeaderState();
  return true;
}

void PreferenceHeaderView::saveHeaderState() {
  if (objectName().isEmpty()) return;
  const int columns = modelColumns();
  if (columns <= 1) return;
  Prefs::SetValue<QByteArray>(Prefs::WS(scope, HEADER_STATE, objectName()), saveState());
  QStringList shown;
  for (int s = 0; s < columns; ++s) {
    if (!isSectionHidden(s) && !keptOutOfMenus(s)) shown << propertyName(s);
  }
  Prefs::SetValue<QStringList>(Prefs::WS(scope, VISIBLE_PROPERTIES, objectName()), shown);
}

void PreferenceHeaderView::hideColumn(const QString& property, bool hide) {
  const int section = columnIndex(property);
  if (section < 0) return;
  setSectionHidden(section, hide);
  saveHeaderState();
}

void PreferenceHeaderView::hidePropertyInMenu(const QString& property) { menuHidden.insert(property, 1); }

int PreferenceHeaderView::columnIndex(const QString& property) const {
  const int columns = modelColumns();
  for (int s = 0; s < columns; ++s) {
    if (propertyName(s) == property) return s;
  }
  return -1;
}

QList<QAction*> PreferenceHeaderView::visibleActions(QWidget* parent) const {
  QList<QAction*> actions;
  const int columns = modelColumns();
  for (int s = 0; s < columns; ++s) {
    if (isSectionHidden(s) || keptOutOfMenus(s)) continue;
    const QString title = menuTitle(s);
    if (title.isEmpty()) continue;
    auto* action = new QAction(title, parent);
    action->setCheckable(true);
    action->setData(s);
    action->setChecked(sortIndicatorSection() == s);
    connect(action, &QAction::triggered, this, &PreferenceHeaderView::sortByColumn);
    actions << action;
  }
  return actions;
}

void PreferenceHeaderView::sortByColumn(bool) {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !action->isChecked()) return;
  const int section = action->data().toInt();
  setSortIndicator(section, Qt::AscendingOrder);
  if (model()) model()->sort(section, Qt::AscendingOrder);
  if (Platform::ID() == kMacPlatform) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parentWidget())) area->viewport()->repaint();
  }
  saveHeaderState();
}

void PreferenceHeaderView::changeOrder(bool) {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !action->isChecked()) return;
  const Qt::SortOrder order = action->data().toBool() ? Qt::AscendingOrder : Qt::DescendingOrder;
  setSortIndicator(sortIndicatorSection(), order);
  if (model()) model()->sort(sortIndicatorSection(), order);
  saveHeaderState();
}

void PreferenceHeaderView::sortOrderChanged(int) { saveHeaderState(); }

void PreferenceHeaderView::columnWidthChanged(int, int oldSize, int newSize) {
  // Qt 5 reports the sizes it sets itself here too, so widgets follow all.
  if (userResize && oldSize != newSize && newSize != 0) saveHeaderState();
  updateWidgets();
}

void PreferenceHeaderView::columnOrderChanged(int section, int fromVisual, int toVisual) {
  for (int locked = 0; locked < lockedColumnCount && locked < count(); ++locked) {
    if (visualIndex(locked) >= toVisual) {
      disconnect(this, &QHeaderView::sectionMoved, this, &PreferenceHeaderView::columnOrderChanged);
      moveSection(visualIndex(section), fromVisual);
      connect(this, &QHeaderView::sectionMoved, this, &PreferenceHeaderView::columnOrderChanged,
              Qt::UniqueConnection);
      return;
    }
  }
  if (fromVisual == toVisual) return;
  saveHeaderState();
  updateWidgets();
}

void PreferenceHeaderView::headerClicked(int section) {
  if (movableColumns) setSectionsMovable(section >= lockedColumnCount);
}

void PreferenceHeaderView::menuItemSelected(bool checked) {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const int section = action->data().toInt();
  setSectionHidden(section, !checked);
  if (checked) resizeSection(section, defaultSectionSize());
  saveHeaderState();
  emit sectionVisibilityChanged(section, checked);
}

void PreferenceHeaderView::resizeEvent(QResizeEvent* event) {
  QHeaderView::resizeEvent(event);
  if (stretchLastSection()) return;
  int sum = 0;
  int last = -1;
  for (int s = 0; s < count(); ++s) {
    if (isSectionHidden(s)) continue;
    sum += sectionSize(s);
    if (last < 0 || visualIndex(s) > visualIndex(last)) last = s;
  }
  if (last < 0) return;
  const int size = viewport()->width() - sum + sectionSize(last);
  if (size > 0) resizeSection(last, size);
}

void PreferenceHeaderView::mouseMoveEvent(QMouseEvent* event) {
  userResize = true;
  QHeaderView::mouseMoveEvent(event);
  userResize = false;
}

void PreferenceHeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
  userResize = true;
  QHeaderView::mouseDoubleClickEvent(event);
  userResize = false;
}

void PreferenceHeaderView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("contextMenu"));
  const int columns = modelColumns();
  for (int s = 0; s < columns; ++s) {
    if (keptOutOfMenus(s)) continue;
    const QString title = menuTitle(s);
    if (title.isEmpty()) continue;
    QAction* action = menu.addAction(title);
    action->setCheckable(true);
    action->setData(s);
    action->setEnabled(s >= lockedColumnCount);
    action->setChecked(!isSectionHidden(s));
    connect(action, &QAction::triggered, this, &PreferenceHeaderView::menuItemSelected);
  }
  menu.exec(event->globalPos());
}

void PreferenceHeaderView::showEvent(QShowEvent* event) {
  QHeaderView::showEvent(event);
  updateWidgets();
}

void PreferenceHeaderView::setSectionWidget(int section, QWidget* widget) {
  QWidget* old = sectionWidgets.value(section);
  if (old == widget && widget) return;
  sectionWidgets.remove(section);
  delete old;
  if (!widget) return;
  sectionWidgets.insert(section, widget);
  if (widget->parentWidget() != viewport()) widget->setParent(viewport());
  widget->raise();
  connect(widget, &QObject::destroyed, this, &PreferenceHeaderView::widgetDestroyed);
  if (isVisible()) {
    updateWidget(section);
    widget->show();  // a new parent hides it
  }
}

void PreferenceHeaderView::updateWidget(int section) {
  QWidget* widget = sectionWidgets.value(section);
  if (!widget) return;
  const int position = sectionViewportPosition(section);
  // Short of the grip so that the section stays resizable.
  const int end = position + sectionSize(section) - 1 - style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
  if (orientation() == Qt::Horizontal) {
    widget->setGeometry(QRect(QPoint(position, 0), QPoint(end, height() - 1)));
  } else {
    widget->setGeometry(QRect(QPoint(0, position), QPoint(width() - 1, end)));
  }
}

void PreferenceHeaderView::updateWidgets() {
  for (auto it = sectionWidgets.constBegin(); it != sectionWidgets.constEnd(); ++it) updateWidget(it.key());
}

PreferenceHeaderView::~PreferenceHeaderView() {
  // The section widgets go with the viewport after this part of the header
  // is gone; they must not call back into it.
  for (QWidget* widget : sectionWidgets) disconnect(widget, &QObject::destroyed, this, nullptr);
}

void PreferenceHeaderView::widgetDestroyed(QObject* widget) {
  for (auto it = sectionWidgets.begin(); it != sectionWidgets.end(); ++it) {
    if (it.value() == widget) {
      sectionWidgets.erase(it);
      return;
    }
  }
}

}  // namespace Shell
