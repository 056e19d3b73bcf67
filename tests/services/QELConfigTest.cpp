#include "shell/QELConfig.h"

#include "Registry.h"

#include <gtest/gtest.h>

TEST(QELConfig, Builds)
{
    TQELConfig c;
    SetDefaultConfig(c);
    EXPECT_TRUE(c.ConfirmDelete);
}
