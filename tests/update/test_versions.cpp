/*
 * Tests parse_version and compare_versions. Parsing splits on dots, drops empty parts and turns
 * any part that is not a plain number into 0. Comparing returns 1 only when the manifest's version
 * is higher than the installed one.
 */
#include "update/version.h"

#include <gtest/gtest.h>

using namespace vexo::update;

TEST(Versions, ParseSkipsEmptyPartsAndCountsNonNumbersAsZero)
{
    const struct {
        const char* text;
        QList<int> numbers;
    } cases[] = {
        {"1.0.1", {1, 0, 1}},      {"1..2", {1, 2}}, {".1.", {1}},        {"V2.0", {0, 0}},
        {"1.0.1-beta", {1, 0, 0}}, {"", {}},         {"10.20", {10, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(QString::fromLatin1(c.text)), c.numbers) << c.text;
}

// The manifest's version against the installed "1.0.1": 1 means the prompt.
TEST(Versions, ManifestAgainstInstalledVersion)
{
    ASSERT_EQ(installed_version(), "1.0.1");
    const struct {
        const char* manifest;
        int expected;
    } cases[] = {
        {"1.0.1", 0},   {"1.0.2", 1},   {"1.1", 1},  {"2", 1},      {"1.0", -1},
        {"1.0.0", -1},  {"1.0.1.1", 1}, {"1..2", 1}, {"V2.0", -1},  {"1.0.1-beta", -1},
        {"1.0.1.0", 0}, {"0.9.9", -1},  {"", -1},    {"1.0.10", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_versions(installed_version(), QString::fromLatin1(c.manifest)),
                  c.expected)
            << c.manifest;
}
