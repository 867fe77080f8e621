/*
 * Builds and destroys one test host, checking no value with it.
 */
#include <gtest/gtest.h>
#include "host.h"
#include "schema.h"
TEST(Smoke, Loads) { kit::Host h; (void)h; }
