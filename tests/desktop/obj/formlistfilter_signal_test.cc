// The filter's change signal carries the changed names to a signal spy
// and across a queued connection by its declared type name.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "desktop/obj/formlistfilter.h"

namespace {

TEST(FormListFilterSignalTest, TheChangedNamesReachASpyAndAQueuedReceiver) {
  Obj::FormListFilter filter;
  QSignalSpy spy(&filter, SIGNAL(dataChanged(QStringSet)));
  ASSERT_TRUE(spy.isValid());
  Obj::QStringSet queued;
  QObject receiver;
  QObject::connect(&filter, &Obj::FormListFilter::dataChanged, &receiver,
                   [&](const Obj::QStringSet& keys) { queued = keys; }, Qt::QueuedConnection);
  filter.setValue("User", "alice");
  QCoreApplication::processEvents();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][0].value<Obj::QStringSet>(), Obj::QStringSet({"User"}));
  EXPECT_EQ(queued, Obj::QStringSet({"User"}));
}

}  // namespace
