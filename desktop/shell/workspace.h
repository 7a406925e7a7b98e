// The GUI half of one connection: it owns the connection's object store
// (and through it the operations context, the error prompter and the
// stream sniffer), the window manager, the selection manager, the view
// options and its own copy of the feature switches. init restores the view
// options, points the store at a configuration, checks the connection for
// as long as the user asks to try again, and works out whether streams are
// on for this connection. GUI thread only.

#ifndef QX_DESKTOP_SHELL_WORKSPACE_H
#define QX_DESKTOP_SHELL_WORKSPACE_H

#include <QObject>
#include <QString>

#include "desktop/op/configuration.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"
#include "desktop/shell/features.h"

class QWidget;

namespace Obj {
class Stash;
}

namespace Op {
class Context;
}

namespace Gui {

class SelectionManager;
class ThumbnailProvider;
class WindowManager;
class WorkspaceViewOptions;

class Workspace : public QObject {
  Q_OBJECT
 public:
  Workspace(const QString& scopeName, QWidget* parent);
  ~Workspace() override;

  // The status of the connection check; CCS_GeneralError at once for an
  // empty configuration.
  virtual Op::CheckConnectionStatus init(const Op::Configuration& configuration, bool offline);
  void refresh();

  Obj::Stash* stash() const { return mStash; }
  // Takes ownership; the store held before goes.
  void setStash(Obj::Stash* stash);
  Op::Context* context() const;
  SelectionManager* selectionManager() const { return mSelectionManager; }
  WindowManager* windowManager() const { return mWindowManager; }
  // Restored from this workspace's settings by init.
  WorkspaceViewOptions* workspaceViewOptions() const { return mViewOptions; }
  // Made with the workspace, its child.
  ThumbnailProvider* thumbnailProvider() const { return mThumbnailProvider; }
  Features* features() { return &mFeatures; }
  QString scopeName() const { return mScopeName; }
  void setFeatureEnabled(const char* feature, bool enabled) { mFeatures.setFeatureEnabled(feature, enabled); }
  bool isFeatureEnabled(const char* feature) const { return mFeatures.isFeatureEnabled(feature); }

 signals:
  void logItem(const Op::LogDesc& item);
  void refreshAll();
  void workspaceChanged();

 protected:
  // What init runs; a test stands in for the server and the user here.
  virtual Obj::Stash* createStash();
  virtual Op::CheckConnectionStatus checkConnection();
  // True when the user asks to check again.
  virtual bool showError(Op::CheckConnectionStatus status);

 private slots:
  void onDepotsUpdated();

 private:
  Obj::Stash* mStash = nullptr;
  const QString mScopeName;
  WindowManager* mWindowManager;
  SelectionManager* mSelectionManager;
  WorkspaceViewOptions* mViewOptions;
  ThumbnailProvider* mThumbnailProvider;
  Features mFeatures;
};

}  // namespace Gui

#endif
