/*
 * Checks small Qt widgets and helpers by building them, setting them through their public calls
 * and reading back Qt's own state: object names, buddies, palettes, style sheets, grabbed pixels
 * and path elements. The tests that loop over a table build a new widget or path in each turn, so
 * one case cannot influence the next. Widgets made with new are children of their test's pane and
 * are deleted with it. No window is shown: painting is checked by grabbing the widget or by
 * drawing into an image.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>

#include "desktop/gui/displayfield.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/drawingutil.h"
#include "desktop/gui/iconandtextlabel.h"
#include "desktop/gui/iconbutton.h"
#include "desktop/gui/widgetutil.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// The field takes its object name from the caption: "&Name:" loses the "&" and becomes "Name:",
// with the colon kept. A caption without a name of its own gets the same one.
TEST(DisplayFieldTest, AFieldIsReadOnlyFramelessAndNamedAfterItsCaption) {
  QWidget pane;
  QLabel* caption = new QLabel(QStringLiteral("&Name:"), &pane);
  DisplayField* field = new DisplayField(&pane, caption);
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_FALSE(field->hasFrame());
  EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(field->objectName(), QStringLiteral("Name:"));
  EXPECT_EQ(caption->objectName(), QStringLiteral("Name:"));
  EXPECT_EQ(caption->buddy(), field);

  QLabel* named = new QLabel(QStringLiteral("&Root:"), &pane);
  named->setObjectName(QStringLiteral("lbl"));
  // "lbl" is the caption's own name and stays; the field still goes by the caption's text and
  // becomes "Root:".
  DisplayField* root = new DisplayField(&pane, named);
  EXPECT_EQ(named->objectName(), QStringLiteral("lbl"));
  EXPECT_EQ(root->objectName(), QStringLiteral("Root:"));

  // A buddy that is no label names nothing.
  QLineEdit* other = new QLineEdit(&pane);
  DisplayField* plain = new DisplayField(&pane, other);
  EXPECT_TRUE(plain->objectName().isEmpty());
}

TEST(DisplayFieldTest, TheBuilderKeepsAGivenNameAndStillNamesTheCaption) {
  QWidget pane;
  QLabel* host = new QLabel(QStringLiteral("&Host:"), &pane);
  // The builder turns into the field when it is assigned. The name given first is not overwritten
  // by the one the buddy's text would give.
  DisplayField* field = DisplayField::Create(&pane).objectName("f").buddy(host);
  EXPECT_EQ(field->objectName(), QStringLiteral("f"));
  EXPECT_EQ(host->objectName(), QStringLiteral("Host:"));
  EXPECT_EQ(host->buddy(), field);
  EXPECT_EQ(field->parentWidget(), &pane);

  QLabel* port = new QLabel(QStringLiteral("&Port:"), &pane);
  QLineEdit* derived = DisplayField::Create(&pane).buddy(port);
  EXPECT_EQ(derived->objectName(), QStringLiteral("Port:"));
  EXPECT_TRUE(derived->isReadOnly());
}

TEST(DisplayLabelTest, NamesFollowTheConstructor) {
  QWidget pane;
  // With a text and a parent alone the name is the text as it stands, "&" included; paired with a
  // widget, as below, the "&" is dropped.
  DisplayLabel* alone = new DisplayLabel(QStringLiteral("&Root:"), &pane);
  EXPECT_EQ(alone->objectName(), QStringLiteral("&Root:"));
  EXPECT_EQ(alone->text(), QStringLiteral("&Root:"));

  QLineEdit* value = new QLineEdit(&pane);
  DisplayLabel* paired = new DisplayLabel(&pane, QStringLiteral("&Root:"), value);
  EXPECT_EQ(paired->objectName(), QStringLiteral("Root:"));
  EXPECT_EQ(value->objectName(), QStringLiteral("Root:"));
  EXPECT_EQ(paired->buddy(), value);

  QLineEdit* named = new QLineEdit(&pane);
  named->setObjectName(QStringLiteral("user"));
  DisplayLabel* built = DisplayLabel::Create(&pane).text(QStringLiteral("&User:")).buddy(named);
  EXPECT_EQ(built->objectName(), QStringLiteral("User:"));
  EXPECT_EQ(named->objectName(), QStringLiteral("user"));
  QLabel* given = DisplayLabel::Create(&pane).text(QStringLiteral("&Port:")).objectName("portLabel");
  EXPECT_EQ(given->objectName(), QStringLiteral("portLabel"));
  EXPECT_EQ(given->text(), QStringLiteral("&Port:"));
}

TEST(DisplayLabelTest, AlignmentFollowsThePlatformAndTextCanBeColouredOrBold) {
  const struct {
    int platform;
    Qt::Alignment alignment;
  } cases[] = {{0, Qt::AlignLeft | Qt::AlignVCenter}, {1, Qt::AlignRight | Qt::AlignVCenter}};
  for (const auto& c : cases) {
    // The fake platform has to be in force while the label is constructed, and it ends with the
    // turn.
    QxTest::ScopedPlatformID platform(c.platform);
    DisplayLabel label(QStringLiteral("x"), nullptr);
    EXPECT_EQ(label.alignment(), c.alignment) << c.platform;
  }
  QLabel label(QStringLiteral("x"));
  DisplayLabel::ColorLabelText(&label, Qt::red);
  // A disabled or inactive label would keep its old colour if just one group were set.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    EXPECT_EQ(label.palette().color(group, QPalette::WindowText), QColor(Qt::red));
  DisplayLabel::BoldLabelText(&label, true);
  EXPECT_EQ(label.font().weight(), 75);
  DisplayLabel::BoldLabelText(&label, false);
  EXPECT_EQ(label.font().weight(), 50);
}

TEST(IconAndTextLabelTest, TextWidgetAndStyleSheets) {
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::blue);
  IconAndTextLabel plain(pixmap, QStringLiteral("hello"), false);
  // Looked up as a QWidget, since the constructor's flag decides on the type: a plain QLabel here,
  // a DisplayField for the selectable label below. Both are named "text".
  QLabel* text = qobject_cast<QLabel*>(plain.findChild<QWidget*>(QStringLiteral("text")));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), QStringLiteral("hello"));
  QLabel* icon = plain.findChild<QLabel*>(QStringLiteral("icon"));
  ASSERT_TRUE(icon);
  EXPECT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());

  plain.setPaletteBackgroundColor(QColor(0, 0x80, 0xff));
  EXPECT_EQ(icon->styleSheet(), QStringLiteral("QFrame, QLabel, QWidget { background-color: #0080ff; }"));
  plain.setTextColor(Qt::red);
  EXPECT_EQ(text->styleSheet(), QStringLiteral("QWidget { color: #ff0000; }"));
  // The text colour goes to the text's own style sheet, so the background set on the icon before
  // is unchanged.
  EXPECT_EQ(icon->styleSheet(), QStringLiteral("QFrame, QLabel, QWidget { background-color: #0080ff; }"));
  plain.clear();
  EXPECT_TRUE(text->text().isEmpty());
  EXPECT_TRUE(icon->pixmap(Qt::ReturnByValue).isNull());

  IconAndTextLabel selectable(pixmap, QStringLiteral("//depot/x"), true);
  DisplayField* field = dynamic_cast<DisplayField*>(selectable.findChild<QWidget*>(QStringLiteral("text")));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QStringLiteral("//depot/x"));
  selectable.setText(QStringLiteral("y"));
  EXPECT_EQ(field->text(), QStringLiteral("y"));
}

QPixmap Filled(const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  return pixmap;
}

TEST(IconButtonTest, PaintsThePixmapOfItsStateAndIsAsLargeAsItsIcon) {
  QIcon icon;
  icon.addPixmap(Filled(Qt::green), QIcon::Normal, QIcon::Off);
  icon.addPixmap(Filled(Qt::gray), QIcon::Disabled, QIcon::Off);
  icon.addPixmap(Filled(Qt::blue), QIcon::Normal, QIcon::On);
  const struct {
    bool enabled;
    bool checked;
    QColor painted;
  } cases[] = {{true, false, Qt::green}, {false, false, Qt::gray}, {true, true, Qt::blue}};
  for (const auto& c : cases) {
    IconButton button(icon);
    // setChecked() is ignored on a button that is not checkable, so this comes first.
    button.setCheckable(true);
    button.setChecked(c.checked);
    button.setEnabled(c.enabled);
    EXPECT_EQ(button.sizeHint(), QSize(16, 16));
    EXPECT_EQ(button.minimumSizeHint(), QSize(16, 16));
    button.resize(16, 16);
    const QImage image = button.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(8, 8)), c.painted) << c.enabled << c.checked;
    // The corner has the same colour as the middle, so the pixmap fills the button without a
    // border or margin.
    EXPECT_EQ(QColor(image.pixel(0, 0)), c.painted);
  }
}

TEST(WidgetUtilTest, UserPropertiesOfWidgets) {
  QLineEdit edit(QStringLiteral("text"));
  QComboBox combo;
  combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
  combo.setCurrentIndex(1);
  // A null widget is left out and holds no place in the result: three entries give two values.
  const QList<QVariant> values = WidgetUtil::UserPropertyValuesFromWidgets({&edit, nullptr, &combo});
  EXPECT_EQ(values, (QList<QVariant>{QStringLiteral("text"), QStringLiteral("b")}));

  EXPECT_TRUE(WidgetUtil::SetUserProperty(&edit, QStringLiteral("new")));
  EXPECT_EQ(edit.text(), QStringLiteral("new"));
  QCheckBox check;
  EXPECT_TRUE(WidgetUtil::SetUserProperty(&check, true));
  EXPECT_TRUE(check.isChecked());
  EXPECT_FALSE(WidgetUtil::SetUserProperty(nullptr, 1));
  EXPECT_FALSE(WidgetUtil::UserProperty(nullptr).isValid());

  // A widget without a readable user property names one.
  QWidget none;
  EXPECT_FALSE(WidgetUtil::UserProperty(&none).isValid());
  // The dynamic property holds the name of the property to use instead, so SetUserProperty and
  // UserProperty both go to toolTip.
  none.setProperty(WidgetUtil::kUserPropertyNameKey, QByteArray("toolTip"));
  EXPECT_TRUE(WidgetUtil::SetUserProperty(&none, QStringLiteral("tip")));
  EXPECT_EQ(WidgetUtil::UserProperty(&none).toString(), QStringLiteral("tip"));
  none.setProperty(WidgetUtil::kUserPropertyNameKey, QByteArray("noSuchProperty"));
  EXPECT_FALSE(WidgetUtil::UserProperty(&none).isValid());
  EXPECT_FALSE(WidgetUtil::SetUserProperty(&none, 1));
}

// Gives one letter for each step of the path. Qt stores a cubic curve as three elements, one
// CurveToElement and two CurveToDataElement; the latter are skipped, so a curve gives a single
// "C".
QString Shape(const QPainterPath& path) {
  QString shape;
  for (int i = 0; i < path.elementCount(); ++i) {
    switch (path.elementAt(i).type) {
      case QPainterPath::MoveToElement: shape += QLatin1Char('M'); break;
      case QPainterPath::LineToElement: shape += QLatin1Char('L'); break;
      case QPainterPath::CurveToElement: shape += QLatin1Char('C'); break;
      case QPainterPath::CurveToDataElement: break;
    }
  }
  return shape;
}

TEST(DrawingUtilTest, SteepEdgesOfTheBandAreStraight) {
  // A top that rises 41 over a width of 2, 20.5 times, is still a curve; 42 over 2, 21 times, is a
  // line. The bottom of that steeper band goes from 60 to 20, 20 times its width, and stays
  // curved. The first control point lies a third of the width along, in whole numbers: 30 gives 10
  // and 2 gives 0.
  const struct {
    QPoint a, b, c, d;
    const char* shape;  // top, right side, bottom, left side
    QPointF firstControl;
  } cases[] = {
      {{0, 0}, {30, 10}, {30, 40}, {0, 20}, "MCLCL", {10, 0}},
      // The top rises 21 times the band's width: straight.
      {{0, 0}, {2, 42}, {2, 60}, {0, 20}, "MLLCL", {}},
      {{0, 0}, {2, 41}, {2, 42}, {0, 1}, "MCLCL", {0, 0}},
      // No width at all.
      {{5, 0}, {5, 10}, {5, 20}, {5, 5}, "MLLLL", {}},
  };
  for (const auto& c : cases) {
    QPainterPath path;
    DrawingUtil::addSwooshToPath(path, c.a, c.b, c.c, c.d);
    EXPECT_EQ(Shape(path), QLatin1String(c.shape)) << c.shape;
    if (Shape(path).startsWith(QLatin1String("MC"))) {
      EXPECT_EQ(QPointF(path.elementAt(1)), c.firstControl);
    }
  }

  // Filled and stroked: the band's inside takes the brush.
  QImage image(40, 50, QImage::Format_ARGB32);
  // The pixels of a new QImage are not initialized, so the check outside the band needs a known
  // background.
  image.fill(Qt::white);
  QPainter painter(&image);
  QPen none(Qt::black);
  none.setWidth(0);
  DrawingUtil::drawSwoosh(painter, {0, 0}, {30, 10}, {30, 40}, {0, 20}, QBrush(Qt::red), none, none, none, none);
  painter.end();
  // At x = 15, halfway along, the top edge is at about y = 5 and the bottom at about 30: y = 18
  // lies inside the band and 45 below it.
  EXPECT_EQ(QColor(image.pixel(15, 18)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(15, 45)), QColor(Qt::white));
}

}  // namespace
