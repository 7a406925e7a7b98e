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

TEST(PrefsValueNoManagerTest, DefaultWithoutASettingsManager) {
  ASSERT_EQ(Prefs::pRawManager, nullptr);
  EXPECT_EQ(Prefs::Value<int>(Prefs::FQ("ApplicationSettings.xml:Test/Int"), 3), 3);
}

}  // namespace
