#include "desktop/gui/objectnameutil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "tests/desktop/core/testing/qttest.h"

namespace {

using ObjectNameUtil::CalcID;
using ObjectNameUtil::How;

QStringList ButtonNames(const QDialogButtonBox& box) {
  QStringList names;
  for (QAbstractButton* b : box.buttons()) names << b->objectName();
  names.sort();
  return names;
}

TEST(ObjectNameUtilTest, ButtonsAreNamedAfterTheirStandardButtonOrRole) {
  const struct {
    const char* what;
    std::function<void(QDialogButtonBox&)> fill;
    QStringList names;  // sorted
  } cases[] = {
      {"a named Ok and an unnamed Cancel",
       [](QDialogButtonBox& box) {
         box.addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("myOk"));
         box.addButton(QDialogButtonBox::Cancel);
       },
       {"cancel", "myOk"}},
      {"a custom ActionRole",
       [](QDialogButtonBox& box) { box.addButton(QStringLiteral("Run"), QDialogButtonBox::ActionRole); },
       {"action"}},
      {"two custom AcceptRole",
       [](QDialogButtonBox& box) {
         box.addButton(QStringLiteral("One"), QDialogButtonBox::AcceptRole);
         box.addButton(QStringLiteral("Two"), QDialogButtonBox::AcceptRole);
       },
       {"accept", "accept"}},
      {"standard buttons",
       [](QDialogButtonBox& box) {
         box.setStandardButtons(QDialogButtonBox::SaveAll | QDialogButtonBox::RestoreDefaults |
                                QDialogButtonBox::NoToAll | QDialogButtonBox::Apply);
       },
       {"apply", "noToAll", "restoreDefaults", "saveAll"}},
  };
  for (const auto& c : cases) {
    QDialogButtonBox box;
    c.fill(box);
    ObjectNameUtil::ApplyStandardButtonNames(&box);
    EXPECT_EQ(ButtonNames(box), c.names) << c.what;
  }
  ObjectNameUtil::ApplyStandardButtonNames(nullptr);

  // The box refuses a button of the invalid role, which stays unnamed.
  QDialogButtonBox box;
  QPushButton odd(QStringLiteral("Odd"));
  {
    QxTest::CapturedWarnings warnings;
    box.addButton(&odd, QDialogButtonBox::InvalidRole);
  }
  ObjectNameUtil::ApplyStandardButtonNames(&box);
  EXPECT_TRUE(odd.objectName().isEmpty());
}

TEST(ObjectNameUtilTest, IdentifiersComeFromNameTextOrBuddy) {
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);

  QLabel* userLabel = new QLabel(QStringLiteral("&User:"));
  QLineEdit* user = new QLineEdit(QStringLiteral("bob"));
  userLabel->setBuddy(user);
  QLabel* namedLabel = new QLabel(QStringLiteral("&Host:"));
  namedLabel->setObjectName(QStringLiteral("hostLabel"));
  QLineEdit* host = new QLineEdit;
  namedLabel->setBuddy(host);
  QLabel* checkLabel = new QLabel(QStringLiteral("Sync:"));
  QCheckBox* check = new QCheckBox(QStringLiteral("&Automatically"));
  checkLabel->setBuddy(check);
  QLineEdit* lonely = new QLineEdit;
  QGroupBox* group = new QGroupBox(QStringLiteral("Options"));
  QPushButton* save = new QPushButton(QStringLiteral("&&Save"));
  QToolButton* tool = new QToolButton;
  QToolButton* namedTool = new QToolButton;
  namedTool->setObjectName(QStringLiteral("browse"));
  QWidget* plain = new QWidget;
  for (QWidget* w : {(QWidget*)userLabel, (QWidget*)user, (QWidget*)namedLabel, (QWidget*)host, (QWidget*)checkLabel,
                     (QWidget*)check, (QWidget*)lonely, (QWidget*)group, (QWidget*)save, (QWidget*)tool,
                     (QWidget*)namedTool, plain})
    layout->addWidget(w);
  QMenu* menu = new QMenu(&window);
  QMenu* namedMenu = new QMenu(&window);
  namedMenu->setObjectName(QStringLiteral("contextMenu"));
  QTimer* timer = new QTimer(&window);

  const struct {
    const QObject* object;
    How how;
    const char* text;
  } cases[] = {
      {user, How::Buddy, "User:"},       {host, How::Buddy, "hostLabel"},    {check, How::Text, "Automatically"},
      {lonely, How::Missing, ""},        {group, How::Text, "Options"},      {save, How::Text, "Save"},
      {tool, How::Exempt, ""},           {namedTool, How::Name, "browse"},   {plain, How::Exempt, ""},
      {menu, How::ExemptTree, ""},       {namedMenu, How::Name, "contextMenu"}, {timer, How::Exempt, ""},
      {layout, How::Exempt, ""},         {nullptr, How::Unknown, ""},
  };
  for (const auto& c : cases) {
    const ObjectNameUtil::IDTuple id = CalcID(c.object);
    EXPECT_EQ(int(id.how), int(c.how)) << c.text;
    EXPECT_EQ(id.text, QLatin1String(c.text));
    EXPECT_EQ(id.object, c.object);
    EXPECT_FALSE(id.duplicate);
  }
  EXPECT_EQ(ObjectNameUtil::AmperStrip(QStringLiteral("&&Save")), QStringLiteral("Save"));
  EXPECT_EQ(ObjectNameUtil::FindBuddy(user), userLabel);
  EXPECT_EQ(ObjectNameUtil::FindBuddy(lonely), nullptr);
}

TEST(ObjectNameUtilTest, SiblingsWithEqualTextsAreDuplicates) {
  QWidget window;
  QPushButton* first = new QPushButton(QStringLiteral("OK"), &window);
  QPushButton* second = new QPushButton(QStringLiteral("OK"), &window);
  QList<ObjectNameUtil::IDTuple> ids = ObjectNameUtil::CalcChildIDList(&window);
  ObjectNameUtil::MarkDuplicates(ids);
  ASSERT_EQ(ids.size(), 2);
  EXPECT_TRUE(ids[0].duplicate);
  EXPECT_TRUE(ids[1].duplicate);
  EXPECT_FALSE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));

  // The same text under two parents tells them apart.
  second->setParent(new QWidget(&window));
  first->setText(QStringLiteral("OK"));
  EXPECT_TRUE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));

  // An object name equal to a text counts too.
  QLabel* label = new QLabel(QStringLiteral("x"), &window);
  label->setObjectName(QStringLiteral("OK"));
  EXPECT_FALSE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));
}

TEST(ObjectNameUtilTest, AWidgetWithoutIdentifierDeepDownFailsTheCheck) {
  QWidget window;
  QWidget* container = new QWidget(&window);
  QLineEdit* edit = new QLineEdit(container);
  EXPECT_FALSE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));
  edit->setObjectName(QStringLiteral("path"));
  EXPECT_TRUE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));

  // Nothing below a menu is looked at.
  QMenu* menu = new QMenu(&window);
  new QLineEdit(menu);
  EXPECT_TRUE(ObjectNameUtil::HierarchyHasIdentifiableNames(&window));
  EXPECT_TRUE(ObjectNameUtil::HierarchyHasIdentifiableNames(menu));
  EXPECT_TRUE(ObjectNameUtil::HierarchyHasIdentifiableNames(nullptr));
}

TEST(ObjectNameUtilTest, TupleTexts) {
  QLineEdit edit;
  edit.setObjectName(QStringLiteral("user"));
  const QString expected = QStringLiteral("QLineEdit") + QString(11, QLatin1Char(' ')) + QLatin1Char(' ') +
                           QString(3, QLatin1Char(' ')) + QLatin1Char(' ') + QStringLiteral("name") +
                           QString(6, QLatin1Char(' ')) + QLatin1Char(' ') + QStringLiteral("user");
  EXPECT_EQ(ObjectNameUtil::ToString(CalcID(&edit)), expected);
  EXPECT_EQ(ObjectNameUtil::ToString(ObjectNameUtil::IDTuple()), QStringLiteral("null"));

  ObjectNameUtil::IDTuple dup = CalcID(&edit);
  dup.duplicate = true;
  EXPECT_EQ(ObjectNameUtil::ToString(dup), QString(expected).replace(21, 3, QStringLiteral("DUP")));
  EXPECT_EQ(ObjectNameUtil::HowToString(How(42)), QStringLiteral("?"));
  EXPECT_EQ(ObjectNameUtil::IndentString(2), QStringLiteral("    "));
}

TEST(ObjectNameUtilTest, TheDumpListsEveryChildDepthFirstButNothingBelowAMenu) {
  QWidget window;
  window.setObjectName(QStringLiteral("main"));
  QWidget* box = new QWidget(&window);
  QPushButton* path = new QPushButton(box);
  path->setObjectName(QStringLiteral("path"));
  QMenu* menu = new QMenu(&window);
  QLineEdit* hidden = new QLineEdit(menu);
  hidden->setObjectName(QStringLiteral("insideTheMenu"));

  QxTest::CapturedWarnings debug(QtDebugMsg);
  ObjectNameUtil::DumpHierarchy(&window);
  const QStringList lines = debug.messages();
  ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("---- hierarchy contains widgets with MISSING or DUPlicate names ----"));
  EXPECT_EQ(lines[1], QLatin1Char('"') + ObjectNameUtil::ToString(CalcID(&window)) + QLatin1Char('"'));
  EXPECT_EQ(lines[2], QStringLiteral("  \"") + ObjectNameUtil::ToString(CalcID(box)) + QLatin1Char('"'));
  EXPECT_EQ(lines[3], QStringLiteral("    \"") + ObjectNameUtil::ToString(CalcID(path)) + QLatin1Char('"'));
  EXPECT_EQ(lines[4], QStringLiteral("  \"") + ObjectNameUtil::ToString(CalcID(menu)) + QLatin1Char('"'));
}

}  // namespace
