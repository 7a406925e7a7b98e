// The file list's thumbnail modes: a grid of cells of one size, each the
// workspace's thumbnail of the row's file or revision (an enlarged
// file-type icon while there is none) over the object's small icon and
// name. Selection, drags, drops, keys, menus and commands go to a view
// responder, as in the tree views, so the grid behaves like the other
// object views. The widget owns its responder, delegate and proxy; the
// workspace and the model are not owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_THUMBNAILWIDGET_H
#define QX_DESKTOP_GUI_VIEWS_THUMBNAILWIDGET_H

#include <QIcon>
#include <QItemDelegate>
#include <QItemSelection>
#include <QListView>
#include <QSize>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/shell/workspaceviewoptions.h"

namespace Obj {
class BaseObjectModel;
class File;
}  // namespace Obj

namespace Gui {

class ThumbnailProvider;
class ViewResponder;
class Workspace;

// Loaded by the first delegate.
extern QIcon BINARY_ICON;
extern QIcon TEXT_ICON;

// The cell size of a thumbnail mode; an invalid size for the list.
QSize ThumbnailSizeFromFileViewOption(FileViewOption option);

// Where a picture of the size lands in the area: fitted when larger,
// doubled when enlarge is set and it is under half the area each way,
// centred and bottom-aligned.
QRect ThumbnailTarget(const QSize& picture, const QRect& area, bool enlarge);
void drawLabelAndThumb(QPainter* painter, const QPalette& palette, const QRect& rect, const QPixmap& thumb,
                       const QPixmap& labelIcon, const QString& label, bool selected, bool enlarge);

class ThumbnailWidget : public QListView, public Responder {
  Q_OBJECT
 public:
  enum ProxyUsage { UseProxy = 0, UseModel = 1 };

  explicit ThumbnailWidget(QWidget* parent = nullptr);
  ~ThumbnailWidget() override;

  virtual void init(Workspace* workspace);
  virtual void setModel2(QAbstractItemModel* model, ProxyUsage usage);
  void setModel(QAbstractItemModel* model) override;
  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

  Obj::BaseObjectModel* dataModel() const;
  QSize thumbSize() const { return mThumbSize; }
  void setThumbnailSize(const QSize& size);
  ThumbnailProvider* thumbnailProvider() const;
  Workspace* workspace() const { return mWorkspace; }
  ViewResponder* viewResponder() const { return mResponder; }
  QVector<Ptr<Obj::Object>> currentSelections();
  void setCurrentSelections(const QItemSelectionModel* other);
  void setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects);
  bool selectItem(const Ptr<Obj::Object>& object);
  // The grid's cell of the object, or invalid; known tells whether the
  // grid's model could say (false: the object may be shown anywhere).
  QModelIndex cellOf(Obj::Object* object, bool* known) const;

 signals:
  void contextMenuNotHandled(QContextMenuEvent* event);
  void safeSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

 public slots:
  void copy(const QVariant& data);
  void selectAll() override;
  void selectAll(const QVariant& data);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  Workspace* mWorkspace = nullptr;
  ViewResponder* mResponder = nullptr;
  QSize mThumbSize{160, 160};
};

class ThumbnailDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  explicit ThumbnailDelegate(ThumbnailWidget* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static int calculateLabelHeight(QPainter* painter, const QPixmap& labelIcon);
  static QSize calculateThumbnailSize(const QRect& rect, int labelHeight);
  // The file-type picture of a file without a thumbnail.
  QPixmap thumbPixmap(const Ptr<Obj::File>& file, const QSize& size, Obj::ObjectType type) const;

 private slots:
  void thumbnailUpdated(Obj::Object* object);

 private:
  ThumbnailWidget* thumbnailWidget() const { return static_cast<ThumbnailWidget*>(parent()); }
};

}  // namespace Gui

#endif
