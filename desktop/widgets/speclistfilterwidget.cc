#include "desktop/widgets/speclistfilterwidget.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "desktop/gui/iconbutton.h"
#include "desktop/widgets/queryeditor.h"

// The disclosure triangles are the fields', the saved-filters image the
// lists', the clear and refresh images the command tables'.
static void InitFilterBarResources() {
  Q_INIT_RESOURCE(fields);
  Q_INIT_RESOURCE(lists);
  Q_INIT_RESOURCE(commandicons);
}

namespace Ui {

struct SpecListFilterWidget {
  QWidget* bottomRow = nullptr;
  QHBoxLayout* headerRow = nullptr;
  QLabel* filterLabel = nullptr;
  QTextEdit* summary = nullptr;
  QLabel* matchesLabel = nullptr;
  IconButton* clearButton = nullptr;
  IconButton* refreshButton = nullptr;
  IconButton* savedFiltersButton = nullptr;
  QScrollArea* scrollArea = nullptr;
  QWidget* scrollContents = nullptr;
  QWidget* mainWidget = nullptr;
  QVBoxLayout* optionsLayout = nullptr;
  QHBoxLayout* bottomLayout = nullptr;
  QList<QWidget*> optionsWidgets;
  QPushButton* filterButton = nullptr;
  IconButton* disclosureButton = nullptr;
  QMenu* namedQueriesMenu = nullptr;

  void setupUi(QWidget* bar, QMenu* menu);
};

}  // namespace Ui

// The collapsed form's widgets.
class FilterBar : public QWidget {
 public:
  explicit FilterBar(QWidget* parent) : QWidget(parent) {}

  QLabel* label = nullptr;
  QTextEdit* summary = nullptr;
  QLabel* matchesLabel = nullptr;
  IconButton* clearButton = nullptr;
  IconButton* refreshButton = nullptr;
  IconButton* savedFiltersButton = nullptr;
  IconButton* disclosureButton = nullptr;
  QHBoxLayout* layout = nullptr;
  QWidget* bar = nullptr;
};

namespace {

QString ExpandedTr(const char* text) { return QObject::tr(text); }

QIcon DisclosureIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/triangle_black_right.png"), QSize(), QIcon::Normal, QIcon::Off);
  icon.addFile(QStringLiteral(":/triangle_black_down.png"), QSize(), QIcon::Normal, QIcon::On);
  return icon;
}

QIcon IconFromPath(const QString& path) {
  QIcon icon;
  icon.addFile(path);
  return icon;
}

IconButton* MakeButton(QWidget* parent, const char* name, const char* iconPath, const QString& tip) {
  auto* b = new IconButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setIcon(IconFromPath(QLatin1String(iconPath)));
  b->setToolTip(tip);
  return b;
}

IconButton* MakeDisclosure(QWidget* parent, const char* name) {
  auto* b = new IconButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setCheckable(true);
  b->setChecked(true);
  b->setIcon(DisclosureIcon());
  return b;
}

IconButton* MakeSavedFiltersButton(QWidget* parent, const char* name, QMenu* menu, const QString& tip) {
  IconButton* b = MakeButton(parent, name, ":/filter_icon_menu.png", tip);
  b->setMenu(menu);
  b->setPopupMode(QToolButton::InstantPopup);
  b->setAutoRaise(true);
  return b;
}

QLabel* MakeFilterLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setAutoFillBackground(false);
  l->setMaximumHeight(22);
  return l;
}

// A one-line label that shows rich text.
QTextEdit* MakeSummary(QWidget* parent, const char* name) {
  auto* s = new QTextEdit(parent);
  s->setObjectName(QLatin1String(name));
  s->setTextInteractionFlags(Qt::NoTextInteraction);
  s->setFrameShape(QFrame::NoFrame);
  s->setLineWrapMode(QTextEdit::NoWrap);
  s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s->setMaximumHeight(23);
  s->setAlignment(Qt::AlignVCenter);
  QPalette p = s->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  s->setPalette(p);
  s->setAutoFillBackground(true);
  return s;
}

QLabel* MakeMatchesLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMaximumHeight(22);
  return l;
}

}  // namespace

void Ui::SpecListFilterWidget::setupUi(QWidget* bar, QMenu* menu) {
  namedQueriesMenu = menu;
  if (bar->objectName().isEmpty()) bar->setObjectName(QStringLiteral("SpecListFilterWidget"));
  bar->setMinimumHeight(110);
  bar->setAttribute(Qt::WA_MacSmallSize);
  bar->setAcceptDrops(true);
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(10, 10, 10, 0);
  grid->setSpacing(0);

  headerRow = new QHBoxLayout;
  headerRow->setSpacing(5);
  disclosureButton = MakeDisclosure(bar, "FilterDisclosureButton");
  filterLabel = MakeFilterLabel(bar, "FilterLabel", ExpandedTr("Filter:"));
  summary = MakeSummary(bar, "FilterSummaryLabel");
  matchesLabel = MakeMatchesLabel(bar, "FilterMatchesLabel");
  clearButton = MakeButton(bar, "ClearFilterButton", ":/clear_filter.png", ExpandedTr("Clear filter"));
  if (menu) savedFiltersButton = MakeSavedFiltersButton(bar, "SavedFiltersButton", menu, ExpandedTr("Apply saved filter"));
  refreshButton = MakeButton(bar, "RefreshFilterButton", ":/refresh_icon.png", ExpandedTr("Refresh filter"));
  headerRow->addWidget(disclosureButton);
  headerRow->addWidget(filterLabel);
  headerRow->addWidget(summary);
  headerRow->addWidget(matchesLabel);
  headerRow->addWidget(clearButton);
  if (savedFiltersButton) headerRow->addWidget(savedFiltersButton);
  headerRow->addWidget(refreshButton);
  grid->addLayout(headerRow, 0, 0, Qt::AlignTop);

  scrollArea = new QScrollArea(bar);
  scrollArea->setObjectName(QStringLiteral("filterScrollArea"));
  scrollArea->setWidgetResizable(true);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollContents = new QWidget;
  auto* contents = new QVBoxLayout(scrollContents);
  contents->setContentsMargins(0, 6, 0, 0);
  mainWidget = new QWidget(scrollContents);
  contents->addWidget(mainWidget);
  contents->addStretch(100);
  scrollArea->setWidget(scrollContents);
  grid->addWidget(scrollArea, 1, 0);

  bottomRow = new QWidget(bar);
  bottomLayout = new QHBoxLayout(bottomRow);
  // The bottom margin is 0 only where the small Mac size draws the row.
  bottomLayout->setContentsMargins(0, 0, 0, 5);
  auto* options = new QWidget(bottomRow);
  options->setObjectName(QStringLiteral("OptionsWidget"));
  optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(0, 0, 0, 0);
  optionsLayout->setSpacing(0);
  bottomLayout->addWidget(options, 1);
  filterButton = new QPushButton(ExpandedTr("Filter"), bottomRow);
  filterButton->setAutoDefault(false);
  filterButton->setDefault(false);
  filterButton->hide();
  filterButton->setEnabled(true);
  bottomLayout->addWidget(filterButton);
  grid->addWidget(bottomRow, 2, 0);
}

SpecListFilterWidget::SpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu)
    : QWidget(parent), form(new Ui::SpecListFilterWidget) {
  InitFilterBarResources();
  form->setupUi(this, namedQueriesMenu);
  connect(form->clearButton, &QAbstractButton::clicked, this, &SpecListFilterWidget::clearFilterRequested);
  connect(form->refreshButton, &QAbstractButton::clicked, this, &SpecListFilterWidget::onApplyFilterButtonClicked);
  connect(form->filterButton, &QAbstractButton::clicked, this, &SpecListFilterWidget::onApplyFilterButtonClicked);
  connect(form->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &SpecListFilterWidget::sliderRangeChanged);
  connect(form->disclosureButton, &QAbstractButton::toggled, this, &SpecListFilterWidget::onFilterDiscButtonToggled);
  if (namedQueriesMenu)
    connect(namedQueriesMenu, &QMenu::aboutToShow, this, &SpecListFilterWidget::onAboutToShowNamedFiltersMenu);
  setupCollapsedFilterBar();
  connect(collapsed->disclosureButton, &QAbstractButton::clicked, form->disclosureButton, &QAbstractButton::toggle);
  connect(collapsed->clearButton, &QAbstractButton::clicked, this, &SpecListFilterWidget::clearFilterRequested);
  connect(collapsed->refreshButton, &QAbstractButton::clicked, this,
          &SpecListFilterWidget::onApplyFilterButtonClicked);
  form->disclosureButton->setChecked(true);
  collapsed->bar->hide();
  show();
  updateMatchesLabel();
  for (QObject* o : std::initializer_list<QObject*>{this, form->filterLabel, collapsed->label, form->summary,
                                                    collapsed->summary})
    o->installEventFilter(this);
}

SpecListFilterWidget::~SpecListFilterWidget() { delete form; }

SpecListFilterWidget* SpecListFilterWidget::CreateSpecListFilterWidget(QWidget* parent, QMenu* namedQueriesMenu) {
  return new SpecListFilterWidget(parent, namedQueriesMenu);
}

void SpecListFilterWidget::setupCollapsedFilterBar() {
  collapsed = new FilterBar(this);
  collapsed->hide();
  QWidget* bar = new QWidget(collapsed);
  collapsed->bar = bar;
  bar->setObjectName(QStringLiteral("collapsedFilterBar"));
  bar->setAttribute(Qt::WA_MacSmallSize);
  bar->setAcceptDrops(true);
  collapsed->layout = new QHBoxLayout(bar);
  collapsed->layout->setContentsMargins(10, 10, 10, 5);
  collapsed->layout->setSpacing(form->headerRow->spacing());
  collapsed->disclosureButton = MakeDisclosure(bar, "CollapsedFilterDisclosureButton");
  collapsed->disclosureButton->setChecked(form->disclosureButton->isChecked());
  collapsed->label = MakeFilterLabel(bar, "CollapsedFilterLabel", tr("Filter:"));
  collapsed->summary = MakeSummary(bar, "CollapsedFilterSummaryLabel");
  collapsed->matchesLabel = MakeMatchesLabel(bar, "CollapsedFilterMatchesLabel");
  collapsed->clearButton = MakeButton(bar, "CollapsedClearFilterButton", ":/clear_filter.png", tr("Clear filter"));
  if (form->namedQueriesMenu)
    collapsed->savedFiltersButton =
        MakeSavedFiltersButton(bar, "CollapsedSavedFiltersButton", form->namedQueriesMenu, tr("Apply saved filter"));
  collapsed->refreshButton =
      MakeButton(bar, "CollapsedRefreshFilterButton", ":/refresh_icon.png", tr("Refresh filter"));
  for (QWidget* w : std::initializer_list<QWidget*>{collapsed->disclosureButton, collapsed->label, collapsed->summary,
                                                    collapsed->matchesLabel, collapsed->clearButton})
    collapsed->layout->addWidget(w);
  if (collapsed->savedFiltersButton) collapsed->layout->addWidget(collapsed->savedFiltersButton);
  collapsed->layout->addWidget(collapsed->refreshButton);
}

QMenu* SpecListFilterWidget::namedQueriesMenu() const { return form->namedQueriesMenu; }
QWidget* SpecListFilterWidget::mainWidget() const { return form->mainWidget; }
QWidget* SpecListFilterWidget::collapsedFilterBar() const { return collapsed->bar; }
QBoxLayout* SpecListFilterWidget::collapsedFilterBarLayout() const { return collapsed->layout; }
bool SpecListFilterWidget::showFilterContainerWidget() const { return form->disclosureButton->isChecked(); }
bool SpecListFilterWidget::canClear() const { return form->clearButton->isEnabled(); }
bool SpecListFilterWidget::isModified() const { return form->filterButton->isEnabled(); }
QString SpecListFilterWidget::filterSummaryText() const { return form->summary->toPlainText(); }

void SpecListFilterWidget::setMainWidget(QWidget* widget) {
  if (!widget || widget == form->mainWidget) return;
  QWidget* old = form->mainWidget;
  widget->setParent(this);
  QLayout* contents = form->scrollContents->layout();
  delete contents->replaceWidget(old, widget);
  form->mainWidget = widget;
  delete old;
  if (auto* editor = qobject_cast<QueryEditor*>(widget)) {
    connect(this, &SpecListFilterWidget::applyFilterButtonClicked, editor, &QueryEditor::applyFilterButtonClicked);
    connect(editor, &QueryEditor::removeRowRequested, this, &SpecListFilterWidget::onAddOrRemoveRowRequested);
    connect(editor, &QueryEditor::childComparisonRowRequested, this,
            &SpecListFilterWidget::onAddOrRemoveRowRequested);
  }
}

void SpecListFilterWidget::adoptOptionsWidget(QWidget* widget) {
  widget->setParent(this);
  widget->setFixedHeight(20);
}

void SpecListFilterWidget::insertOptionsWidget(QWidget* widget) {
  if (!widget || form->optionsWidgets.contains(widget)) return;
  adoptOptionsWidget(widget);
  QWidget* area = form->optionsLayout->parentWidget();
  if (!form->optionsWidgets.isEmpty()) {
    form->optionsLayout->addSpacing(5);
    area->setFixedHeight(area->height() + widget->height());
  } else {
    area->setFixedHeight(widget->height());
  }
  form->optionsLayout->setContentsMargins(0, 3, 0, 5);
  form->optionsLayout->addWidget(widget);
  form->optionsWidgets.append(widget);
  connect(form->disclosureButton, &QAbstractButton::toggled, widget, &QWidget::setVisible);
  widget->setVisible(showFilterContainerWidget());
}

void SpecListFilterWidget::setOptionsWidget(QWidget* widget) {
  if (!widget || form->optionsWidgets.contains(widget)) return;
  adoptOptionsWidget(widget);
  while (!form->optionsWidgets.isEmpty()) delete form->optionsWidgets.takeFirst();
  // The spacings between the widgets just deleted.
  while (QLayoutItem* item = form->optionsLayout->takeAt(0)) delete item;
  form->optionsLayout->setContentsMargins(0, 3, 0, 5);
  form->optionsLayout->addWidget(widget);
  form->optionsWidgets.append(widget);
  connect(form->disclosureButton, &QAbstractButton::toggled, widget, &QWidget::setVisible);
  widget->setVisible(showFilterContainerWidget());
  form->optionsLayout->parentWidget()->setFixedHeight(widget->height());
}

QWidget* SpecListFilterWidget::optionsWidget(int index) const { return form->optionsWidgets.value(index, nullptr); }

QList<QWidget*> SpecListFilterWidget::optionsWidgets() const { return form->optionsWidgets; }

void SpecListFilterWidget::setNamedQueriesMenu(QMenu* menu, const QString& iconPath, QWidget* receiver) {
  if (!hasSavedFiltersButtons("setNamedQueriesMenu") || !menu) return;
  form->namedQueriesMenu = menu;
  connect(menu, SIGNAL(aboutToShow()), receiver ? static_cast<QObject*>(receiver) : this,
          SLOT(onAboutToShowNamedFiltersMenu()));
  form->savedFiltersButton->setMenu(menu);
  collapsed->savedFiltersButton->setMenu(menu);
  if (!iconPath.isEmpty()) setFilterIcon(iconPath);
}

bool SpecListFilterWidget::hasSavedFiltersButtons(const char*) const {
  if (form->savedFiltersButton && collapsed->savedFiltersButton) return true;
  qWarning("SpecListFilterWidget savedFiltersButton being used before savedFiltersButton has been set");
  return false;
}

void SpecListFilterWidget::setFilterSummaryText(const QString& text) {
  for (QTextEdit* s : {form->summary, collapsed->summary}) {
    s->setText(text);
    s->setToolTip(text);
  }
}

void SpecListFilterWidget::setFilterLabel(const QString& text) {
  form->filterLabel->setText(text);
  collapsed->label->setText(text);
}

void SpecListFilterWidget::setCanClear(bool canClear) {
  form->clearButton->setEnabled(canClear);
  collapsed->clearButton->setEnabled(canClear);
}

void SpecListFilterWidget::setClearFilterIcon(const QString& path) {
  form->clearButton->setIcon(IconFromPath(path));
  collapsed->clearButton->setIcon(IconFromPath(path));
}

void SpecListFilterWidget::setClearFilterIconTooltip(const QString& tip) {
  form->clearButton->setToolTip(tip);
  collapsed->clearButton->setToolTip(tip);
}

void SpecListFilterWidget::setRefreshFilterIconTooltip(const QString& tip) {
  form->refreshButton->setToolTip(tip);
  collapsed->refreshButton->setToolTip(tip);
}

void SpecListFilterWidget::setFilterIcon(const QString& path) {
  if (!hasSavedFiltersButtons("setFilterIcon")) return;
  form->savedFiltersButton->setIcon(IconFromPath(path));
  collapsed->savedFiltersButton->setIcon(IconFromPath(path));
}

void SpecListFilterWidget::setFilterIconTooltip(const QString& tip) {
  if (!hasSavedFiltersButtons("setFilterIconTooltip")) return;
  form->savedFiltersButton->setToolTip(tip);
  collapsed->savedFiltersButton->setToolTip(tip);
}

void SpecListFilterWidget::setFilterButtonText(const QString& text) { form->filterButton->setText(text); }

void SpecListFilterWidget::setIsModified(bool modified) { form->filterButton->setEnabled(modified); }

void SpecListFilterWidget::showFilterButton() {
  form->filterButton->show();
  form->bottomLayout->setContentsMargins(0, 5, 0, 5);
}

void SpecListFilterWidget::hideFilterButton() {
  form->filterButton->hide();
  form->bottomLayout->setContentsMargins(0, 0, 0, 0);
}

void SpecListFilterWidget::hideFilter() {
  collapsed->bar->hide();
  hide();
}

void SpecListFilterWidget::setFilterDislosureButton(bool expanded) { form->disclosureButton->setChecked(expanded); }

void SpecListFilterWidget::toggleFilterDisclosureButton() { form->disclosureButton->toggle(); }

void SpecListFilterWidget::setMatchCount(int matchCount) {
  if (matchCount == matches) return;
  matches = matchCount;
  updateMatchesLabel();
}

void SpecListFilterWidget::setAllItemsFetched(bool fetched) {
  if (fetched == fetchedAll) return;
  fetchedAll = fetched;
  updateMatchesLabel();
}

void SpecListFilterWidget::updateMatchesLabel() {
  QString text;
  if (matches == 0)
    text = tr("no matches", "zero rows retrieved");
  else if (matches > 0 && fetchedAll)
    text = tr("%n match(es)", "All rows retrieved", matches);
  else if (matches > 0)
    text = tr("%n+ match(es)", "More rows to be retrieved", matches);
  form->matchesLabel->setText(text);
  collapsed->matchesLabel->setText(text);
}

void SpecListFilterWidget::onAboutToShowNamedFiltersMenu() {
  QMenu* menu = form->namedQueriesMenu;
  if (!menu) return;
  menu->clear();
  QAction* save = menu->addAction(tr("Save Filter..."));
  save->setStatusTip(tr("Save as a named filter"));
  connect(save, &QAction::triggered, this, &SpecListFilterWidget::saveFilter);
  QAction* manage = menu->addAction(tr("Manage Filters..."));
  manage->setStatusTip(tr("Manage named filters"));
  connect(manage, &QAction::triggered, this, &SpecListFilterWidget::manageFilters);
  emit loadFilters();
}

void SpecListFilterWidget::onFilterDiscButtonToggled(bool expanded) {
  const bool barShown = isVisible();
  const bool collapsedShown = collapsed->bar->isVisible();
  if (!expanded) emit filtDiscBtnToggled(false);
  if (barShown || collapsedShown) {
    collapsed->bar->setVisible(!expanded);
    setVisible(expanded);
  }
  collapsed->disclosureButton->setChecked(expanded);
  QBoxLayout* target = nullptr;
  if (!expanded) {
    target = collapsed->layout;
  } else if (QLayoutItem* first = layout()->itemAt(0)) {
    target = qobject_cast<QHBoxLayout*>(first->layout());
  }
  if (target) {
    for (QAbstractButton* button : tabs) {
      form->headerRow->removeWidget(button);
      collapsed->layout->removeWidget(button);
      target->insertWidget(qMax(0, target->count() - 2), button);
      button->setVisible(floats);
    }
  }
  if (expanded) emit filtDiscBtnToggled(true);
}

void SpecListFilterWidget::onAddOrRemoveRowRequested() {
  const QScrollBar* bar = form->scrollArea->verticalScrollBar();
  scrollPosition = bar->value();
  scrollMaximum = bar->maximum();
}

void SpecListFilterWidget::sliderRangeChanged() {
  QScrollBar* bar = form->scrollArea->verticalScrollBar();
  if (bar->maximum() < scrollMaximum) {
    bar->setValue(scrollPosition);
    return;
  }
  auto* editor = qobject_cast<QueryEditor*>(form->mainWidget);
  if (!editor) editor = form->mainWidget->findChild<QueryEditor*>();
  if (!editor || !editor->ensureVisibleWidget()) return;
  form->scrollArea->ensureWidgetVisible(editor->ensureVisibleWidget(), 50, 50);
  editor->setEnsureVisibleWidget(nullptr);
}

void SpecListFilterWidget::onApplyFilterButtonClicked() {
  emit applyFilterButtonClicked();
  emit applyFilterRequested();
}

bool SpecListFilterWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      onApplyFilterButtonClicked();
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == form->filterLabel || watched == collapsed->label || watched == form->summary ||
       watched == collapsed->summary)) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->rect().contains(static_cast<QMouseEvent*>(event)->pos())) toggleFilterDisclosureButton();
  }
  return QWidget::eventFilter(watched, event);
}

void SpecListFilterWidget::changeEvent(QEvent* event) { QWidget::changeEvent(event); }
