// The filter bar above a list of server objects, in two forms. Expanded,
// the bar itself: a header row (disclosure button, "Filter:", the filter's
// one-line summary, the match count, clear, saved filters, refresh), a
// scroll area holding the main widget (as a rule a QueryEditor), then the
// options widgets and a "Filter" button. Collapsed, a separate one-row bar
// with the same header items, which the owner places in its own layout.
// The bar decides nothing about filters: it reports the user's requests
// through its signals and shows what the owner tells it. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_SPECLISTFILTERWIDGET_H
#define QX_DESKTOP_WIDGETS_SPECLISTFILTERWIDGET_H

#include <QList>
#include <QWidget>

class FilterBar;
class QAbstractButton;
class QBoxLayout;
class QMenu;
namespace Ui {
struct SpecListFilterWidget;
}

class SpecListFilterWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int matchCount READ matchCount WRITE setMatchCount)
  Q_PROPERTY(bool allItemsFetched READ allItemsFetched WRITE setAllItemsFetched)
  Q_PROPERTY(QString filterSummaryText READ filterSummaryText WRITE setFilterSummaryText)
  Q_PROPERTY(bool canClear READ canClear WRITE setCanClear)
  Q_PROPERTY(bool isModified READ isModified WRITE setIsModified)
 public:
  // The menu (may be null: no saved-filter buttons) stays its creator's.
  SpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu);
  ~SpecListFilterWidget() override;
  static SpecListFilterWidget* CreateSpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu);

  int matchCount() const { return matches; }
  bool allItemsFetched() const { return fetchedAll; }
  QMenu* namedQueriesMenu() const;
  QWidget* mainWidget() const;
  QWidget* collapsedFilterBar() const;
  QBoxLayout* collapsedFilterBarLayout() const;
  bool floatParent() const { return floats; }
  void setFloatParent(bool floatParent) { floats = floatParent; }
  int scrollPos() const { return scrollPosition; }
  void setScrollPos(int pos) { scrollPosition = pos; }
  int scrollMax() const { return scrollMaximum; }
  void setScrollMax(int max) { scrollMaximum = max; }
  QList<QAbstractButton*> tabButtons() const { return tabs; }
  void setTabButtons(const QList<QAbstractButton*>& buttons) { tabs = buttons; }
  bool showFilterContainerWidget() const;
  bool canClear() const;
  bool isModified() const;
  QString filterSummaryText() const;

  // Deletes the main widget it replaces.
  void setMainWidget(QWidget* widget);
  void insertOptionsWidget(QWidget* widget);
  // Deletes the options widgets it replaces.
  void setOptionsWidget(QWidget* widget);
  QWidget* optionsWidget(int index) const;
  QList<QWidget*> optionsWidgets() const;
  // Only on a bar built with a menu; a null receiver is the bar.
  void setNamedQueriesMenu(QMenu* menu, const QString& iconPath, QWidget* receiver);

  void setFilterLabel(const QString& text);
  void setClearFilterIcon(const QString& path);
  void setClearFilterIconTooltip(const QString& tip);
  void setRefreshFilterIconTooltip(const QString& tip);
  void setFilterIcon(const QString& path);
  void setFilterIconTooltip(const QString& tip);
  void setFilterButtonText(const QString& text);
  void showFilterButton();
  void hideFilterButton();
  void hideFilter();
  // The name is the callers'.
  void setFilterDislosureButton(bool expanded);
  void toggleFilterDisclosureButton();

  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void setMatchCount(int matchCount);
  void setAllItemsFetched(bool fetched);
  void setFilterSummaryText(const QString& text);
  void setCanClear(bool canClear);
  void setIsModified(bool modified);
  void onAboutToShowNamedFiltersMenu();
  void onFilterDiscButtonToggled(bool expanded);
  void onAddOrRemoveRowRequested();

 signals:
  void clearFilterRequested();
  void applyFilterRequested();
  void saveFilter();
  void refreshFilter();
  void manageFilters();
  void loadFilters();
  void filtDiscBtnToggled(bool expanded);
  void applyFilterButtonClicked();

 protected:
  void changeEvent(QEvent* event) override;

 private slots:
  void onApplyFilterButtonClicked();
  void sliderRangeChanged();

 private:
  void setupCollapsedFilterBar();
  void updateMatchesLabel();
  void adoptOptionsWidget(QWidget* widget);
  bool hasSavedFiltersButtons(const char* use) const;

  Ui::SpecListFilterWidget* form;
  int matches = 0;
  // Left open until the owner says everything is fetched.
  bool fetchedAll = false;
  int scrollMaximum = 0;
  int scrollPosition = 0;
  QList<QAbstractButton*> tabs;
  FilterBar* collapsed;
  bool floats = false;
};

#endif
