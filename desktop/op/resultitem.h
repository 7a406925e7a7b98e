// One result of a task on its way from the worker thread that ran the
// command to the GUI thread that announces it: the start and done markers,
// a message, text, binary data, a tagged row, an fstat record or a progress
// count. Only the field of the item's kind means anything. A value: the
// copy in a ResultEvent is the only one that crosses threads.

#ifndef QX_DESKTOP_OP_RESULTITEM_H
#define QX_DESKTOP_OP_RESULTITEM_H

#include <QByteArray>
#include <QEvent>
#include <QString>

#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/tagdict.h"

namespace Op {

class ResultItem {
 public:
  // The kinds are stored numbers; 8 and above are ignored on delivery.
  enum Kind { Start = 0, MessageKind = 1, Text = 2, Binary = 3, TaggedData = 4, FstatData = 5,
              Progress = 6, Done = 7 };

  ResultItem() = default;
  explicit ResultItem(int kind) : kind(kind) {}
  // A message result.
  explicit ResultItem(const Op::Message& m) : kind(MessageKind), message(m) {}

  int kind = Done;
  QString text;
  QByteArray data;
  Op::Message message;
  TagDict tags;
  Fstat fstat;
  int current = 0;
  int total = 0;
};

// Carries one item to the task object; Qt deletes it after delivery.
class ResultEvent : public QEvent {
 public:
  // One above the first user event type.
  static const QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);

  explicit ResultEvent(const ResultItem& item) : QEvent(EventType), item(item) {}

  const ResultItem item;
};

}  // namespace Op

#endif
