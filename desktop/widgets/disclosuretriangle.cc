/*
 * Swaps the image by check state through one QIcon, whose On pixmap shows while checked and Off
 * pixmap while unchecked, without a slot.
 */
#include "desktop/widgets/disclosuretriangle.h"

#include <QIcon>
#include <QPixmap>

DisclosureTriangle::DisclosureTriangle(QWidget* parent) : IconButton(parent) {
  setObjectName(QStringLiteral("disclosure_triangle_button"));
  setCheckable(true);
  QIcon icon;
  icon.addPixmap(QPixmap(QStringLiteral(":/triangle_black_right.png")), QIcon::Normal, QIcon::On);
  icon.addPixmap(QPixmap(QStringLiteral(":/triangle_black_down.png")), QIcon::Normal, QIcon::Off);
  setIcon(icon);
}
