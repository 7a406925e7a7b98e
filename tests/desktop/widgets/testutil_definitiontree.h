// Drags inside definition trees under test: a press on a row, then a real
// drag (the platform's own drag loop) through points of the viewport, each
// followed by a check, released at the last one. Trees are written as text
// (tests/desktop/definitions/testutil_definitions.h).

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_DEFINITIONTREE_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTUTIL_DEFINITIONTREE_H

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <vector>

#include "desktop/definitions/definitionmodel.h"
#include "tests/desktop/definitions/testutil_definitions.h"

namespace DefinitionTreeTest {

struct Step {
  QPoint at;                     // in the viewport of the tree hovered
  std::function<void()> then{};  // runs once the drag stands there
};

inline void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

// Presses on the row of from and moves by distance; when that starts a
// drag, it goes through the steps over over's viewport and is released at
// the last. Whether a drag ran.
inline bool Drag(QTreeView* source, const QModelIndex& from, QTreeView* over, const std::vector<Step>& steps,
                 int distance = QApplication::startDragDistance()) {
  // A finished drag's object goes only when deferred deletes run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QWidget* viewport = source->viewport();
  const QPoint start = source->visualRect(from).center();
  // Through the window system, so the drag finds the window it starts in
  // and, when cancelled, leaves it: a drop target left set would outlive
  // its widget.
  QWidget* window = source->window();
  QTest::mouseMove(window->windowHandle(), viewport->mapTo(window, start));
  SendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  bool ran = false;
  QTimer::singleShot(0, source, [&] {
    ran = source->findChild<QDrag*>() != nullptr;
    if (!ran) return;
    for (const Step& step : steps) {
      SendMouse(over->viewport(), QEvent::MouseMove, step.at, Qt::NoButton, Qt::LeftButton);
      if (step.then) step.then();
    }
    const QPoint last = steps.empty() ? start : steps.back().at;
    SendMouse(over->viewport(), QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
  });
  SendMouse(viewport, QEvent::MouseMove, start + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  if (!ran) SendMouse(viewport, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
  QCoreApplication::processEvents();
  return ran;
}

// Points over a row: its upper part, or its lowest pixel row.
inline QPoint Upper(const QTreeView* tree, const QModelIndex& index) {
  const QRect rect = tree->visualRect(index);
  return QPoint(rect.center().x(), rect.top() + 1);
}
inline QPoint Lower(const QTreeView* tree, const QModelIndex& index) {
  const QRect rect = tree->visualRect(index);
  return QPoint(rect.center().x(), rect.bottom());
}

// The row of the first entry of that name, depth first; "-" finds the
// first separator.
inline QModelIndex Row(const DefinitionModel& model, const QString& name, const QModelIndex& from = QModelIndex()) {
  for (int row = 0; row < model.rowCount(from); ++row) {
    const QModelIndex at = model.index(row, 0, from);
    const DefinitionElement* entry = model.entryAt(at);
    const bool separator = entry && entry->youAre() == DefinitionElement::Separator;
    if (entry && (separator ? name == QLatin1String("-") : entry->name == name)) return at;
    const QModelIndex below = Row(model, name, at);
    if (below.isValid()) return below;
  }
  return QModelIndex();
}

}  // namespace DefinitionTreeTest

#endif
