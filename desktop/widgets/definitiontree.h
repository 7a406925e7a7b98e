// The tree of a definition container editor: a DefinitionModel whose
// definitions, folders and separators the user moves by dragging them inside
// the tree (into a folder, behind it, or after a definition), with an
// insertion line of its own while dragging. It changes the model directly
// and saves nothing; drags from anywhere else are refused. Owned by its
// parent; GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_DEFINITIONTREE_H
#define QX_DESKTOP_WIDGETS_DEFINITIONTREE_H

#include <QLine>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeView>

class DefinitionElement;
class DefinitionModel;

class DefinitionTree : public QTreeView {
 public:
  explicit DefinitionTree(QWidget* parent = nullptr);

  // Makes the top folder current while nothing is.
  void ensureCurrentIndex();
  // Whether index is the row the drag started from or lies below it.
  bool isParentedToStartSelection(const QModelIndex& index) const;
  void startDragStartSelection();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DefinitionModel* definitionModel() const;
  bool acceptable(const QDropEvent* event) const;
  void clearDrag();

  QPersistentModelIndex dragStartIndex;
  QPoint dragStartPosition;
  bool dragging = false;
  // Over the lower third of a folder: the drop goes behind it, not into it.
  bool dropBelowFolder = false;
  DefinitionElement* draggedElement = nullptr;
  QLine dropLine;
};

#endif
