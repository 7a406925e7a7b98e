# The test helpers compiled once for every test and benchmark program that
# uses them (qx_test_helper in QxTargets.cmake). A helper whose compile
# options differ between its users (tests/sandbox/harness, with the seam
# program of one folder) stays compiled into each.
qx_test_helper(tests/e2e/testutil_e2e.cc
               DEFINES QXD_PROGRAM="$<TARGET_FILE:qxd>" QXRUN_PROGRAM="$<TARGET_FILE:qxrun>"
               LIBS GTest::gtest)
qx_test_helper(tests/client/testutil_peer.cc LIBS GTest::gtest)
qx_test_helper(tests/support/testutil_capture.cc LIBS GTest::gtest)
if(QX_DESKTOP)
  qx_test_helper(tests/desktop/settings/testutil_settings.cc LIBS GTest::gtest desktop_settings)
  qx_test_helper(tests/desktop/gui/testutil_gui.cc LIBS GTest::gtest desktop_settings Qt5::Widgets Qt5::Test)
endif()
