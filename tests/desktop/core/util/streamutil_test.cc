/*
 * Pins the text that the stream helpers produce for indents, padded numbers, addresses, geometry,
 * bit masks and byte counts. Most tests compare a call with a literal string, so a change of
 * width, padding or rounding shows up at once. The tests share no state.
 */
#include "desktop/core/util/streamutil.h"

#include <gtest/gtest.h>

#include <QStringListModel>

namespace {

TEST(StreamUtilTest, IndentPaddingAndDigits) {
  // The level is held to 0 through 5 at two spaces each, so -1 gives no spaces and 6 gives the
  // same ten as 5.
  const std::pair<int, int> indents[] = {{-1, 0}, {0, 0}, {1, 2}, {5, 10}, {6, 10}};
  for (const auto& c : indents) EXPECT_EQ(StreamUtil::indent(c.first), QString(c.second, ' ')) << c.first;

  EXPECT_EQ(StreamUtil::padr(5, "ab"), "ab   ");
  EXPECT_EQ(StreamUtil::padr(5, "abcdefg"), "abcdefg");
  EXPECT_EQ(StreamUtil::padr(-5, "ab"), "   ab");
  EXPECT_EQ(StreamUtil::i02(5), "05");
  EXPECT_EQ(StreamUtil::i02(123), "123");
  EXPECT_EQ(StreamUtil::i2(5), " 5");
  EXPECT_EQ(StreamUtil::i2(-5), "-5");
}

TEST(StreamUtilTest, AddressesShowAllSixteenDigits) {
  EXPECT_EQ(StreamUtil::HexAddr(nullptr), "0x0000000000000000");
  const void* small = reinterpret_cast<const void*>(quintptr(0xabc));
  EXPECT_EQ(StreamUtil::HexAddr(small), "0x0000000000000abc");
  int local = 0;
  const QString text = StreamUtil::HexAddr(&local);
  // "0x" and sixteen digits make 18 characters; mid(2) below drops the prefix before parsing.
  ASSERT_EQ(text.length(), 18);
  bool ok = false;
  EXPECT_EQ(text.mid(2).toULongLong(&ok, 16), reinterpret_cast<quintptr>(&local));
  EXPECT_TRUE(ok);
}

TEST(StreamUtilTest, GeometryAndIndexPrinters) {
  QString out;
  QTextStream s(&out);
  s << QSize(3, 4) << '|' << QRect(1, 2, 10, 20) << '|';
  QStringListModel model(QStringList({"a", "b"}));
  s << model.index(1, 0) << '|' << QModelIndex();
  s.flush();
  // Right and bottom are inclusive as in QRect: 1+10-1 is 10 and 2+20-1 is 21.
  EXPECT_EQ(out.toStdString(), "w=3 h=4|ltrb=  1   2  10  21|r=  1 c=  0 p=0x0|r= -1 c= -1 p=0x0");
}

TEST(StreamUtilTest, BitsAsLetters) {
  const BitStringifier oldh("OLDH");
  // The lowest bit belongs to the first letter: 5 is bits 0 and 2, hence O and D.
  EXPECT_EQ(oldh(5), "O.D.");
  EXPECT_EQ(oldh(0), "....");
  EXPECT_EQ(oldh(0xF0 | 2), ".L..");  // bits past the letters are ignored

  const BitStringifier dashed("ABC", "-");
  EXPECT_EQ(dashed(2), "-B.");  // short clear letters are padded with dots
  const BitStringifier longer("AB", "xyz!");
  EXPECT_EQ(longer(1), "Ayz!");  // letters past the set ones stay

  const BitStringifier all("abcdefghijklmnopqrstuvwxyz012345");
  EXPECT_EQ(all(int(0x80000001u)), "a..............................5");
}

TEST(StreamUtilTest, ByteCountsRoundToTheNearestUnit) {
  // The unit is chosen before rounding. 1048575 is still below 1 MB, so it becomes 1024 KB; 1535 /
  // 1024 is just under 1.5 and rounds down, 1536 rounds up.
  const std::pair<quint64, const char*> cases[] = {
      {0, "0 Bytes"},           {1, "1 Bytes"},           {1023, "1023 Bytes"},
      {1024, "1 KB"},           {1535, "1 KB"},           {1536, "2 KB"},
      {1048575, "1024 KB"},     {1048576, "1 MB"},        {1073741823, "1024 MB"},
      {1073741824, "1 GB"},     {1099511627775ull, "1024 GB"}, {1099511627776ull, "1 TB"},
      {~quint64(0), "16777216 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToByteCountString(c.first), c.second) << c.first;
}

TEST(StreamUtilTest, ByteCountsWithOneDecimal) {
  EXPECT_TRUE(ToByteCountStringD(-1).isNull());
  const std::pair<double, const char*> cases[] = {
      {0, "0 Bytes"},          {1023.6, "1024 Bytes"}, {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},    {1073741824.0, "1.0 GB"},
      {1099511627776.0, "1.0 TB"}, {1610612736.0, "1.5 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToByteCountStringD(c.first), c.second) << c.first;
}

}  // namespace
