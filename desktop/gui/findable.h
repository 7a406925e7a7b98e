// The find interface of every searchable view, and a Findable that chains
// several others so that one find dialog searches them in turn. A view
// that finds a match tells the registered receivers (the find dialog) the
// match's rectangle on screen, so they can step aside. GUI thread only.

#ifndef QX_DESKTOP_GUI_FINDABLE_H
#define QX_DESKTOP_GUI_FINDABLE_H

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QTextDocument>

#include "desktop/core/util/objectdeletionobserver.h"

class QObject;
class QWidget;

class Findable {
 public:
  enum { WrapAround = 1 };

  struct Options {
    QTextDocument::FindFlags flags;
    // WrapAround: start at the beginning (the end, searching backward)
    // instead of at the current position.
    int wrapFlags = 0;
    // The view's own widget in the find dialog, passed through; may be null.
    QWidget* extendedOptions = nullptr;
  };

  Findable();
  virtual ~Findable();
  Findable(const Findable&) = delete;
  Findable& operator=(const Findable&) = delete;

  // True when a match was found; it is then selected, shown and reported
  // through emitBlockRectSlot. Repeated calls step through the matches.
  virtual bool find(const QString& text, const Options& options) = 0;

  // slot takes one QRect; a second call for receiver replaces its slot.
  void connectToBlockRectSignal(QObject* receiver, const char* slot);
  void disconnectFromBlockRectSignal(QObject* receiver);
  // rect is in global screen coordinates.
  void emitBlockRectSlot(const QRect& rect);

 private:
  SafeObjectPointerKeyHash<QObject*, QByteArray>* receivers;
};

class MultiFindController : public Findable {
 public:
  // Ignores null; the list does not own its views.
  void addFindable(Findable* findable);
  // The current view stays, so a search goes on where the last match was.
  void setFindables(const QList<Findable*>& list);
  void reset();
  Findable* currentFindable() const { return current; }

  // Asks the views in list order (reverse, searching backward), starting
  // with the one of the last match.
  bool find(const QString& text, const Options& options) override;

 private:
  QList<Findable*> findables;
  Findable* current = nullptr;
};

#endif
