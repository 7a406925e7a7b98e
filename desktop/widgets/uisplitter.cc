/*
 * Keeps two layouts apart: the one on screen and the one saved in the preferences. initSizes
 * applies the saved or default sizes and connects the signals; from then on each drag reaches
 * handleSplitterMoved, which compares the screen with the saved state and decides what to store.
 * openFilter reads the saved sizes back. setSizes does not emit splitterMoved, so sizes set by
 * code do not come back as drags.
 */
#include "desktop/widgets/uisplitter.h"

#include <QDataStream>
#include <QVector>
#include <algorithm>
#include <numeric>

#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/speclistfilterwidget.h"

namespace {

// What QSplitter::saveState writes first.
const qint32 kSplitterMarker = 0xff;

}  // namespace

UISplitter::UISplitter(QWidget* parent, Shell::Workspace* workspace) : QSplitter(parent), space(workspace) {}

void UISplitter::init(SpecListFilterWidget* filterWidget, const char* settingsPath, const QString& settingsArg,
                      Qt::Orientation orientation) {
  // Only the pointer is kept, so the text must outlive the splitter, as a string literal does.
  path = settingsPath ? settingsPath : "";
  arg = settingsArg;
  if (filterWidget) setFilterWidget(filterWidget);
  setOrientation(orientation);
}

void UISplitter::setFilterWidget(SpecListFilterWidget* filterWidget) {
  filter = filterWidget;
  insertWidget(0, filterWidget);
}

Prefs::Path UISplitter::statePath() const {
  const QString scope = space ? space->scopeName() : QString();
  return arg.isEmpty() ? Prefs::WS(scope, path) : Prefs::WS(scope, path, arg);
}

QByteArray UISplitter::savedState() const { return Prefs::Value<QByteArray>(statePath(), QByteArray()); }

QList<int> UISplitter::SizesOfState(const QByteArray& state) {
  QDataStream stream(state);
  stream.setVersion(QDataStream::Qt_5_0);
  qint32 marker = 0;
  qint32 version = 0;
  stream >> marker >> version;
  if (stream.status() != QDataStream::Ok || marker != kSplitterMarker) return {};
  // The list as QDataStream writes it: a count, then the ints. A count the
  // bytes cannot hold is a damaged state, not an allocation to attempt.
  quint32 count = 0;
  stream >> count;
  // A state of 40 bytes has room for at most 10 ints, so a count of 11 is refused here. A count of
  // 10 passes, but the 12 bytes already read leave only 7 ints, and the status test after the loop
  // rejects it.
  if (stream.status() != QDataStream::Ok || count > quint32(state.size() / int(sizeof(qint32)))) return {};
  QList<int> sizes;
  for (quint32 i = 0; i < count; ++i) {
    qint32 size = 0;
    stream >> size;
    sizes.append(size);
  }
  if (stream.status() != QDataStream::Ok) return {};
  return sizes;
}

QList<int> UISplitter::defaultSizes(bool filterOpen) const {
  QList<int> sizes = defaultSizesList;
  sizes.prepend(filterOpen ? openSize : 0);
  return sizes;
}

void UISplitter::setSizesToDefault(bool filterOpen) { setSizes(defaultSizes(filterOpen)); }

QList<int> UISplitter::prevSplitterSizes() const {
  const QByteArray state = savedState();
  if (state.isNull()) return QList<int>(QVector<int>(defaultSizesList.size(), 0).toList());
  return SizesOfState(state);
}

// Measured against the saved state, not the last mouse position: saved {150, 450} and current
// {120, 480} is moving up. A closed filter, at 0, counts as moving up too.
bool UISplitter::splitterMovingUp() const {
  QList<int> saved = prevSplitterSizes();
  while (saved.size() < 2) saved.append(0);
  const QList<int> current = sizes();
  const int c0 = current.isEmpty() ? 0 : current.first();
  return c0 < saved[0] && !(saved[0] == 0 && saved[1] == 0);
}

void UISplitter::saveSplitterState() { Prefs::SetValue<QByteArray>(statePath(), saveState()); }

// Sizes go first, because saveState records what the splitter holds at that moment.
void UISplitter::adjustSettings(const QList<int>& newSizes) {
  setSizes(newSizes);
  saveSplitterState();
}

bool UISplitter::restoreSplitter() { return restoreState(savedState()); }

void UISplitter::initSizes(int openFilterSize, const QList<int>& defaults, bool filterOpen) {
  openSize = openFilterSize;
  defaultSizesList = defaults;
  setStretchFactor(1, 1);
  if (!restoreSplitter() && !defaultSizesList.isEmpty()) setSizesToDefault(filterOpen);
  // With nothing saved and defaults {600, 400} this is {0, 0}; the all-zero test below then leaves
  // the defaults just set. A saved {150, 450, 400} with the filter closed becomes {0, 450, 400} on
  // screen, while the preferences keep the 150.
  QList<int> start = prevSplitterSizes();
  const QList<int> wanted = defaultSizes(filterOpen);
  if (start.isEmpty()) start = wanted;
  if (start.size() < defaultSizesList.size())
    while (start.size() < wanted.size()) start.prepend(0);
  if (!filterOpen && filter && !start.isEmpty()) start[0] = 0;
  if (std::any_of(start.cbegin(), start.cend(), [](int s) { return s > 0; })) setSizes(start);
  connect(this, &QSplitter::splitterMoved, this, &UISplitter::handleSplitterMoved, Qt::UniqueConnection);
  // Connected by name because the parent's class is not known here; a parent without an
  // openFilter() signal is left alone.
  if (QWidget* owner = parentWidget())
    if (owner->metaObject()->indexOfSignal("openFilter()") >= 0)
      connect(owner, SIGNAL(openFilter()), this, SLOT(openFilter()), Qt::UniqueConnection);
}

void UISplitter::openFilter() {
  const QList<int> saved = SizesOfState(savedState());
  if (!saved.isEmpty()) {
    setSizes(saved);
  } else {
    setSizesToDefault(true);
  }
}

int UISplitter::filterMinimumHeight() const {
  if (!filter) return 0;
  // A drag stops where the splitter stops it, at the widget's own minimum.
  return qMax(filter->minimumSize().height(), filter->minimumSizeHint().height());
}

// Needs a non-empty saved list. At height 1000, saved {150, 450, 400} and current {0, 700, 300}
// store {150, 550, 300}: the filter's open size survives and the list gives up the room.
void UISplitter::collapsedFilterSave(const QList<int>& saved) {
  const QList<int> current = sizes();
  if (current.size() < 2) return;
  QList<int> kept = current;
  const int p0 = saved.first();
  kept[0] = p0;
  kept[1] = height() - p0 - std::accumulate(current.cbegin() + 2, current.cend(), 0);
  adjustSettings(kept);
  // What the user sees stays as it is.
  setSizes(current);
}

void UISplitter::handleSplitterMoved(int, int) {
  const QList<int> saved = prevSplitterSizes();
  const bool open = filter && filter->showFilterContainerWidget();
  if (saved.isEmpty()) {
    // No usable saved layout to measure the move against: start again
    // from the defaults rather than read sizes that are not there.
    if (!defaultSizesList.isEmpty()) setSizesToDefault(open);
    saveSplitterState();
    return;
  }
  const QList<int> current = sizes();
  const int c0 = current.isEmpty() ? 0 : current.first();
  if (splitterMovingUp()) {
    if (open) {
      // With openSize 150 and 300 saved, a drag to 200 is stored but one to 120 is not, so closing
      // the filter by dragging does not leave a tiny size to reopen with.
      if (c0 > openSize) saveSplitterState();
      if (filter && c0 <= filterMinimumHeight()) filter->toggleFilterDisclosureButton();
    } else {
      collapsedFilterSave(saved);
    }
  } else if (current != saved) {
    if (open)
      adjustSettings(current);
    else
      collapsedFilterSave(saved);
  }
}
