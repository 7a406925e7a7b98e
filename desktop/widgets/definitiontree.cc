/*
 * Carries out a drag inside the tree from the mouse press to the model change. The press records
 * the start row, a long enough move runs the drag, each move over a row decides where the line is
 * drawn, and the drop takes the element out and puts it in again. The dragging flag ties these
 * steps together: it is true only while a drag begun by startDragStartSelection is running, and
 * without it moves are refused and drops change no rows.
 */
#include "desktop/widgets/definitiontree.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "desktop/definitions/definitionmodel.h"

namespace {

DefinitionElement* ElementAt(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  return index.data(DefinitionModel::DefinitionRole).value<definitionStruct>().element;
}

int KindAt(const QModelIndex& index) {
  const DefinitionElement* element = ElementAt(index);
  return element ? element->youAre() : DefinitionElement::Undefined;
}

}  // namespace

DefinitionTree::DefinitionTree(QWidget* parent) : QTreeView(parent) {
  setDragDropMode(QAbstractItemView::InternalMove);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
}

DefinitionModel* DefinitionTree::definitionModel() const { return qobject_cast<DefinitionModel*>(model()); }

void DefinitionTree::ensureCurrentIndex() {
  if (currentIndex().isValid()) return;
  // Does nothing while the view has no DefinitionModel, since the cast then gives null.
  if (DefinitionModel* definitions = definitionModel()) setCurrentIndex(definitions->rootIndex());
}

bool DefinitionTree::isParentedToStartSelection(const QModelIndex& index) const {
  if (!index.isValid() || !dragStartIndex.isValid()) return false;
  // Climbs from index to the top. With folder F dragged, F itself and an element two levels below
  // it give true, a sibling of F false.
  for (QModelIndex at = index; at.isValid(); at = at.parent())
    if (at == dragStartIndex) return true;
  return false;
}

void DefinitionTree::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && currentIndex().isValid()) {
    dragStartPosition = event->pos();
    // A press on the empty area stores an invalid index here, so no drag starts from there.
    dragStartIndex = indexAt(event->pos());
  }
}

void DefinitionTree::mouseMoveEvent(QMouseEvent* event) {
  QTreeView::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::LeftButton)) return;
  // The distance is the sum of both directions: with a start distance of 10, a move by 6 and 5
  // pixels counts as 11 and starts the drag.
  if ((event->pos() - dragStartPosition).manhattanLength() < QApplication::startDragDistance()) return;
  startDragStartSelection();
}

void DefinitionTree::startDragStartSelection() {
  // The top folder has no parent and is never dragged.
  if (!dragStartIndex.isValid() || !dragStartIndex.parent().isValid()) return;
  auto* mime = new QMimeData;
  mime->setText(dragStartIndex.data(Qt::DisplayRole).toString());
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const QVariant decoration = dragStartIndex.data(Qt::DecorationRole);
  if (decoration.canConvert<QPixmap>()) {
    const QPixmap pixmap = decoration.value<QPixmap>();
    if (!pixmap.isNull()) drag->setPixmap(pixmap);
  }
  draggedElement = ElementAt(dragStartIndex);
  dragging = true;
  // exec() runs its own event loop until the drag ends, and the tree may be deleted in that time;
  // members are touched again only if it still exists.
  const QPointer<DefinitionTree> self(this);
  drag->exec(Qt::MoveAction);
  if (!self) return;
  // Also after a cancelled drag or one dropped elsewhere, so no stale line
  // stays drawn.
  clearDrag();
}

void DefinitionTree::clearDrag() {
  dragging = false;
  dropLine = QLine();
  draggedElement = nullptr;
  viewport()->update();
}

void DefinitionTree::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  // An empty QLine has two equal end points, which stands for "no line", as over the upper part of
  // a folder.
  if (!dragging || dropLine.p1() == dropLine.p2()) return;
  QPainter painter(viewport());
  painter.drawLine(dropLine);
}

bool DefinitionTree::acceptable(const QDropEvent* event) const {
  // Requires a row under the pointer too, so the empty area below the last row takes no drop.
  return dragging && event->source() == this && indexAt(event->pos()).isValid();
}

void DefinitionTree::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptable(event))
    event->acceptProposedAction();
  else
    event->ignore();
}

void DefinitionTree::dragMoveEvent(QDragMoveEvent* event) {
  // The standard handling scrolls near the edges; the decision is ours.
  QTreeView::dragMoveEvent(event);
  if (!acceptable(event)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The model offers no drops, so the view never places an indicator of its
  // own: every position over a row is on the item.
  const QModelIndex over = indexAt(event->pos());
  const QRect rect = visualRect(over);
  const QLine bottomEdge(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  if (KindAt(over) == DefinitionElement::Folder) {
    const int height = rect.bottom() + 1 - rect.top();
    // For a row from y = 40 to 60 the height is 21 and a third is 7, so from y = 53 down the drop
    // goes behind the folder. The flag keeps its old value over other rows; dropEvent reads it for
    // folder targets only.
    dropBelowFolder = event->pos().y() >= rect.bottom() - height / 3;
    dropLine = dropBelowFolder ? bottomEdge : QLine();
  } else {
    dropLine = bottomEdge;
  }
  viewport()->update();
}

void DefinitionTree::dropEvent(QDropEvent* event) {
  const bool wasDragging = dragging;
  dragging = false;
  dropLine = QLine();
  DefinitionModel* definitions = definitionModel();
  if (event->source() != this || !wasDragging || !definitions) {
    QTreeView::dropEvent(event);
    clearSelection();
    setCurrentIndex(QModelIndex());
    return;
  }
  // Persistent, because taking out the dragged row can shift the target's row number before the
  // element is put in.
  const QPersistentModelIndex target(indexAt(event->pos()));
  const int targetKind = KindAt(target);
  // A drop on the dragged row or below it changes nothing: the target would leave the tree
  // together with the row.
  if (!target.isValid() || isParentedToStartSelection(target) || !dragStartIndex.isValid() ||
      targetKind == DefinitionElement::Undefined) {
    viewport()->update();
    return;
  }

  // Where the element goes is settled while the tree is whole: once the row
  // is out, a target without a place would lose it.
  enum Place { AtEnd, After, First } place = After;
  // Follows the line on screen. Below an open folder the line lies above its first child, so the
  // element becomes that child; below a closed one it becomes the next sibling. Targets that are
  // not folders keep After.
  if (targetKind == DefinitionElement::Folder) {
    if (!dropBelowFolder)
      place = AtEnd;
    else if (isExpanded(target))
      place = First;
    else if (target.parent().isValid())
      place = After;
    else
      place = AtEnd;  // the top folder has no siblings to stand behind
  }

  const bool expanded = isExpanded(dragStartIndex);
  // Both are read before the removal, which ends dragStartIndex. False then keeps the element
  // alive for its new place.
  DefinitionElement* element = ElementAt(dragStartIndex);
  definitions->removeRow(dragStartIndex, false);
  QModelIndex placed;
  switch (place) {
    case AtEnd:
      placed = definitions->appendRow(target, element);
      break;
    case First:
      placed = definitions->insertFirstRow(target, element);
      break;
    case After:
      placed = definitions->insertRow(target, element);
      break;
  }
  if (expanded) setExpanded(placed, true);
  event->setDropAction(Qt::MoveAction);
  event->accept();
  QTreeView::dropEvent(event);
  clearSelection();
  // Selecting the placed row also reports it to listeners of the selection, so they see its new
  // position.
  selectionModel()->setCurrentIndex(placed, QItemSelectionModel::SelectCurrent);
}
