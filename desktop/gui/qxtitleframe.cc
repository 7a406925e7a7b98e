/*
 * Draws a flat styled panel for MacID and OtherID and a raised one otherwise, then gives the frame
 * an empty horizontal layout with a strut.
 */
#include "desktop/gui/qxtitleframe.h"

#include <QHBoxLayout>

#include "desktop/core/util/platform.h"

QXTitleFrame::QXTitleFrame(QWidget* parent) : QFrame(parent) {
  setLineWidth(1);
  const int id = Platform::ID();
  if (id == Platform::MacID || id == Platform::OtherID)
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  else
    setFrameStyle(QFrame::Panel | QFrame::Raised);
  titleLayout = new QHBoxLayout(this);
  titleLayout->setContentsMargins(5, 0, 5, 0);
  titleLayout->addStrut(30);
}
