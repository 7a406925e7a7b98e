// The collapsible filter bar over a spec list: a one-line collapsed bar with
// the disclosure button, the filter's summary, the match count and the
// clear and filter-menu buttons, and below it, while disclosed, the main
// widget (a query editor or a form), the option widgets and the apply
// button. This is the interface the spec lists drive; the full bar with its
// floating and sizing comes with the filter delegates. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_SPECLISTFILTERWIDGET_H
#define QX_DESKTOP_WIDGETS_SPECLISTFILTERWIDGET_H

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class SpecListFilterWidget : public QWidget {
  Q_OBJECT
 public:
  SpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu);

  // A QueryEditor also gets its apply and row signals wired to the bar.
  void setMainWidget(QWidget* widget);
  QWidget* mainWidget() const { return main; }
  QMenu* namedQueriesMenu() const { return namedMenu; }
  QWidget* collapsedFilterBar() const { return collapsedBar; }
  QBoxLayout* collapsedFilterBarLayout() const;
  void hideFilter();

  void setFilterSummaryText(const QString& richText);
  QString filterSummaryText() const;
  void setCanClear(bool canClear);
  bool canClear() const;
  void setMatchCount(int count);
  int matchCount() const { return matches; }
  void setAllItemsFetched(bool fetched);
  bool allItemsFetched() const { return fetchedAll; }

  bool showFilterContainerWidget() const;
  // The name is the callers'.
  void setFilterDislosureButton(bool disclosed);
  void toggleFilterDisclosureButton();

  void setTabButtons(const QList<QAbstractButton*>& buttons);
  QList<QAbstractButton*> tabButtons() const { return tabs; }
  void setFloatParent(bool floats) { floating = floats; }
  bool floatParent() const { return floating; }
  // Option widgets are shown and hidden with the disclosure button.
  void setOptionsWidget(QWidget* widget);
  void insertOptionsWidget(QWidget* widget);
  QList<QWidget*> optionsWidgets() const;
  QSize minimumSize() const;

 public slots:
  void onAddOrRemoveRowRequested();

 signals:
  void clearFilterRequested();
  void applyFilterRequested();
  void saveFilter();
  void refreshFilter();
  void manageFilters();
  void loadFilters();
  void filtDiscBtnToggled(bool disclosed);
  void applyFilterButtonClicked();

 private:
  void updateMatchText();
  void showContainer(bool shown);

  QMenu* namedMenu;
  QWidget* collapsedBar;
  QHBoxLayout* barLayout;
  QToolButton* disclosure;
  QLabel* summary;
  QLabel* count;
  QToolButton* clear;
  QToolButton* menuButton;
  QWidget* container;
  QVBoxLayout* containerLayout;
  QVBoxLayout* optionsLayout;
  QPushButton* apply;
  QPointer<QWidget> main;
  QList<QAbstractButton*> tabs;
  QList<QPointer<QWidget>> options;
  int matches = 0;
  bool fetchedAll = true;
  bool floating = false;
};

#endif
