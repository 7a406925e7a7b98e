// The fold button beside a section that can be folded away: a checkable
// triangle, pointing right while checked (folded) and down while unchecked
// (unfolded). Owned by its parent; GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_DISCLOSURETRIANGLE_H
#define QX_DESKTOP_WIDGETS_DISCLOSURETRIANGLE_H

#include "desktop/gui/iconbutton.h"

class DisclosureTriangle : public IconButton {
 public:
  explicit DisclosureTriangle(QWidget* parent = nullptr);
};

#endif
