// A row for the view tests: present in the panes of a bit mask, with a
// colour table of its own so that pane and band colours can be told apart.

#ifndef QX_TESTS_DESKTOP_WINDOWS_SWOOSH_SWOOSHTESTROW_H
#define QX_TESTS_DESKTOP_WINDOWS_SWOOSH_SWOOSHTESTROW_H

#include <QList>

#include "desktop/windows/swoosh/swooshrow.h"

namespace SwooshTest {

class Row : public SwooshRow {
 public:
  Row(SwooshRow* parent, const QString& name) : SwooshRow(parent, name) {}
  int calcFGColorIndex(int) const override { return 0; }
  int calcBGColorIndexV(int pane, bool selected, unsigned) const override {
    if (selected) return 2;
    return bgIndex.value(pane, 1);
  }
  const QColor* colorTable(int index) const override {
    return index >= 0 && index < Colors().size() ? &Colors()[index] : nullptr;
  }
  DrawCommands calcDrawCommands(int pane, unsigned filterMask) const override {
    DrawCommands dc = SwooshRow::calcDrawCommands(pane, filterMask);
    if (topColor.size() > pane && topColor[pane]) {
      dc.topColor = topColor[pane];
      dc.topWidth = 2;
    }
    return dc;
  }
  QString getDrawText(int) const override { return blank ? QString() : name; }
  SwooshRow* createRow(SwooshRow* parent, const QString& name) override { return new Row(parent, name); }

  // 0 black, 1 a light green, 2 a light blue (selection), 3 red.
  static const QList<QColor>& Colors() {
    static const QList<QColor> colors = {QColor(0, 0, 0), QColor(200, 240, 200), QColor(180, 200, 255),
                                         QColor(255, 0, 0)};
    return colors;
  }
  QList<int> bgIndex;
  QList<const QColor*> topColor;
  bool blank = false;
};

// A child of parent present in the panes of the bit mask.
inline Row* Add(SwooshRow* parent, const QString& name, unsigned panes = 0x3, bool container = false) {
  auto* r = new Row(parent, name);
  if (container) r->setProperty(SwooshRow::EXPANDABLE, true);
  for (int p = 0; p < 8; ++p)
    if (panes & (1u << p)) r->setProperty(p, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  parent->appendChild(r);
  return r;
}

}  // namespace SwooshTest

#endif
