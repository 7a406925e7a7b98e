// The folder scope bar of views and searches: an editable combo of recently
// used folder paths, a bookmark button, and drops of folders (and files,
// when allowed) from the program's views of the same connection. The file
// filter adds the fixed scopes "All Depots" and "Entire Workspace" and
// keeps its list and last choice in the connection's filter store. The
// widgets are the frame's children; the workspace is not owned. GUI thread
// only.

#ifndef QX_DESKTOP_WIDGETS_UICOMBOFILTER_H
#define QX_DESKTOP_WIDGETS_UICOMBOFILTER_H

#include <QFrame>
#include <QString>

#include "desktop/core/util/ptr.h"

class BookmarkDef;
class QMimeData;
class MostRecentCombo;
class UIBookmarkButton;
class UILineEdit;

namespace Obj {
class FileSpec;
}
namespace Shell {
class Workspace;
}

class UIComboFilter : public QFrame {
  Q_OBJECT
 public:
  UIComboFilter(QWidget* parent, bool clearable, const QString& bookmarkToolTip);

  void init(Shell::Workspace* workspace, bool dotsForFolders, unsigned long acceptMask, bool hideBookmark);
  // Return in the field commits the typed path as a recent entry.
  void connectLinedit();
  QString currentText() const;
  void setPath(const Ptr<Obj::FileSpec>& spec, bool quiet);
  void setPath(const QString& path, bool quiet, bool isFile);
  // Commits the text as a recent entry; false keeps filterChanged quiet.
  void updateState(bool emitChange);
  bool canClearFilter() const;
  void clearFilter();

  MostRecentCombo* comboBox() const { return combo; }
  UILineEdit* field() const { return lineEdit; }
  UIBookmarkButton* bookmarks() const { return bookmarkButton; }
  Shell::Workspace* filterWorkspace() const { return workspace; }

 signals:
  void filterChanged(const QString& text);
  void clearButtonClicked();

 protected slots:
  virtual void setFilters();
  virtual bool matchDefaults(const QString& text);
  virtual void handleFavPathMenu(BookmarkDef* bookmark);
  void handlePathDropped(const QString& path);
  void handleFilterUpdated(const QString& text);
  void handleLineEditClicked();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  // Drags onto the field from another connection stop here.
  bool eventFilter(QObject* watched, QEvent* event) override;

  Shell::Workspace* workspace = nullptr;
  MostRecentCombo* combo;
  UILineEdit* lineEdit;
  UIBookmarkButton* bookmarkButton;
  bool dotsForFolders = false;
  bool quiet = false;
  bool filesAllowed = false;

 private:
  // Whether the frame takes this drag.
  bool acceptsDrag(const QMimeData* data) const;
  bool fromOtherWorkspace(const QMimeData* data) const;
};

class UIFileComboFilter : public UIComboFilter {
  Q_OBJECT
 public:
  UIFileComboFilter(QWidget* parent, bool clearable);

  bool isDepotString() const;
  bool isWorkspaceString() const;
  virtual void saveSettings();
  virtual void restoreSettings();

  static QString EntireDepot();
  static QString EntireWorkspace();

 protected slots:
  void setFilters() override;
  bool matchDefaults(const QString& text) override;

 private:
  // The context's status is the normal one.
  bool online() const;
};

#endif
