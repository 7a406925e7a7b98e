/*
 * Checks that registered start-up functions run in key order when a GlobalObjectManager is
 * constructed, and clean-up functions in reverse order when it is destroyed. Registration fills
 * two static lists, one of each kind, which exist apart from any manager. Managers therefore live
 * in inner scopes, so that a test decides when clean-up happens. Most tests log the calls as
 * "+name" and "-name" and compare the sequence.
 */
#include "desktop/core/util/globalobjectmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/error/qxassert.h"

namespace {

// The registries are process-wide: each test starts and ends with them empty.
class GlobalObjectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // Registered lambdas hold the fixture's this pointer. If they stayed in the lists, a later
  // manager would call into a fixture that no longer exists.
  static void Clear() {
    GlobalObjectManager::_initilizers().clear();
    GlobalObjectManager::_uninitilizers().clear();
  }

  // Registers key with functions that log "+name" and "-name".
  void Register(int key, const std::string& name, qx::ECode initResult = qx::ok) {
    // The lambdas copy name and initResult because they run after Register has returned; only the
    // log is reached through this.
    GlobalObjectManager::genericRegister(
        key,
        [this, name, initResult] {
          log.push_back("+" + name);
          return initResult;
        },
        [this, name] {
          log.push_back("-" + name);
          return qx::ok;
        });
  }

  std::vector<std::string> log;
};

TEST_F(GlobalObjectManagerTest, RunsInKeyOrderAndUnwindsInReverse) {
  // Registered out of order on purpose. The two entries with key 3 show that equal keys run in the
  // order of registration and are undone in the opposite order.
  Register(5, "5");
  Register(1, "1");
  Register(3, "3a");
  Register(3, "3b");
  {
    GlobalObjectManager manager;
    EXPECT_TRUE(manager.succeeded());
    EXPECT_TRUE(manager.failureMessage().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"+1", "+3a", "+3b", "+5"}));
    // Emptied so that the check after the scope sees the clean-up calls alone.
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"-5", "-3b", "-3a", "-1"}));
}

TEST_F(GlobalObjectManagerTest, AFailureStopsTheRestButEveryUninitialiserRuns) {
  Register(5, "5");
  Register(1, "1");
  Register(3, "3", qx::notInitialized);
  {
    GlobalObjectManager manager;
    EXPECT_FALSE(manager.succeeded());
    EXPECT_EQ(manager.result(), qx::notInitialized);
    EXPECT_EQ(manager.failedKey(), 3);
    EXPECT_EQ(manager.failureMessage(), "start-up failed: initialiser 3 returned code 112");
    EXPECT_EQ(log, (std::vector<std::string>{"+1", "+3"}));
    log.clear();
  }
  // "-5" appears although "+5" never ran, so a clean-up function must cope with an object that was
  // never made.
  EXPECT_EQ(log, (std::vector<std::string>{"-5", "-3", "-1"}));
}

TEST_F(GlobalObjectManagerTest, TheFailureMessageCarriesTheRecordedLocation) {
  GlobalObjectManager::genericRegister(
      3,
      [] {
        // The recorded place, function and text are added to the manager's message behind the
        // returned code.
        qx::setError(qx::allocationFailed, "f()", "a", "98", "out of memory");
        return qx::allocationFailed;
      },
      GlobalObjectManager::Function());
  GlobalObjectManager manager;
  EXPECT_EQ(manager.failureMessage(),
            "start-up failed: initialiser 3 returned code 105 at a:98: @ f(): out of memory");
  // The record was taken out.
  EXPECT_FALSE(qx::handleError(qx::ok));
}

TEST_F(GlobalObjectManagerTest, ASecondManagerInitialisesNothingAndUnwindsAgain) {
  Register(1, "1");
  // An empty clean-up function is allowed: key 2 leaves no "-2" in the log.
  GlobalObjectManager::genericRegister(
      2, [this] { log.push_back("+2"); return qx::ok; }, GlobalObjectManager::Function());
  { GlobalObjectManager first; }
  EXPECT_EQ(log, (std::vector<std::string>{"+1", "+2", "-1"}));
  log.clear();
  { GlobalObjectManager second; }
  // Initialisers run once, while clean-up functions stay registered and run for each manager. They
  // must therefore bear being called again.
  EXPECT_EQ(log, (std::vector<std::string>{"-1"}));
}

TEST_F(GlobalObjectManagerTest, AnEmptyInitialiserIsABrokenPrecondition) {
  try {
    GlobalObjectManager::genericRegister(1, GlobalObjectManager::Function(),
                                         GlobalObjectManager::Function());
    FAIL() << "no assertion";
  } catch (const qx::AssertionFailure& failure) {
    // rfind with position 0 tests for a prefix, so the message may go on after the condition.
    EXPECT_EQ(std::string(failure.what()).rfind("initializer != NULL", 0), 0u) << failure.what();
  }
  // The exception comes before anything is put on the list.
  EXPECT_TRUE(GlobalObjectManager::_initilizers().empty());
}

// live is the number of existing objects, so a leak or a second delete would show as a wrong
// count.
struct Counted {
  Counted() { ++live; }
  virtual ~Counted() { --live; }
  static int live;
};
int Counted::live = 0;

// A singleton held in a plain pointer, null until main's manager runs.
Counted* singleton = static_cast<Counted*>(GlobalObjectManager::genericRegister(
    3, [] { return GlobalObjectManager::initializeRawPointer(&singleton); },
    [] { return GlobalObjectManager::uninitializeRawPointer(&singleton); }));

TEST_F(GlobalObjectManagerTest, RawPointerSingletonsAreMadeAndDeleted) {
  EXPECT_EQ(singleton, nullptr);
  // SetUp has emptied the lists, the entry made during static initialisation included, so the pair
  // is registered again.
  GlobalObjectManager::genericRegister(
      3, [] { return GlobalObjectManager::initializeRawPointer(&singleton); },
      [] { return GlobalObjectManager::uninitializeRawPointer(&singleton); });
  {
    GlobalObjectManager manager;
    ASSERT_NE(singleton, nullptr);
    EXPECT_EQ(Counted::live, 1);
    Counted* made = singleton;
    // A second initialisation reports success and keeps the existing object; likewise, the
    // clean-up at the end accepts a pointer that is already null.
    EXPECT_EQ(GlobalObjectManager::initializeRawPointer(&singleton), qx::ok);
    EXPECT_EQ(singleton, made);
  }
  EXPECT_EQ(singleton, nullptr);
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(GlobalObjectManager::uninitializeRawPointer(&singleton), qx::ok);
}

}  // namespace
