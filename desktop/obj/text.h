// A row that shows a line of text instead of a server entity: an empty
// list's message, an updating message, a folder placeholder. Nobody
// refreshes it; it becomes valid when its text is set.

#ifndef QX_DESKTOP_OBJ_TEXT_H
#define QX_DESKTOP_OBJ_TEXT_H

#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

namespace Obj {

// No meta-object of its own: its signals and labels are the base's.
class Text : public Object {
 public:
  explicit Text(Stash* stash) : Object(TEXT, stash) {}

  // Makes the text valid and announces it.
  void setText(const QString& text);
  // Announces nothing.
  void setHashKey(const QString& key) { mHashKey = key; }

  QString text() const { return mText; }
  QString name() const override { return mText; }
  // Filed under the text while no key of its own is set.
  QString hashKey() const override { return mHashKey.isEmpty() ? mText : mHashKey; }

  // The object the row stands for, set and read by the models.
  Ptr<Object> mObject;

 private:
  QString mText;
  QString mHashKey;
};

}  // namespace Obj

#endif
