// A GoogleTest program with no tests, for the test harness's own tests.
#include <gtest/gtest.h>
