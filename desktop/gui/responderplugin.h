// A responder plug-in answers the responder calls for a standard widget
// that is not a Responder itself; it holds no state and is given the object
// each time. The action manager owns the plug-ins added to it.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_RESPONDERPLUGIN_H
#define QX_DESKTOP_GUI_RESPONDERPLUGIN_H

#include <QVariant>

#include "desktop/core/util/stringid.h"

class QAction;
class QObject;

class ResponderPlugin {
 public:
  virtual ~ResponderPlugin() = default;
  virtual bool handleCommand(QObject* object, const StringID& command, const QVariant& data) = 0;
  virtual bool recognizesCommand(QObject* object, const StringID& command) = 0;
  virtual void customizeAction(QObject*, const StringID&, QAction*) {}
  virtual bool subclassCanHandleObject(QObject* object) = 0;

  bool canHandleObject(QObject* object) { return subclassCanHandleObject(object); }
};

#endif
