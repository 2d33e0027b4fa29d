/*
 * Checks the stored hotkey: a key code plus a modifier bit set. The default is key 49 with the
 * option bit. Display strings put the modifier glyphs before the key name in a fixed order and
 * ignore bits outside modifierMask. Key names come from a fixed table, with "Key N" for any code
 * it lacks. The JSON form round-trips and is read leniently as to member order, extra members and
 * ".0" on whole numbers, while wrong types, fractions, negative or overflowing modifiers and
 * malformed text all decode to nothing.
 */
#include "settings/HotkeyConfig.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// Short aliases for the four modifier constants, named after the glyphs the display strings use.
constexpr std::uint64_t shift = HotkeyConfig::shiftModifier;
constexpr std::uint64_t control = HotkeyConfig::controlModifier;
constexpr std::uint64_t option = HotkeyConfig::altModifier;
constexpr std::uint64_t command = HotkeyConfig::superModifier;
} // namespace

TEST(HotkeyConfig, DefaultIsOptionSpace)
{
    const HotkeyConfig config = HotkeyConfig::defaultConfig();
    EXPECT_EQ(config.keyCode, 49);
    // Equal to the option constant alone; the equality test further down compares the default with
    // {49, option}.
    EXPECT_EQ(config.modifiers, 524288u);
    EXPECT_EQ(config.displayString(), QStringLiteral("⌥ Space"));
    EXPECT_EQ(config.toJson(), QByteArray(R"({"keyCode":49,"modifiers":524288})"));
    // The mask is exactly the four modifiers, so every other bit is dropped when displaying.
    EXPECT_EQ(HotkeyConfig::modifierMask, shift | control | option | command);
}

TEST(HotkeyConfig, DisplayString)
{
    const struct
    {
        HotkeyConfig config;
        QString expected;
    } cases[] = {
        {{0, command | shift}, QStringLiteral("⌘ ⇧ A")},
        {{49, command | option | control | shift}, QStringLiteral("⌘ ⌥ ⌃ ⇧ Space")},
        {{18, 0}, QStringLiteral("Key 18")},
        {{122, control}, QStringLiteral("⌃ Key 122")},
        {{49, option | 0x10000}, QStringLiteral("⌥ Space")}, // Caps Lock bit ignored
        {{9, command | 0x800000}, QStringLiteral("⌘ V")},    // bits outside the mask ignored
        {{-1, shift}, QStringLiteral("⇧ Key -1")},
        {{53, 0}, QStringLiteral("Escape")},
        {{40, control | shift}, QStringLiteral("⌃ ⇧ K")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.config.displayString(), c.expected) << c.config.keyCode << " " << c.config.modifiers;
}

TEST(HotkeyConfig, KeyNamesFollowTheUsLayoutTable)
{
    const std::map<std::int64_t, const char*> names = {
        {0, "A"},       {1, "S"},       {2, "D"},       {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},
        {7, "X"},       {8, "C"},       {9, "V"},       {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"},
        {15, "R"},      {16, "Y"},      {17, "T"},      {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"},
        {36, "Return"}, {37, "L"},      {38, "J"},      {40, "K"}, {45, "N"}, {46, "M"}, {48, "Tab"},
        {49, "Space"},  {51, "Delete"}, {53, "Escape"},
    };
    // Walks past both ends of the table, including negative codes and gaps such as 10 and 18, so
    // any code outside the table must come out as "Key N".
    for (std::int64_t code = -2; code < 140; ++code) {
        const auto found = names.find(code);
        const QString expected =
            found != names.end() ? QString::fromLatin1(found->second) : QStringLiteral("Key %1").arg(code);
        EXPECT_EQ(HotkeyConfig::keyName(code), expected) << code;
    }
}

TEST(HotkeyConfig, JsonRoundTripAndLenientReading)
{
    for (const HotkeyConfig config :
         {HotkeyConfig{0, command | shift}, HotkeyConfig{-7, 0}, HotkeyConfig{65535, 0x1FFFFFFFFFFFFF},
          HotkeyConfig{std::numeric_limits<std::int64_t>::max(), 1}}) {
        const std::optional<HotkeyConfig> decoded = HotkeyConfig::fromJson(config.toJson());
        ASSERT_TRUE(decoded) << config.toJson().constData();
        EXPECT_EQ(*decoded, config);
    }
    // Member order does not matter, other members are ignored, a whole number may carry ".0".
    const std::optional<HotkeyConfig> decoded =
        HotkeyConfig::fromJson(R"({ "extra": [1], "modifiers": 262144.0, "keyCode": 9 })");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (HotkeyConfig{9, control}));
}

TEST(HotkeyConfig, InvalidJsonFailsToDecode)
{
    // In order: a missing member; a string; negative and fractional modifiers; a fractional,
    // Boolean or null key code; modifiers of 2^64, one past the unsigned 64-bit range; a key code
    // of 1e30, beyond the 64-bit range; an array instead of an object; a missing closing brace;
    // empty input.
    for (const char* json : {
             R"({"keyCode":49})",
             R"({"modifiers":524288})",
             R"({"keyCode":"49","modifiers":524288})",
             R"({"keyCode":49,"modifiers":-1})",
             R"({"keyCode":49,"modifiers":1.5})",
             R"({"keyCode":49.5,"modifiers":1})",
             R"({"keyCode":true,"modifiers":1})",
             R"({"keyCode":null,"modifiers":1})",
             R"({"keyCode":49,"modifiers":18446744073709551616})",
             R"({"keyCode":1e30,"modifiers":1})",
             R"([49,524288])",
             R"({"keyCode":49,"modifiers":524288)",
             "",
         })
        EXPECT_FALSE(HotkeyConfig::fromJson(json)) << json;
}

TEST(HotkeyConfig, EqualityComparesBothFields)
{
    EXPECT_EQ((HotkeyConfig{49, option}), HotkeyConfig::defaultConfig());
    EXPECT_NE((HotkeyConfig{49, option}), (HotkeyConfig{49, option | shift}));
    EXPECT_NE((HotkeyConfig{49, option}), (HotkeyConfig{9, option}));
}
