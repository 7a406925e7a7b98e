// A one-line text field that takes one object dragged from the program's
// views (or a local file URL from another program) and shows it as text: a
// path for files and folders, a name for specs. The owner's bit mask says
// which kinds it takes. It also reports a left click and a 2 s pause after
// the last key press. It holds one reference to the object last set or
// dropped. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UILINEEDIT_H
#define QX_DESKTOP_WIDGETS_UILINEEDIT_H

#include <QLineEdit>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"

class QMimeData;

class UILineEdit : public QLineEdit {
  Q_OBJECT
 public:
  // The accept mask's bits; owners combine them.
  enum AcceptBits : unsigned long {
    AcceptFile = 1,
    AcceptFileRevision = 2,
    AcceptFolder = 4,
    AcceptBranch = 8,
    AcceptLabel = 16,
    AcceptClient = 32,
    AcceptUser = 64,
    AcceptChange = 128,
    AcceptJob = 256,
    AcceptGroup = 512,
    AcceptStream = 1024,
    AcceptStreamDepot = 2048
  };

  // The pause after the last key press that counts as having stopped.
  static const int kStoppedTypingMs = 2000;

  UILineEdit(QWidget* parent, const char* name);

  void init(bool dotsForFolders, bool announceBeforeText, unsigned long acceptMask);
  // The bit of one object type; 0 for types no field takes.
  static unsigned long AcceptMaskForObjectType(Obj::ObjectType type);

  // Shows the object's text, or clears the field when it has none; true
  // when a text was set.
  bool setObject(const Ptr<Obj::Object>& object);
  Ptr<Obj::Object> object() const { return mObject; }

  unsigned long acceptMask() const { return mask; }
  bool dotsForFolders() const { return dots; }
  bool announceBeforeText() const { return announceFirst; }

  // Return and Enter stay in the field instead of reaching the dialog's
  // default button.
  bool consumeReturnKey = false;
  // The kind of what the field shows; owners that put a path in mark it.
  Obj::ObjectType objectType = Obj::UNKNOWN;

 signals:
  void lineEditClicked();
  void pathDropped(const QString& path);
  // For owners; the field itself never emits it.
  void textCleared();
  void stoppedTyping();

 protected slots:
  void checkStoppedTyping();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The object's text under the mask; stores the object, or clears it for
  // a kind the mask refuses.
  QString setInternalState(const Ptr<Obj::Object>& object);
  // Whether a drag of this payload may be dropped.
  bool accepts(const QMimeData* data) const;
  // Accepts what it takes and refuses other objects; false leaves the
  // event to the line edit (plain text).
  bool judgeDrag(QDragMoveEvent* event) const;
  void showText(const QString& text);

  unsigned long mask = AcceptFile | AcceptFolder;
  bool dots = true;
  bool announceFirst = false;
  int typingCount = 0;
  Ptr<Obj::Object> mObject;
};

#endif
