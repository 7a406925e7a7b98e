// The fold button: its name, that it is checkable, and the arrow it shows
// folded (checked) and unfolded.

#include "desktop/widgets/disclosuretriangle.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace {

// Both sides of the comparison are brought to one pixel format, so that only the picture decides.
QImage Image(const QString& resource) { return QPixmap(resource).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(DisclosureTriangleTest, ShowsRightWhenFoldedAndDownWhenOpen) {
  DisclosureTriangle button;
  EXPECT_EQ(button.objectName(), "disclosure_triangle_button");
  EXPECT_TRUE(button.isCheckable());
  const QImage right = Image(":/triangle_black_right.png");
  const QImage down = Image(":/triangle_black_down.png");
  // A missing resource gives a null image, and two null images would compare equal. These checks,
  // with the one that the arrows differ, keep the loop from passing without proving anything.
  ASSERT_FALSE(right.isNull());
  ASSERT_FALSE(down.isNull());
  ASSERT_NE(right, down);
  const struct {
    QIcon::State state;
    const QImage& shown;
  } cases[] = {{QIcon::On, right}, {QIcon::Off, down}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const QImage got =
        button.icon().pixmap(right.size(), QIcon::Normal, c.state).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(got, c.shown);
  }
}

}  // namespace
