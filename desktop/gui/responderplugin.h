// A responder plug-in answers the responder calls for a standard widget
// that is not a Responder itself; it holds no state and is given the object
// each time. The action manager owns the plug-ins added to it; it installs
// the combo-box, line-edit and text-edit ones (asked in that order), the
// widget and label ones are for callers that add them.
// GUI thread only; the exclude list is unsynchronised process-wide state.

#ifndef QX_DESKTOP_GUI_RESPONDERPLUGIN_H
#define QX_DESKTOP_GUI_RESPONDERPLUGIN_H

#include <QString>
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

  // False for an object in the exclude list.
  bool canHandleObject(QObject* object);

  // An excluded object is never handled by a plug-in, so that its own
  // responder or an ancestor answers; it leaves the list when destroyed.
  static void AddToExcludeList(QObject* object);
  static void RemoveFromExcludeList(QObject* object);
  static bool IsInExcludeList(QObject* object);
};

// Answers "close" by closing the widget.
class ResponderPluginQWidget : public ResponderPlugin {
 public:
  bool handleCommand(QObject* object, const StringID& command, const QVariant& data) override;
  bool recognizesCommand(QObject* object, const StringID& command) override;
  bool subclassCanHandleObject(QObject* object) override;
};

class ResponderPluginQLineEdit : public ResponderPlugin {
 public:
  bool handleCommand(QObject* object, const StringID& command, const QVariant& data) override;
  bool recognizesCommand(QObject* object, const StringID& command) override;
  void customizeAction(QObject* object, const StringID& command, QAction* action) override;
  bool subclassCanHandleObject(QObject* object) override;
};

// For QTextEdit and QPlainTextEdit.
class ResponderPluginQTextEdit : public ResponderPlugin {
 public:
  bool handleCommand(QObject* object, const StringID& command, const QVariant& data) override;
  bool recognizesCommand(QObject* object, const StringID& command) override;
  void customizeAction(QObject* object, const StringID& command, QAction* action) override;
  bool subclassCanHandleObject(QObject* object) override;
};

// Answers "copy" for a label, whatever its interaction flags.
class ResponderPluginQLabel : public ResponderPlugin {
 public:
  bool handleCommand(QObject* object, const StringID& command, const QVariant& data) override;
  bool recognizesCommand(QObject* object, const StringID& command) override;
  void customizeAction(QObject* object, const StringID& command, QAction* action) override;
  bool subclassCanHandleObject(QObject* object) override;
};

// An editable combo box answers as its line edit; any other nothing.
class ResponderPluginQComboBox : public ResponderPlugin {
 public:
  bool handleCommand(QObject* object, const StringID& command, const QVariant& data) override;
  bool recognizesCommand(QObject* object, const StringID& command) override;
  void customizeAction(QObject* object, const StringID& command, QAction* action) override;
  bool subclassCanHandleObject(QObject* object) override;

 private:
  ResponderPluginQLineEdit lineEdit;
};

// Puts text on the clipboard's find buffer, where the platform has one (X11
// has none) and the text is not empty.
void CopyTextToFindBuffer(const QString& text);

template <typename Editor>
void CopyToFind(Editor* editor) {
  CopyTextToFindBuffer(editor->textCursor().selectedText());
}

// Runs an edit command on a QTextEdit or QPlainTextEdit; false for a
// command it does not know.
template <typename Editor>
bool TextEditHandleCommand(Editor* editor, const StringID& command);

#endif
