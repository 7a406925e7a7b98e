// Display texts of property values, the formatter registry, and the plain
// table of strings.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QSize>

#include "desktop/core/util/streamutil.h"
#include "desktop/obj/simpletextmodel.h"
#include "desktop/obj/variantformatter.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

namespace VF = Obj::VariantFormatter;

// A formatter given input it has no text for returns an empty string: a negative byte count, a bit
// depth of 0, or the plain number 5 where DimensionFormatter wants a QSize. ByteFormatter passes a
// string through unchanged, and 0 bytes still gets a text.
TEST(VariantFormatterTest, FormattingFunctions) {
  const struct {
    VF::FormatFunction f;
    QVariant value;
    QString text;
  } cases[] = {
      {&VF::ByteFormatter, QString("abc"), "abc"},
      {&VF::ByteFormatter, -1, ""},
      {&VF::ByteFormatter, 0, ToByteCountString(0)},
      {&VF::ByteFormatter, QVariant(), ""},
      {&VF::DateTimeFormatter, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), ""},
      {&VF::ImageFormatFormatter, 0, ""},
      {&VF::BitDepthFormatter, 0, ""},
      {&VF::BitDepthFormatter, -3, ""},
      {&VF::BitDepthFormatter, QString("x"), ""},
      {&VF::BitDepthFormatter, 24, "24-bit"},
      {&VF::DimensionFormatter, 5, ""},
      {&VF::DimensionFormatter, QSize(640, 480), "640w x 480h"},
      {&VF::DimensionFormatter, QSize(-1, 480), ""},
      {&VF::DPIFormatter, QSize(72, 72), "72 dpi"},
      {&VF::DPIFormatter, QSize(300, 150), "300 x 150 dpi"},
      {&VF::DPIFormatter, 96, "96 dpi"},
      {&VF::DPIFormatter, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.f(c.value), c.text) << c.value.toString().toStdString();
  // The exact wording is left open here. The epoch itself counted as no date in the table, while
  // one day later (86400 seconds) must give some text.
  EXPECT_FALSE(VF::DateTimeFormatter(QDateTime::fromSecsSinceEpoch(86400, Qt::UTC)).isEmpty());
  EXPECT_FALSE(VF::ImageFormatFormatter(int(QImage::Format_RGB32)).isEmpty());
  EXPECT_EQ(VF::StringArgFormatter("<%1>")(7), "<7>");
  // With no %1 in the pattern the value has no place to go, so the result stays empty.
  EXPECT_EQ(VF::StringArgFormatter("")(true), "");
}

// Notes its destruction.
struct Marked : VF::IVariantFormatter {
  explicit Marked(bool* gone) : gone(gone) {}
  ~Marked() override { *gone = true; }
  QString operator()(const QVariant&) const override { return "m"; }
  // Written by the destructor, so the flag must still exist when the formatter is freed.
  bool* gone;
};

TEST(VariantFormatterTest, ARegistrationReplacesAndFreesTheEarlierOne) {
  VF::List list;
  bool firstGone = false, secondGone = false;
  list.internalSet("size", new Marked(&firstGone));
  list.internalSet(QVariant::Bool, VF::MakeFormatter(&VF::ByteFormatter));
  // The same key again: the list owns its formatters, so the first one is deleted during this
  // call.
  list.internalSet("size", new Marked(&secondGone));
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_NE(list.get("size"), nullptr);
  // Names are matched with their case.
  EXPECT_EQ(list.get("Size"), nullptr);
  EXPECT_EQ(list.get("other"), nullptr);
  EXPECT_EQ(list.get(QVariant::Int), nullptr);
  ASSERT_NE(list.get(QVariant::Bool), nullptr);
  // Registering null removes the entry and frees its formatter. The flags are declared after the
  // list and die before it, so the second formatter has to go while its flag still exists.
  list.internalSet("size", nullptr);
  EXPECT_TRUE(secondGone);
  EXPECT_EQ(list.get("size"), nullptr);
}

TEST(SimpleTextModelTest, RowsHeadersAndBounds) {
  SimpleTextModel m;
  // Attached before any row is added, so it checks the model's signals and indexes during every
  // later change and aborts on an inconsistency.
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  m.mColumnCount = 2;
  EXPECT_TRUE(m.setHeaderData(0, Qt::Horizontal, "File 1", 0));
  EXPECT_FALSE(m.setHeaderData(2, Qt::Horizontal, "x", 0));
  EXPECT_FALSE(m.headerData(1, Qt::Horizontal, 0).isValid());
  // The text set for the horizontal header is also read through the vertical one.
  EXPECT_EQ(m.headerData(0, Qt::Vertical, 0).toString(), "File 1");
  // Rows are fitted to the two columns: the third cell is dropped here, and the next row gets an
  // empty second cell.
  m.addRow({"abc", "b", "c"});
  m.addRow({"one"});
  EXPECT_EQ(m.rows.at(0), QStringList({"abc", "b"}));
  EXPECT_EQ(m.rows.at(1), QStringList({"one", ""}));
  EXPECT_EQ(m.data(m.index(0, 0), 0).toString(), "abc   ");
  EXPECT_FALSE(m.data(m.index(0, 0), 1).isValid());
  EXPECT_FALSE(m.index(0, 2).isValid());
  EXPECT_FALSE(m.index(2, 0).isValid());
  EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
  // Out of two rows, a count of 3, a start of -1 and a count of 0 are each refused, and the row
  // count checked next shows nothing was removed.
  for (auto rc : {std::make_pair(0, 3), std::make_pair(-1, 1), std::make_pair(0, 0)})
    EXPECT_FALSE(m.removeRows(rc.first, rc.second)) << rc.first << "," << rc.second;
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_TRUE(m.removeRows(0, 1));
  EXPECT_EQ(m.rows.at(0).at(0), "one");
}

}  // namespace
