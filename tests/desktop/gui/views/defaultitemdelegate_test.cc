// The object views' delegate: one measured size per object type, raised by
// taller cells of other visible columns, measured afresh after a clear or
// with the cache off; the paint request it sends; tool tips in the view's
// locale.

#include "desktop/gui/views/defaultitemdelegate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTreeView>

#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/views/testutil_views.h"

namespace {

using ViewsTest::RowObject;
using ViewsTest::Store;

// A store with a tree view and the delegate under test on top of its proxy. The view is a member
// and the proxy comes from the base, so the view is destroyed before the model it shows.
struct DelegateStore : Store {
  DelegateStore() : delegate(new Gui::DefaultItemDelegate(&view)) {
    view.setModel(&proxy);
    view.setItemDelegate(delegate);
  }
  // This hides the base's add, hence the qualified call inside. It returns the object and not the
  // tree item, because the tests go on to change its texts and ask for its size.
  Ptr<RowObject> add(const QString& name, Obj::ObjectType type = Obj::FILE) {
    Ptr<RowObject> o = row(name, type);
    Store::add(o);
    return o;
  }
  QSize hint(const Ptr<RowObject>& o, int column = 0) const { return delegate->sizeHint(option, at(o, column)); }

  // The view has to be declared before the delegate, whose construction in the initializer list
  // takes its address.
  QTreeView view;
  Gui::DefaultItemDelegate* delegate;
  // One unchanged option is used for all hints, so differences in size come from the rows and the
  // cache.
  QStyleOptionViewItem option;
};

TEST(DefaultItemDelegateTest, RowsOfOneTypeShareTheFirstRowsSize) {
  DelegateStore s;
  Ptr<RowObject> shortRow = s.add("a"), longRow = s.add("a much longer name than the first");
  Ptr<RowObject> folder = s.add("a folder with a long name", Obj::DIRECTORY);
  const QSize first = s.hint(shortRow);
  // The long name would need more width, but the short row was measured first and its size now
  // holds for the type.
  EXPECT_EQ(s.hint(longRow), first);
  // Folders are another object type, so they are measured separately and get their own, wider
  // size.
  EXPECT_GT(s.hint(folder).width(), first.width());
  // Rows without a tree item are measured each time.
  QStandardItemModel plain;
  plain.appendRow(new QStandardItem("a"));
  plain.appendRow(new QStandardItem("a much longer name than the first"));
  EXPECT_LT(s.delegate->sizeHint(s.option, plain.index(0, 0)).width(),
            s.delegate->sizeHint(s.option, plain.index(1, 0)).width());
}

TEST(DefaultItemDelegateTest, ATallerVisibleColumnRaisesTheHeightOnce) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    DelegateStore s;
    s.view.setColumnHidden(1, hidden);
    Ptr<RowObject> a = s.add("a"), b = s.add("b");
    a->texts[1] = "two\nlines";
    // Three lines would need more height than the two in the first row, which makes it visible
    // whether column 1 is measured a second time.
    b->texts[1] = "three\nlines\nhere";
    const QSize first = s.hint(a);
    const QSize raised = s.hint(a, 1);
    // A cell in another column can raise the height only; the width stays that of the first
    // measurement.
    EXPECT_EQ(raised.width(), first.width());
    if (hidden)
      EXPECT_EQ(raised.height(), first.height());
    else
      EXPECT_GT(raised.height(), first.height());
    // The column is measured once: a taller later cell changes nothing.
    EXPECT_EQ(s.hint(b, 1), raised);
    // The raised height belongs to the type, so column 0 of the other row reports it as well.
    EXPECT_EQ(s.hint(b), raised);
  }
}

TEST(DefaultItemDelegateTest, AClearOrAnUncachedDelegateMeasuresAgain) {
  DelegateStore s;
  Ptr<RowObject> shortRow = s.add("a"), longRow = s.add("a much longer name than the first");
  const QSize first = s.hint(shortRow);
  s.delegate->clearData();
  // After the clear the long row is asked first, so its width becomes the shared one, and the
  // short row below gets it too.
  EXPECT_GT(s.hint(longRow).width(), first.width());
  EXPECT_GT(s.hint(shortRow).width(), first.width());
  s.delegate->setUsesSizeHintCache(false);
  // With the cache off the short row is measured by itself and returns to its own size.
  EXPECT_EQ(s.hint(shortRow), first);
  s.delegate->setUsesSizeHintCache(true);
  // Switching the cache off did not empty it: once on again, the short row gets the long row's
  // width as before.
  EXPECT_GT(s.hint(shortRow).width(), first.width());
}

TEST(DefaultItemDelegateTest, PaintingAsksForTheRowFirst) {
  DelegateStore s;
  Ptr<RowObject> a = s.add("a");
  // Counts the paint requests that reach the model.
  struct Counter : QIdentityProxyModel {
    QVariant data(const QModelIndex& index, int role) const override {
      if (role == Obj::FetchObjectRole) ++asked;
      return QIdentityProxyModel::data(index, role);
    }
    // Mutable because data() is const and still has to count.
    mutable int asked = 0;
  } counter;
  counter.setSourceModel(&s.proxy);
  QImage image(200, 40, QImage::Format_ARGB32);
  QPainter painter(&image);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 100, 20);
  // The index comes from the counter model, so the delegate's request passes through it. Two
  // painted cells must give two requests in total.
  s.delegate->paint(&painter, option, counter.index(0, 0));
  s.delegate->paint(&painter, option, counter.index(0, 1));
  EXPECT_EQ(counter.asked, 2);
}

TEST(DefaultItemDelegateTest, ToolTipsAreWrittenInTheViewsLocale) {
  DelegateStore s;
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
  const struct {
    QVariant tip;
    const char* text;
  } cases[] = {
      {1234.5, "1.234,5"},
      {12345, "12.345"},
      {qlonglong(-1234567), "-1.234.567"},
      {QVariant(uint(4096)), "4.096"},
      {when, "05.03.24 14:07"},
      {when.date(), "05.03.24"},
      {QString("plain 1234"), "plain 1234"},
  };
  s.view.resize(300, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Ptr<RowObject> o = s.add(c.text);
    // The row's sort value also serves as its tool tip, so a typed value placed here reaches the
    // delegate unformatted.
    o->sortValues[0] = c.tip;
    QStyleOptionViewItem option;
    // German writes a point between thousands and a comma before decimals, so 1234.5 becomes
    // "1.234,5". Strings pass through unchanged, even with digits in them.
    option.locale = QLocale(QLocale::German, QLocale::Germany);
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), s.view.viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(s.delegate->helpEvent(&event, &s.view, option, s.at(o)));
    EXPECT_EQ(QToolTip::text(), c.text);
    // The static function must give the same text as the tip that was shown, since both get the
    // same value and locale.
    EXPECT_EQ(Gui::DefaultItemDelegate::ToolTipText(c.tip, option.locale), c.text);
  }
  // An empty text hides the tip; a value without a text goes to the base,
  // which turns the event down.
  Ptr<RowObject> empty = s.add("empty"), sized = s.add("sized");
  empty->sortValues[0] = QString();
  sized->sortValues[0] = QSize(2, 3);
  QStyleOptionViewItem option;
  QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), QPoint(5, 5));
  EXPECT_TRUE(s.delegate->helpEvent(&tip, &s.view, option, s.at(empty)));
  // QToolTip may hide with a delay, so the text is polled instead of being read at once.
  EXPECT_TRUE(QxTest::WaitUntil([] { return QToolTip::text().isEmpty(); }));
  QHelpEvent other(QEvent::ToolTip, QPoint(5, 5), QPoint(5, 5));
  s.delegate->helpEvent(&other, &s.view, option, s.at(sized));
  // A new event starts out accepted, so finding it not accepted shows that the call turned it
  // down.
  EXPECT_FALSE(other.isAccepted());
  // A null event or a null view is answered with false.
  EXPECT_FALSE(s.delegate->helpEvent(nullptr, &s.view, option, s.at(sized)));
  EXPECT_FALSE(s.delegate->helpEvent(&other, nullptr, option, s.at(sized)));
}

}  // namespace
