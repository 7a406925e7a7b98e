// The one QApplication of the gui benchmarks, made by whichever benchmark
// runs first, on the minimal platform unless the environment names another.

#ifndef QX_BENCH_DESKTOP_GUI_BENCHAPP_H
#define QX_BENCH_DESKTOP_GUI_BENCHAPP_H

#include <QApplication>
#include <QImage>
#include <QPainter>

inline void EnsureBenchApp() {
  static int argc = 1;
  static char name[] = "desktop_gui_bench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
  // Qt's cache of brush patterns, made first here, outlives this static
  // application, whose exit cleans it up (made later, it would be gone).
  QImage pattern(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter(&pattern).fillRect(pattern.rect(), QBrush(Qt::Dense4Pattern));
  static QApplication app(argc, argv);
}

#endif
