#include "desktop/settings/prefsvalue.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QSize>

#include "tests/desktop/settings/testutil_settings.h"

namespace {

class PrefsValueTest : public SettingsTest::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    Prefs::pRawManager = new Prefs::Manager;
  }
  void TearDown() override {
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    SettingsFolderTest::TearDown();
  }
};

template <typename T>
void RoundTrip(const char* key, const T& value, const T& other) {
  const Prefs::Path path = Prefs::FQ(key);
  EXPECT_EQ(Prefs::Value<T>(path, other), other) << key << ": nothing stored yet";
  Prefs::SetValue<T>(path, value);
  EXPECT_EQ(Prefs::Value<T>(path, other), value) << key;
}

TEST_F(PrefsValueTest, EachTypeRoundTripsAndDefaultsWhenAbsent) {
  RoundTrip<bool>("ApplicationSettings.xml:Test/Bool", true, false);
  RoundTrip<int>("ApplicationSettings.xml:Test/Int", 42, -1);
  RoundTrip<QString>("ApplicationSettings.xml:Test/String", QString("Ctrl+5"), QString());
  RoundTrip<QStringList>("ApplicationSettings.xml:Test/List", QStringList{"a", "b"}, QStringList());
  RoundTrip<QByteArray>("ApplicationSettings.xml:Test/Bytes", QByteArray("\x01\x02", 2), QByteArray());
  RoundTrip<QSize>("ApplicationSettings.xml:Test/Size", QSize(640, 480), QSize());
  QFont font("DejaVu Sans", 11);
  RoundTrip<QFont>("ApplicationSettings.xml:Test/Font", font, QFont());
}

TEST_F(PrefsValueTest, ValueOfAnotherTypeGivesTheDefault) {
  const Prefs::Path path = Prefs::FQ("ApplicationSettings.xml:Test/Word");
  Prefs::SetValue<QString>(path, QString("12"));
  EXPECT_EQ(Prefs::Value<int>(path, 7), 7);
  Prefs::SetValue<int>(path, 12);
  EXPECT_EQ(Prefs::Value<QString>(path, QString("d")), QString("d"));
  EXPECT_EQ(Prefs::Value<int>(path, 7), 12);
}

TEST_F(PrefsValueTest, ValueSetDefaultKeepsAStoredValueAndWritesAMissingOrMistypedOne) {
  const struct {
    const char* key;
    QVariant stored;  // invalid: nothing stored
    bool expected;    // for the default true
    bool written;     // the default is stored afterwards
  } cases[] = {
      {"ApplicationSettings.xml:Test/Absent", QVariant(), true, true},
      {"ApplicationSettings.xml:Test/False", QVariant(false), false, false},
      {"ApplicationSettings.xml:Test/Text", QVariant(QString("no")), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Prefs::Path path = Prefs::FQ(c.key);
    if (c.stored.isValid()) Prefs::SetVariant(path, c.stored);
    EXPECT_EQ(Prefs::ValueSetDefault<bool>(path, true), c.expected);
    if (c.written) {
      EXPECT_TRUE(Prefs::ContainsVariant(path, QVariant::Bool));
      EXPECT_EQ(Prefs::Value<bool>(path, false), true);
    } else {
      EXPECT_EQ(Prefs::Value<bool>(path, true), false) << "left as stored";
    }
  }
  const Prefs::Path number = Prefs::FQ("ApplicationSettings.xml:Test/Number");
  EXPECT_EQ(Prefs::ValueSetDefault<int>(number, -1), -1);
  EXPECT_EQ(Prefs::Value<int>(number, 5), -1) << "written";
  Prefs::SetValue<int>(number, 0);
  EXPECT_EQ(Prefs::ValueSetDefault<int>(number, -1), 0);
}

TEST(PrefsValueNoManagerTest, DefaultWithoutASettingsManager) {
  ASSERT_EQ(Prefs::pRawManager, nullptr);
  EXPECT_EQ(Prefs::Value<int>(Prefs::FQ("ApplicationSettings.xml:Test/Int"), 3), 3);
}

}  // namespace
