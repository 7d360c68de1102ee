# Every test has a timeout, so that one that hangs fails at its time instead of holding up the
# whole run until CI gives up on it. ctest gives each test without a TIMEOUT property of its own
# the default that the CTest module writes into DartConfiguration.tcl in the top build folder
# (DART_TESTING_TIMEOUT); a test that may take longer sets its own TIMEOUT where it is added. A
# --timeout on ctest's command line takes the default's place.
#
# The default fits every test that sets none of its own many times over: none of them takes
# more than about 8 s, even in the sanitizer build on a machine loaded with other builds, and
# about 4 s with four tests at once on a quiet one. Under an emulator (Wine), which starts each
# program far more slowly, it is 120 s, as scripts/test-windows.sh gives its runs.
#
# Included once, from the top folder (DartConfiguration.tcl is read from there), after
# enable_testing(). tests/timeouts_test.sh includes it in a small project of its own.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(tolvane_test_timeout 120)
else()
    set(tolvane_test_timeout 60)
endif()
set(DART_TESTING_TIMEOUT ${tolvane_test_timeout} CACHE STRING
    "Seconds that a test without a TIMEOUT of its own may run before ctest kills it")
unset(tolvane_test_timeout)

# TOLVANE_TESTS is the project's switch: CTest's own, BUILD_TESTING, would leave the default
# out when OFF, so it stays on; and CTest's dashboard targets (Experimental, Nightly, ...) are
# not wanted.
set(BUILD_TESTING ON)
set_property(GLOBAL PROPERTY CTEST_TARGETS_ADDED 1)
include(CTest)
