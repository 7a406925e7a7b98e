/*
 * Shows files as a grid of pictures with a label below each. The widget leaves selection,
 * commands, mouse and drag handling to a responder created in init(), and until then most of these
 * calls do nothing. The delegate asks the workspace's provider for a picture when a cell is
 * painted and falls back to a file type icon. When a picture arrives later, the widget maps its
 * object back to a cell so that only this cell is repainted. The workspace has to be known before
 * the delegate is created, as the delegate connects to the provider in its constructor.
 */
#include "desktop/gui/views/thumbnailwidget.h"

#include <QAbstractProxyModel>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include "desktop/gui/commandids.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/op/filesystem.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspace.h"

namespace Gui {

// Null until the first delegate loads them, because pictures cannot be loaded before the
// application object exists. All delegates share them.
QIcon BINARY_ICON;
QIcon TEXT_ICON;

// Other view options give an invalid size, which callers can detect with isValid().
QSize ThumbnailSizeFromFileViewOption(FileViewOption option) {
  switch (option) {
    case FileViewOption_LargeThumb: return QSize(160, 160);
    case FileViewOption_MediumThumb: return QSize(120, 120);
    case FileViewOption_SmallThumb: return QSize(80, 80);
    default: return QSize(-1, -1);
  }
}

// Centres the picture horizontally and sets it on the bottom edge. A 200x100 picture in a 120x100
// area shrinks to 120x60 at left 0, top 40. With enlarge, 32x32 in the same area doubles to 64x64
// at left 28, top 36. Doubling requires both sides to be under half the area, so the result always
// fits.
QRect ThumbnailTarget(const QSize& picture, const QRect& area, bool enlarge) {
  QSize size = picture;
  if (size.width() > area.width() || size.height() > area.height())
    size.scale(area.size(), Qt::KeepAspectRatio);
  else if (enlarge && size.width() < area.width() / 2 && size.height() < area.height() / 2)
    size *= 2;
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge.
  return QRect(area.left() + (area.width() - size.width()) / 2, area.bottom() + 1 - size.height(), size.width(),
               size.height());
}

namespace {

void DrawThumb(QPainter* painter, const QRect& area, const QPixmap& thumb, bool selected, bool enlarge) {
  if (thumb.isNull()) return;
  const QRect target = ThumbnailTarget(thumb.size(), area, enlarge);
  QPixmap picture = thumb;
  if (selected) {
    // Partly transparent, so the selection shows through.
    QPixmap alpha(picture.size());
    // The grey level becomes the opacity: light grey is 192 of 255, about three quarters. The mask
    // must have the picture's size, and the picture a format with an alpha channel.
    alpha.fill(Qt::lightGray);
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    image.setAlphaChannel(alpha.toImage());
    picture = QPixmap::fromImage(image);
  }
  painter->save();
  // The target may differ in size from the pixmap, so drawing can scale it.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawPixmap(target, picture);
  painter->restore();
}

}  // namespace

// Splits the cell into a picture area and a label strip at the bottom. With an icon 16 high and a
// line spacing of 15, the strip is 18 high, and a cell of 120 leaves 102 for the picture. Painter
// state is restored before returning.
void drawLabelAndThumb(QPainter* painter, const QPalette& palette, const QRect& rect, const QPixmap& thumb,
                       const QPixmap& labelIcon, const QString& label, bool selected, bool enlarge) {
  // Without icon and text there is no strip, and the picture gets the whole rectangle.
  if (labelIcon.isNull() && label.isEmpty()) {
    DrawThumb(painter, rect, thumb, selected, enlarge);
    return;
  }
  painter->save();
  QFont font = painter->font();
  // The weight is set before measuring; bold text is wider, and measuring the normal font would
  // cut or misplace a selected label.
  font.setWeight(selected ? QFont::Bold : QFont::Normal);
  painter->setFont(font);
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
  const QFontMetrics metrics(font);
  const int labelHeight = qMax(labelIcon.height(), metrics.lineSpacing()) + 2;
  const int thumbHeight = rect.height() - labelHeight;
  const int available = rect.width() - labelIcon.width();
  const QString text = metrics.elidedText(label, Qt::ElideMiddle, available);
  // Centres icon and text as one block. For a cell 120 wide, an icon of 16 and a text of 60, 104
  // are available and the offset is 22: the icon starts at 22 and the text at 38, leaving 22 on
  // the right.
  const int offset = (available - metrics.horizontalAdvance(text)) / 2;

  DrawThumb(painter, rect.adjusted(0, 0, 0, -labelHeight), thumb, selected, enlarge);
  const int top = rect.top() + thumbHeight;
  if (selected)
    painter->fillRect(QRect(QPoint(rect.left() + offset, top), QPoint(rect.right() - offset, rect.bottom() - 2)),
                      palette.color(QPalette::Highlight));
  painter->drawPixmap(QPoint(rect.left() + offset, top), labelIcon);
  painter->drawText(QRect(QPoint(rect.left() + offset + labelIcon.width(), top), rect.bottomRight()),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

ThumbnailWidget::ThumbnailWidget(QWidget* parent) : QListView(parent), Responder(this) {
  setDragEnabled(true);
  setAcceptDrops(true);
}

ThumbnailWidget::~ThumbnailWidget() { delete mResponder; }

// Can be called again: the responder and its connection are made once, while the workspace and the
// delegate are set each time.
void ThumbnailWidget::init(Workspace* workspace) {
  mWorkspace = workspace;
  if (!mResponder) {
    mResponder = new ViewResponder(this);
    connect(mResponder, &ViewResponder::selectionChanged, this, &ThumbnailWidget::safeSelectionChanged);
  }
  mResponder->init(workspace);
  setItemDelegate(new ThumbnailDelegate(this));
  setViewMode(QListView::IconMode);
  setLayoutMode(QListView::Batched);
  setResizeMode(QListView::Adjust);
  // An eighth of the picture width, so 120 gives a gap of 15. setThumbnailSize() uses the same
  // rule.
  setSpacing(mThumbSize.width() / 8);
  setModelColumn(0);
}

void ThumbnailWidget::setModel(QAbstractItemModel* model) { setModel2(model, UseModel); }

// A proxy made here is owned by the widget. The responder is told last, when the view already has
// its new model.
void ThumbnailWidget::setModel2(QAbstractItemModel* model, ProxyUsage usage) {
  if (usage == UseProxy) {
    auto* proxy = new DefaultProxyModel(this);
    proxy->setSourceModel(model);
    QListView::setModel(proxy);
  } else {
    QListView::setModel(model);
  }
  if (mResponder) mResponder->setModel();
}

// Looks behind a DefaultProxyModel, and only one level deep. The result is null if the model found
// there is not a BaseObjectModel.
Obj::BaseObjectModel* ThumbnailWidget::dataModel() const {
  if (auto* proxy = qobject_cast<DefaultProxyModel*>(model()))
    return qobject_cast<Obj::BaseObjectModel*>(proxy->sourceModel());
  return qobject_cast<Obj::BaseObjectModel*>(model());
}

// Has three outcomes. A valid index with known set is the cell to redraw; an invalid index with
// known set means the object is filtered out; known unset means the position could not be
// determined, and the caller must assume that any cell may be affected.
QModelIndex ThumbnailWidget::cellOf(Obj::Object* object, bool* known) const {
  *known = false;
  Obj::BaseObjectModel* source = dataModel();
  if (!source || !object) return QModelIndex();
  // By the raw object: a counted pointer made here would free an object
  // nobody else counts.
  QModelIndex cell;
  auto* tree = qobject_cast<Obj::TreeObjectModel*>(source);
  if (tree && tree->rootItem()) {
    cell = tree->index(tree->findItem(object), 0);
  } else {
    // Flat models are searched by row; a negative row leaves the cell invalid.
    const int row = source->findRow(object);
    if (row >= 0) cell = source->index(row, 0);
  }
  if (!cell.isValid()) return QModelIndex();
  if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model())) {
    // mapFromSource() accepts only indexes of the proxy's own source model.
    if (proxy->sourceModel() != source) return QModelIndex();
    const QModelIndex shown = proxy->mapFromSource(cell);
    if (!shown.isValid()) {
      // Filtered out: not shown.
      *known = true;
      return QModelIndex();
    }
    cell = shown;
  }
  // Rows of another level than the grid's are not its cells.
  if (cell.parent() != rootIndex()) return QModelIndex();
  *known = true;
  return cell;
}

void ThumbnailWidget::setThumbnailSize(const QSize& size) {
  // An unchanged size returns early and leaves the spacing alone. The delegate reads the new size
  // through sizeHint().
  if (size == mThumbSize) return;
  mThumbSize = size;
  setSpacing(size.width() / 8);
}

ThumbnailProvider* ThumbnailWidget::thumbnailProvider() const {
  return mWorkspace ? mWorkspace->thumbnailProvider() : nullptr;
}

QVector<Ptr<Obj::Object>> ThumbnailWidget::currentSelections() {
  return mResponder ? mResponder->currentSelections() : QVector<Ptr<Obj::Object>>();
}

void ThumbnailWidget::setCurrentSelections(const QItemSelectionModel* other) {
  if (mResponder) mResponder->setCurrentSelections(other);
}

void ThumbnailWidget::setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects) {
  if (mResponder) mResponder->setCurrentSelections(objects);
}

bool ThumbnailWidget::selectItem(const Ptr<Obj::Object>& object) {
  return mResponder && mResponder->selectItem(object, nullptr);
}

void ThumbnailWidget::copy(const QVariant& data) {
  if (mResponder) mResponder->copy(data);
}

void ThumbnailWidget::selectAll() { selectAll(QVariant()); }

void ThumbnailWidget::selectAll(const QVariant&) {
  clearSelection();
  // The base class is named because a plain selectAll() would call the override above, which leads
  // straight back here.
  QAbstractItemView::selectAll();
}

// The responder is asked first and the Responder base second, the same order as in
// handleCommand().
bool ThumbnailWidget::recognizesCommand(const StringID& command) {
  if (mResponder && mResponder->recognizesCommand(command)) return true;
  return Responder::recognizesCommand(command);
}

void ThumbnailWidget::customizeAction(const StringID& command, QAction* action) {
  if (mResponder) mResponder->customizeAction(command, action);
}

bool ThumbnailWidget::handleCommand(const StringID& command, const QVariant& data) {
  // These commands act on the first selected object only. They count as handled even when nothing
  // is selected or no selection manager exists.
  if (command.id() == CMD_SHOW_IN_DEPOT.id() || command.id() == CMD_SHOW_IN_WORKSPACE.id() ||
      command.id() == CMD_SHOW_IN_PENDING.id()) {
    const QVector<Ptr<Obj::Object>> objects = currentSelections();
    if (!objects.isEmpty() && mWorkspace && mWorkspace->selectionManager())
      mWorkspace->selectionManager()->handleObjectCommand(command, objects.first());
    return true;
  }
  if (mResponder && mResponder->handleCommand(command, data)) return true;
  return Responder::handleCommand(command, data);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event) {
  // The responder sees the press before the view does, and the view gets it in any case. Moves and
  // keys, in contrast, stop at the responder when it handles them.
  if (mResponder) mResponder->handleMousePress(event);
  QAbstractItemView::mousePressEvent(event);
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event) {
  if (mResponder && mResponder->handleMouseMove(event)) return;
  QListView::mouseMoveEvent(event);
}

void ThumbnailWidget::keyPressEvent(QKeyEvent* event) {
  if (mResponder && mResponder->handleKeyEvent(event)) return;
  QAbstractItemView::keyPressEvent(event);
}

void ThumbnailWidget::contextMenuEvent(QContextMenuEvent* event) {
  if (mResponder) mResponder->contextMenuEvent(event);
  // Lets the surroundings offer a menu when the event was left unaccepted.
  if (!event->isAccepted()) emit contextMenuNotHandled(event);
}

void ThumbnailWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (mResponder && mResponder->handleDragEnter(event)) return;
  QAbstractItemView::dragEnterEvent(event);
}

void ThumbnailWidget::dragMoveEvent(QDragMoveEvent* event) {
  // The view goes first, so whatever the responder sets on the event afterwards is what remains.
  QListView::dragMoveEvent(event);
  if (mResponder) mResponder->handleDragMove(event);
}

// The view's own drop handling is not run, which in icon mode would move the items around in the
// grid.
void ThumbnailWidget::dropEvent(QDropEvent* event) {
  if (mResponder) mResponder->handleDrop(event);
}

ThumbnailDelegate::ThumbnailDelegate(ThumbnailWidget* parent) : QItemDelegate(parent) {
  // Without a workspace there is no provider and no connection, so later pictures would not
  // trigger a repaint.
  if (ThumbnailProvider* provider = parent->thumbnailProvider())
    connect(provider, &ThumbnailProvider::thumbnailUpdated, this, &ThumbnailDelegate::thumbnailUpdated);
  if (BINARY_ICON.isNull()) {
    BINARY_ICON = QIcon(QStringLiteral(":/binary_file.png"));
    TEXT_ICON = QIcon(QStringLiteral(":/text_file.png"));
  }
}

void ThumbnailDelegate::thumbnailUpdated(Obj::Object* object) {
  // Pictures arrive for every row asked about, most of them out of sight:
  // only a shown cell is drawn again.
  ThumbnailWidget* grid = thumbnailWidget();
  bool known = false;
  const QModelIndex cell = grid->cellOf(object, &known);
  // Redrawing the whole viewport costs more but cannot miss the cell.
  if (!known) {
    grid->viewport()->update();
    return;
  }
  if (!cell.isValid()) return;
  const QRect rect = grid->visualRect(cell);
  // Both rectangles are in viewport coordinates; a cell scrolled out of view is skipped and gets
  // its picture when it is next painted.
  if (rect.intersects(grid->viewport()->rect())) grid->viewport()->update(rect);
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return thumbnailWidget()->thumbSize();
}

// Uses the same sum as drawLabelAndThumb(), so that the picture requested matches the area it is
// drawn in. Change both together.
int ThumbnailDelegate::calculateLabelHeight(QPainter* painter, const QPixmap& labelIcon) {
  return qMax(labelIcon.height(), QFontMetrics(painter->font()).lineSpacing()) + 2;
}

QSize ThumbnailDelegate::calculateThumbnailSize(const QRect& rect, int labelHeight) {
  return QSize(rect.width(), rect.height() - labelHeight);
}

// The type is passed separately because a revision is replaced by its file before the call, and
// the file alone no longer tells that a revision is being shown.
QPixmap ThumbnailDelegate::thumbPixmap(const Ptr<Obj::File>& file, const QSize& size, Obj::ObjectType type) const {
  if (!file) return QPixmap();
  QFileIconProvider* icons = Platform::FileIconProvider();
  QIcon icon;
  // A revision, or a depot file with no revision in the workspace, is looked up by its extension
  // alone. A file not in the depot can also have revision 0, but it is looked up by its local
  // path.
  if (type == Obj::FILE_REVISION || (file->disposition() != Op::FileDisp_NotInDepot && file->haveRevision() == 0))
    icon = icons->icon(QFileInfo(Op::FileSystem::FileNameForExt(file->extension())));
  else
    icon = icons->icon(QFileInfo(file->localPath()));
  // When the platform has nothing better than its default file icon, the file type chooses between
  // the two built-in ones.
  if (icon.isNull() || Platform::IsDefaultFileIcon(icon, QFileIconProvider::File)) {
    switch (file->vostrellFiletype().type()) {
      case Op::VostrellFiletype::Binary: icon = BINARY_ICON; break;
      // With no type known, the file itself is asked whether it is text.
      case Op::VostrellFiletype::None: {
        Workspace* ws = thumbnailWidget()->workspace();
        icon = file->isTextFile(ws ? ws->stash() : nullptr) ? TEXT_ICON : BINARY_ICON;
        break;
      }
      default: icon = TEXT_ICON; break;
    }
  }
  return icon.pixmap(size, QIcon::Normal, QIcon::Off);
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  if (!item) return;
  Ptr<Obj::Object> object = item->object();
  ThumbnailWidget* widget = thumbnailWidget();
  Workspace* ws = widget->workspace();
  const QPixmap labelIcon = IconManager::ObjectIcon(object.get(), ws ? ws->stash() : nullptr);
  const QString label = item->label();
  // Selection is read from the selection model, not from the style option's state.
  const bool selected = widget->selectionModel() && widget->selectionModel()->isSelected(index);
  ThumbnailProvider* provider = widget->thumbnailProvider();
  const QIcon icon = provider ? provider->icon(object.get()) : QIcon();
  const int labelHeight = calculateLabelHeight(painter, labelIcon);
  const QSize size = calculateThumbnailSize(option.rect, labelHeight);
  QPixmap picture = icon.isNull() ? QPixmap() : icon.pixmap(size, QIcon::Normal, QIcon::Off);
  // Only the fallback icons may be doubled, since they are often far smaller than the cell.
  // Pictures from the provider keep their size or shrink.
  bool enlarge = false;
  if (picture.isNull()) {
    enlarge = true;
    Ptr<Obj::File> file;
    // object still holds a reference here, so making a second counted pointer from the raw one
    // does not free it. Objects that are neither file nor revision are drawn with their label
    // only.
    if (auto* f = qobject_cast<Obj::File*>(object.get()))
      file.reset(f);
    else if (auto* rev = qobject_cast<Obj::FileRevision*>(object.get()))
      file = rev->file();
    if (file) picture = thumbPixmap(file, size, object->objectType());
  }
  drawLabelAndThumb(painter, widget->palette(), option.rect, picture, labelIcon, label, selected, enlarge);
}

}  // namespace Gui
