// Small action helpers: a linker that keeps two actions in step, separators,
// the filter that keeps Qt's Unicode control-character submenu out of
// context menus, and tool tips made from an action's text and shortcut.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_ACTIONUTIL_H
#define QX_DESKTOP_GUI_ACTIONUTIL_H

#include <QObject>

class QAction;
class QEvent;

// Triggering either action triggers the other (checkable ones follow each
// other's checked state instead); checkable, checked, enabled and visible
// are copied, text, icon and shortcut are not. A child of the first action;
// it goes when the second is destroyed.
class ActionLinker : public QObject {
  Q_OBJECT

 public:
  ActionLinker(QAction* first, QAction* second);

 private slots:
  void trigger();
  void update();

 private:
  QAction* other(QObject* sender) const;

  QAction* first;
  QAction* second;
  bool triggering = false;
  bool updating = false;
};

namespace ActionUtil {

void link(QAction* first, QAction* second);
QAction* makeSeparator(QObject* parent);
// For event filters: removes an added Unicode control-character submenu
// from the widget. Never consumes the event.
void FilterUnicodeControlCharacterMenu(QObject* object, QEvent* event);
// A tool tip in sentence case from the text, with the shortcut appended,
// unless the action has a tool tip of its own.
void createToolTip(QAction* action);

}  // namespace ActionUtil

#endif
