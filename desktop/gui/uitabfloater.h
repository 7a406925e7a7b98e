// A tab page that can leave its tab and float in a window of its own, then
// dock back to the parent it was made with: it names the page, labels it,
// carries its icon and an optional title header, and moves itself between
// its home parent and a UIFloatWindow. The float window holds the floating
// page as its child and deletes itself on close (taking the page along);
// the page never deletes its float window. GUI thread only.

#ifndef QX_DESKTOP_GUI_UITABFLOATER_H
#define QX_DESKTOP_GUI_UITABFLOATER_H

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"
#include "desktop/shell/showpage.h"

class QLabel;
class QToolButton;
class QVBoxLayout;
class QXTitleFrame;
class UIFloatWindow;

namespace Shell {
class Workspace;
}

class UITabFloater : public QWidget, public Responder {
  Q_OBJECT
  Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
  Q_PROPERTY(bool tearOff READ tearOff)
  Q_PROPERTY(bool floating READ isFloating)
  Q_PROPERTY(QWidget* mTabToolbar READ tabToolbar WRITE setTabToolbar)
 public:
  explicit UITabFloater(QWidget* parent);
  ~UITabFloater() override;

  // Empty for the pages without a label (1, 16 and from 18 on).
  static QString GetPageLabel(const ShowPage& page, bool shortLabel);
  // Compared without regard to case; -1 for a text that is no label.
  static int GetPageFromLabel(const QString& label);

  virtual bool open(Ptr<Obj::Object> object) = 0;
  virtual int subType() const { return -1; }
  virtual QString label(bool shortLabel) const;
  virtual QPixmap pixmap() const;
  virtual void hideHeader();
  // Names the page after its string form and builds its header; true.
  virtual bool init(const ShowPage& page, Shell::Workspace* workspace, bool tearOff);
  virtual void createHeader();
  virtual void configHeaderDisplay(bool floating) { Q_UNUSED(floating); }

  bool openFirst(const QVector<Ptr<Obj::Object>>& objects);
  ShowPage pageType() const { return page; }
  Shell::Workspace* workspace() const { return space; }
  QIcon icon() const { return pageIcon; }
  void setIcon(const QIcon& icon) { pageIcon = icon; }
  QWidget* tabToolbar() const { return mTabToolbar; }
  void setTabToolbar(QWidget* toolbar) { mTabToolbar = toolbar; }
  bool tearOff() const { return tearOffFlag; }
  bool isFloating() const { return !floatWindow.isNull(); }
  UIFloatWindow* floatingWindow() const { return floatWindow; }
  QWidget* homeParentWidget() const { return homeParent; }
  QXTitleFrame* headerFrame() const { return header; }
  QVBoxLayout* pageLayout() const { return mainLayout; }

 public slots:
  virtual void floatWidget();
  virtual void dockWidget();
  void closeParent();

 signals:
  void dockWidget(UITabFloater* page);
  void dockWidget(ShowPage page);
  void floatWidget(ShowPage page);
  void captionChange(QPixmap pixmap, QString caption);
  void closeTab(QVariant data);

 private:
  Shell::Workspace* space = nullptr;
  ShowPage page;
  QVBoxLayout* mainLayout = nullptr;
  QWidget* homeParent;
  QPointer<UIFloatWindow> floatWindow;
  QXTitleFrame* header = nullptr;
  QLabel* headerText = nullptr;
  QLabel* headerIcon = nullptr;
  bool tearOffFlag = false;
  QIcon pageIcon;
  QWidget* mTabToolbar = nullptr;
};

// The window of one floating page, with a dock button under it; it hands
// the view commands that concern the page on to the page.
class UIFloatWindow : public QDialog, public Responder {
  Q_OBJECT
 public:
  UIFloatWindow(QWidget* parent, QWidget* page, Shell::Workspace* workspace);

  QSize sizeHint() const override { return QSize(550, 350); }
  void customizeAction(const StringID& command, QAction* action) override;
  QWidget* floatedTab() const { return floated; }
  QToolButton* dockButton() const { return dock; }
  // The dock button's picture by platform.
  static QString DockIconPath();

 public slots:
  void dockWindow();
  void dockTab(const QVariant& data);
  void showFilesAs(const QVariant& data);
  void showStreamsAs(const QVariant& data);
  void refreshAll(const QVariant& data);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  UITabFloater* floatedPage() const;

  QPointer<QWidget> floated;
  Shell::Workspace* space;
  QToolButton* dock;
};

#endif
