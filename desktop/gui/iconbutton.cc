/*
 * Sizes the button from its icon and paints the pixmap that matches the enabled, pressed and
 * checked state.
 */
#include "desktop/gui/iconbutton.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// Asks the icon for its largest size.
const QSize kAnySize(9999, 9999);

}  // namespace

IconButton::IconButton(QWidget* parent) : QToolButton(parent) {}

IconButton::IconButton(const QIcon& icon, QWidget* parent) : QToolButton(parent) { setIcon(icon); }

// An icon may answer with less than the size asked for, so the huge request yields its largest
// picture.
QSize IconButton::minimumSizeHint() const { return icon().actualSize(kAnySize, QIcon::Normal, QIcon::Off); }

QSize IconButton::sizeHint() const { return minimumSizeHint(); }

// Disabled wins over pressed, while checked is independent and picks the On or Off picture. The
// base class is not called, which is what keeps frame and text away.
void IconButton::paintEvent(QPaintEvent* event) {
  const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : isDown() ? QIcon::Selected : QIcon::Normal;
  const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;
  QPainter painter(this);
  painter.drawPixmap(0, 0, icon().pixmap(size(), mode, state));
  event->accept();
}
