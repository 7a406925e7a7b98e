/*
 * Turns a dropped or assigned object into the text of a one-line field and tells listeners about
 * it. While a drag hovers, judgeDrag tests the payload against the mask; on the drop,
 * setInternalState picks the text by the object's kind and the same mask, and showText writes and
 * announces it. The mask, the held object and objectType are shared by these steps, so init
 * belongs before the first drag or setObject call. Key presses run a separate count of pending
 * timers that ends in stoppedTyping.
 */
#include "desktop/widgets/uilineedit.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include "desktop/core/util/wildcard.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"

namespace {

typedef bool (Gui::QXVMime::*MimeTest)() const;

struct MaskTest {
  unsigned long bit;
  MimeTest test;
};

// In ascending bit order: a drag is taken at the first set bit that matches.
const MaskTest kMaskTests[] = {
    {UILineEdit::AcceptFile, &Gui::QXVMime::isFile},
    {UILineEdit::AcceptFileRevision, &Gui::QXVMime::isFileRevision},
    {UILineEdit::AcceptFolder, &Gui::QXVMime::isDirectory},
    {UILineEdit::AcceptBranch, &Gui::QXVMime::isBranch},
    {UILineEdit::AcceptLabel, &Gui::QXVMime::isLabel},
    {UILineEdit::AcceptClient, &Gui::QXVMime::isClient},
    {UILineEdit::AcceptUser, &Gui::QXVMime::isUser},
    {UILineEdit::AcceptChange, &Gui::QXVMime::isChange},
    {UILineEdit::AcceptJob, &Gui::QXVMime::isJob},
    {UILineEdit::AcceptGroup, &Gui::QXVMime::isGroup},
    {UILineEdit::AcceptStream, &Gui::QXVMime::isStream},
    {UILineEdit::AcceptStreamDepot, &Gui::QXVMime::isStreamDepot},
};

// Files and folders also serve the fields of streams and stream depots,
// which take the stream from the path.
const unsigned long kPathBits = UILineEdit::AcceptStream | UILineEdit::AcceptStreamDepot;

}  // namespace

UILineEdit::UILineEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
  setObjectName(QLatin1String(name));
  setDragEnabled(false);
  setReadOnly(false);
  setAcceptDrops(true);
}

// With announceBeforeText set, a drop emits pathDropped while the field still shows the old text;
// otherwise listeners can already read the new text from the field. A changed mask does not
// re-test the object already held.
void UILineEdit::init(bool dotsForFolders, bool announceBeforeText, unsigned long acceptMask) {
  dots = dotsForFolders;
  announceFirst = announceBeforeText;
  mask = acceptMask;
}

// AcceptStreamDepot is returned for no type, so a field with just that bit gets its text through
// the path cases of setInternalState.
unsigned long UILineEdit::AcceptMaskForObjectType(Obj::ObjectType type) {
  switch (type) {
    case Obj::FILE: return AcceptFile;
    case Obj::FILE_REVISION: return AcceptFileRevision;
    case Obj::DIRECTORY: return AcceptFolder;
    case Obj::BRANCH: return AcceptBranch;
    case Obj::LABEL: return AcceptLabel;
    case Obj::CLIENT: return AcceptClient;
    case Obj::USER: return AcceptUser;
    case Obj::CHANGE: return AcceptChange;
    case Obj::JOB: return AcceptJob;
    case Obj::GROUP: return AcceptGroup;
    case Obj::STREAM: return AcceptStream;
    default: return 0;
  }
}

// An empty result means refused or without text, and then the object and objectType are reset
// together. For example, a mask of 1024 (AcceptStream) takes a file, since 1024 & (1 | 3072) is
// 1024, but a label gives 1024 & 16 = 0 and is refused.
QString UILineEdit::setInternalState(const Ptr<Obj::Object>& object) {
  mObject = object;
  objectType = object ? object->objectType() : Obj::UNKNOWN;
  if (!object) return QString();
  QString text;
  switch (object->objectType()) {
    case Obj::FILE:
      if (mask & (AcceptFile | kPathBits)) text = static_cast<Obj::FileSpec*>(object.get())->path();
      break;
    case Obj::DIRECTORY:
      if (mask & (AcceptFolder | kPathBits)) {
        auto* folder = static_cast<Obj::Directory*>(object.get());
        text = folder->filePath(dots ? Core::Wildcard::Recurse() : QString());
      }
      break;
    case Obj::FILE_REVISION:
      if (mask & AcceptFileRevision) {
        // A revision is shown as the path of its file, without the revision; if it has no file, it
        // is refused like a wrong kind.
        Ptr<Obj::File> file = static_cast<Obj::FileRevision*>(object.get())->file();
        if (file) text = file->path();
      }
      break;
    default:
      if ((mask & AcceptMaskForObjectType(object->objectType())) && Obj::Object::IsFormType(object->objectType()))
        text = object->name();
  }
  if (text.isEmpty()) {
    mObject.reset();
    objectType = Obj::UNKNOWN;
  }
  return text;
}

void UILineEdit::showText(const QString& text) {
  if (announceFirst) {
    emit pathDropped(text);
    setText(text);
  } else {
    setText(text);
    emit pathDropped(text);
  }
}

// Emits pathDropped before setText whatever announceFirst says, unlike a drop, so a handler that
// reads the field here sees the old text. A refused object clears the field without a pathDropped.
bool UILineEdit::setObject(const Ptr<Obj::Object>& object) {
  const QString text = setInternalState(object);
  if (text.isEmpty()) {
    clear();
    return false;
  }
  emit pathDropped(text);
  setText(text);
  return true;
}

// An object payload must hold exactly one object: two files dragged together are refused even when
// URLs come with them.
bool UILineEdit::accepts(const QMimeData* data) const {
  if (!data) return false;
  const bool fileUrls = (mask & AcceptFile) && data->hasUrls();
  if (auto* mime = qobject_cast<const Gui::QXVMime*>(data)) {
    if (mime->objects.size() != 1) return false;
    for (const MaskTest& t : kMaskTests)
      if ((mask & t.bit) && (mime->*t.test)()) return true;
    return fileUrls;
  }
  return fileUrls;
}

// Takes the move event because QDragEnterEvent derives from it, so entering and moving share one
// verdict.
bool UILineEdit::judgeDrag(QDragMoveEvent* event) const {
  const QMimeData* data = event->mimeData();
  if (accepts(data))
    event->acceptProposedAction();
  else if (qobject_cast<const Gui::QXVMime*>(data))
    event->ignore();
  else
    return false;
  return true;
}

void UILineEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (!judgeDrag(event)) QLineEdit::dragEnterEvent(event);
}

void UILineEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (!judgeDrag(event)) QLineEdit::dragMoveEvent(event);
}

void UILineEdit::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  QString text;
  if (auto* mime = qobject_cast<const Gui::QXVMime*>(data)) {
    text = setInternalState(mime->objects.value(0));
  } else if ((mask & AcceptFile) && data && data->hasUrls()) {
    // The object stays what it was: a path from outside names none.
    text = data->urls().value(0).toLocalFile();
  } else {
    QLineEdit::dropEvent(event);
    return;
  }
  // Nothing usable, such as a web URL, whose toLocalFile is empty: the old text stays and no
  // signal goes out.
  if (text.isEmpty()) return;
  showText(text);
  setFocus(Qt::OtherFocusReason);
  event->setDropAction(event->proposedAction());
  event->accept();
}

void UILineEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit lineEditClicked();
  QLineEdit::mousePressEvent(event);
}

void UILineEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  // Each key press adds one to the count and starts its own timer. Keys at 0 and 500 ms make it 2;
  // the timers at 2000 and 2500 ms bring it to 1 and then 0, so stoppedTyping goes out at 2500 ms.
  ++typingCount;
  QTimer::singleShot(kStoppedTypingMs, Qt::PreciseTimer, this, &UILineEdit::checkStoppedTyping);
  // The line edit has had the key by now and could emit returnPressed; accepting the event
  // afterwards keeps it from going on to the parent.
  if (consumeReturnKey && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) event->accept();
}

void UILineEdit::checkStoppedTyping() {
  if (--typingCount == 0) emit stoppedTyping();
}
