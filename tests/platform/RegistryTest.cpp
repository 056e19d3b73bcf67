#include "Registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

TEST(Registry, RoundTripWithCaseInsensitiveNames)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\RegistryTest";
    registry::WriteString(key, "SomeValue", "hello");
    registry::WriteInteger(key, "Count", 42);
    registry::WriteBool(key, "Flag", true);
    registry::WriteString(key, "Multi", "a\\b\nc");
    registry::Reload(); // read back from disk
    EXPECT_EQ(registry::ReadString(key, "somevalue", ""), "hello");
    EXPECT_EQ(registry::ReadInteger(key, "COUNT", 0), 42);
    EXPECT_TRUE(registry::ReadBool(key, "flag", false));
    EXPECT_EQ(registry::ReadString(key, "multi", ""), "a\\b\nc");
    EXPECT_TRUE(registry::ValueExists(key, "SOMEVALUE"));
    EXPECT_EQ(registry::ValueNames(key).front(), "SomeValue");
}

TEST(Registry, MissingOrNonNumericGivesDefault)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\RegistryTest2";
    EXPECT_EQ(registry::ReadInteger(key, "Absent", 7), 7);
    registry::WriteString(key, "NotANumber", "12abc");
    EXPECT_EQ(registry::ReadInteger(key, "NotANumber", 7), 7);
    EXPECT_EQ(registry::ReadString(key, "Absent", "dflt"), "dflt");
}

TEST(Registry, KeysAndDeletion)
{
    const std::string base = "Software\\TAVIX\\Oculen5\\Tree";
    registry::WriteString(base + "\\A", "v", "1");
    registry::WriteString(base + "\\B\\C", "v", "2");
    auto subs = registry::SubKeys(base);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0], "A");
    EXPECT_EQ(subs[1], "B");
    registry::DeleteKey(base);
    registry::Reload();
    EXPECT_FALSE(registry::ValueExists(base + "\\B\\C", "v"));
    EXPECT_TRUE(registry::SubKeys(base).empty());
}
