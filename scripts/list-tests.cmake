# Lists the tests of one test program the way CTest does before a run (cmake -DINCLUDE_FILE=... -P):
# scripts/test.sh runs these side by side, so CTest finds every list made and starts no program
# for it. INCLUDE_FILE is a "<program>[N]_include.cmake" file of the build folder; the tests
# themselves are only registered by CTest.
function(add_test)
endfunction()
function(set_tests_properties)
endfunction()
# GoogleTest's listing script, included here, would otherwise take this for its own script run.
unset(CMAKE_SCRIPT_MODE_FILE)
include(${INCLUDE_FILE})
