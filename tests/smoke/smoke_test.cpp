/*
 * Checks that a marker variable, once inserted, can be read back.
 */
#include <gtest/gtest.h>
#include "markervariables.h"
TEST(Smoke, Builds) { MarkerVariables::instance().insert("a", "b"); EXPECT_EQ(MarkerVariables::instance().value("a"), "b"); }
