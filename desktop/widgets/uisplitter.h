// The splitter that stacks a collapsible filter bar over one or more panes
// and remembers its layout per workspace. Whatever the user does while the
// filter is closed, the saved state keeps the filter's last open size, so
// that opening the filter brings it back; shrinking the open filter to its
// minimum height closes it. The filter widget is always the first widget.
// Construct, init, add the other panes, then initSizes once. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UISPLITTER_H
#define QX_DESKTOP_WIDGETS_UISPLITTER_H

#include <QByteArray>
#include <QList>
#include <QSplitter>
#include <QString>

class SpecListFilterWidget;

namespace Prefs {
class Path;
}

namespace Shell {
class Workspace;
}

class UISplitter : public QSplitter {
  Q_OBJECT
 public:
  UISplitter(QWidget* parent, Shell::Workspace* workspace);

  // path may hold %1, which arg fills; with an empty arg it stays as it is.
  void init(SpecListFilterWidget* filter, const char* path, const QString& arg, Qt::Orientation orientation);
  void setFilterWidget(SpecListFilterWidget* filter);
  // defaultSizes are those of the panes after the filter's.
  void initSizes(int openFilterSize, const QList<int>& defaultSizes, bool filterOpen);

  QList<int> defaultSizes(bool filterOpen) const;
  void setSizesToDefault(bool filterOpen);
  // The sizes of the saved state; zeros for each default size when nothing
  // is saved; empty for a state that cannot be read.
  QList<int> prevSplitterSizes() const;
  bool splitterMovingUp() const;
  void saveSplitterState();
  void adjustSettings(const QList<int>& sizes);
  bool restoreSplitter();

  // The saved state; null when nothing is saved.
  QByteArray savedState() const;
  // The sizes a QSplitter state holds; empty when it cannot be read.
  static QList<int> SizesOfState(const QByteArray& state);

  const char* wqPath() const { return path; }
  QString settingsArgument() const { return arg; }
  int defaultOpenFilterSize() const { return openSize; }
  void setDefaultOpenFilterSize(int size) { openSize = size; }
  SpecListFilterWidget* filterWidget() const { return filter; }
  // The least height a drag leaves the filter pane, short of collapsing it.
  int filterMinimumHeight() const;

 private slots:
  void handleSplitterMoved(int pos, int index);
  void openFilter();

 private:
  Prefs::Path statePath() const;
  void collapsedFilterSave(const QList<int>& saved);

  const char* path = "";
  QString arg;
  QList<int> defaultSizesList;
  int openSize = 0;
  Shell::Workspace* space;
  SpecListFilterWidget* filter = nullptr;
};

#endif
