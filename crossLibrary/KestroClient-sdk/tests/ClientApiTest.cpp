#include <gtest/gtest.h>
TEST(ClientApi, Placeholder) {}
