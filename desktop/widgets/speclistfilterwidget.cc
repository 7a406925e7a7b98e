#include "desktop/widgets/speclistfilterwidget.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/widgets/queryeditor.h"

SpecListFilterWidget::SpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu)
    : QWidget(parent), namedMenu(namedQueriesMenu) {
  setObjectName(QStringLiteral("specListFilter"));
  // The bar keeps a menu made without a parent.
  if (namedMenu && !namedMenu->parent()) namedMenu->setParent(this, namedMenu->windowFlags());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  collapsedBar = new QWidget(this);
  collapsedBar->setObjectName(QStringLiteral("collapsedFilterBar"));
  barLayout = new QHBoxLayout(collapsedBar);
  barLayout->setContentsMargins(4, 2, 4, 2);
  barLayout->setSpacing(4);
  disclosure = new QToolButton(collapsedBar);
  disclosure->setObjectName(QStringLiteral("filterDisclosureButton"));
  disclosure->setCheckable(true);
  disclosure->setAutoRaise(true);
  disclosure->setArrowType(Qt::RightArrow);
  disclosure->setToolTip(tr("Show or hide the filter"));
  summary = new QLabel(collapsedBar);
  summary->setObjectName(QStringLiteral("filterSummary"));
  summary->setTextFormat(Qt::RichText);
  summary->setTextInteractionFlags(Qt::NoTextInteraction);
  summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  count = new QLabel(collapsedBar);
  count->setObjectName(QStringLiteral("matchCount"));
  clear = new QToolButton(collapsedBar);
  clear->setObjectName(QStringLiteral("clearFilter"));
  clear->setText(tr("Clear"));
  clear->setEnabled(false);
  menuButton = new QToolButton(collapsedBar);
  menuButton->setObjectName(QStringLiteral("filterMenu"));
  menuButton->setText(tr("Filters"));
  menuButton->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(menuButton);
  menu->addAction(tr("Save Filter..."), this, &SpecListFilterWidget::saveFilter);
  menu->addAction(tr("Manage Filters..."), this, &SpecListFilterWidget::manageFilters);
  menu->addAction(tr("Refresh"), this, &SpecListFilterWidget::refreshFilter);
  if (namedMenu) {
    menu->addSeparator();
    namedMenu->setTitle(tr("Saved Filters"));
    menu->addMenu(namedMenu);
  }
  connect(menu, &QMenu::aboutToShow, this, &SpecListFilterWidget::loadFilters);
  menuButton->setMenu(menu);
  barLayout->addWidget(disclosure);
  barLayout->addWidget(summary, 1);
  barLayout->addWidget(count);
  barLayout->addWidget(clear);
  barLayout->addWidget(menuButton);
  layout->addWidget(collapsedBar);

  container = new QWidget(this);
  container->setObjectName(QStringLiteral("filterContainer"));
  containerLayout = new QVBoxLayout(container);
  containerLayout->setContentsMargins(4, 2, 4, 4);
  optionsLayout = new QVBoxLayout;
  optionsLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->addLayout(optionsLayout);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  apply = new QPushButton(tr("Apply Filter"), container);
  apply->setObjectName(QStringLiteral("applyFilter"));
  buttons->addWidget(apply);
  containerLayout->addLayout(buttons);
  layout->addWidget(container);
  container->hide();

  connect(disclosure, &QToolButton::toggled, this, [this](bool on) {
    showContainer(on);
    emit filtDiscBtnToggled(on);
  });
  connect(clear, &QToolButton::clicked, this, &SpecListFilterWidget::clearFilterRequested);
  connect(apply, &QPushButton::clicked, this, &SpecListFilterWidget::applyFilterButtonClicked);
  connect(apply, &QPushButton::clicked, this, &SpecListFilterWidget::applyFilterRequested);
  updateMatchText();
}

void SpecListFilterWidget::setMainWidget(QWidget* widget) {
  if (main == widget) return;
  if (main) containerLayout->removeWidget(main);
  main = widget;
  if (!widget) return;
  widget->setParent(container);
  containerLayout->insertWidget(0, widget, 1);
  if (auto* editor = qobject_cast<QueryEditor*>(widget)) {
    connect(this, &SpecListFilterWidget::applyFilterButtonClicked, editor, &QueryEditor::applyFilterButtonClicked);
    connect(editor, &QueryEditor::removeRowRequested, this, &SpecListFilterWidget::onAddOrRemoveRowRequested);
    connect(editor, &QueryEditor::childComparisonRowRequested, this,
            &SpecListFilterWidget::onAddOrRemoveRowRequested);
  }
}

QBoxLayout* SpecListFilterWidget::collapsedFilterBarLayout() const { return barLayout; }

void SpecListFilterWidget::hideFilter() {
  collapsedBar->hide();
  container->hide();
  hide();
}

void SpecListFilterWidget::setFilterSummaryText(const QString& richText) {
  summary->setText(richText);
  summary->setToolTip(richText);
}

QString SpecListFilterWidget::filterSummaryText() const { return summary->text(); }

void SpecListFilterWidget::setCanClear(bool canClear) { clear->setEnabled(canClear); }

bool SpecListFilterWidget::canClear() const { return clear->isEnabled(); }

void SpecListFilterWidget::setMatchCount(int n) {
  matches = n;
  updateMatchText();
}

void SpecListFilterWidget::setAllItemsFetched(bool fetched) {
  fetchedAll = fetched;
  updateMatchText();
}

void SpecListFilterWidget::updateMatchText() {
  // More rows can follow: the count is a lower bound.
  if (!fetchedAll) count->setText(tr("%1+ matches").arg(matches));
  else count->setText(matches == 1 ? tr("1 match") : tr("%1 matches").arg(matches));
}

bool SpecListFilterWidget::showFilterContainerWidget() const { return disclosure->isChecked(); }

void SpecListFilterWidget::setFilterDislosureButton(bool disclosed) { disclosure->setChecked(disclosed); }

void SpecListFilterWidget::toggleFilterDisclosureButton() { disclosure->toggle(); }

void SpecListFilterWidget::showContainer(bool shown) {
  disclosure->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
  container->setVisible(shown);
  for (const QPointer<QWidget>& w : options)
    if (w) w->setVisible(shown);
}

void SpecListFilterWidget::setTabButtons(const QList<QAbstractButton*>& buttons) {
  tabs = buttons;
  for (QAbstractButton* b : buttons) barLayout->insertWidget(barLayout->count() - 2, b);
}

void SpecListFilterWidget::setOptionsWidget(QWidget* widget) {
  for (const QPointer<QWidget>& w : options)
    if (w) optionsLayout->removeWidget(w);
  options.clear();
  insertOptionsWidget(widget);
}

void SpecListFilterWidget::insertOptionsWidget(QWidget* widget) {
  if (!widget) return;
  widget->setParent(container);
  optionsLayout->addWidget(widget);
  options.append(widget);
  widget->setVisible(showFilterContainerWidget());
}

QList<QWidget*> SpecListFilterWidget::optionsWidgets() const {
  QList<QWidget*> out;
  for (const QPointer<QWidget>& w : options)
    if (w) out.append(w);
  return out;
}

QSize SpecListFilterWidget::minimumSize() const { return collapsedBar->minimumSizeHint(); }

void SpecListFilterWidget::onAddOrRemoveRowRequested() { updateGeometry(); }
