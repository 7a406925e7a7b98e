/*
 * Stores the text before marking the row valid, so listeners read the new one.
 */
#include "desktop/obj/text.h"

namespace Obj {

void Text::setText(const QString& text) {
  mText = text;
  markValid(true);
}

}  // namespace Obj
