/*
 * Checks a table that pairs each key code with an X11 keysym and a Qt key, and the modifier bits
 * it maps to and from Qt flags. Lookups by code, by keysym and by Qt key must all land on the same
 * entry. Each code and keysym must appear once, and alternative keysyms must resolve to the same
 * key.
 */
#include "platform/KeyCodeTable.h"

#include <Qt>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <set>

using namespace KeyCodeTable;

TEST(KeyCodeTable, TranslatesTheKeysTheSettingsName)
{
    struct Case
    {
        int keyCode;
        quint32 keysym;
        int qtKey;
    };
    // Code 0 is a real entry here, paired with XK_a, so a lookup result of zero must not be read
    // as "not found".
    for (const Case& c : {Case{49, XK_space, Qt::Key_Space}, Case{9, XK_v, Qt::Key_V}, Case{40, XK_k, Qt::Key_K},
                          Case{53, XK_Escape, Qt::Key_Escape}, Case{0, XK_a, Qt::Key_A},
                          Case{36, XK_Return, Qt::Key_Return}, Case{51, XK_BackSpace, Qt::Key_Backspace},
                          Case{122, XK_F1, Qt::Key_F1}, Case{18, XK_1, Qt::Key_1}, Case{126, XK_Up, Qt::Key_Up}}) {
        SCOPED_TRACE(c.keyCode);
        // Each row is checked three ways (by code, by keysym, and by Qt key without the keypad
        // flag), and every way must return the same entry.
        const auto byCode = forKeyCode(c.keyCode);
        ASSERT_TRUE(byCode);
        EXPECT_EQ(byCode->keysym, c.keysym);
        EXPECT_EQ(byCode->qtKey, c.qtKey);
        ASSERT_TRUE(forKeysym(c.keysym));
        EXPECT_EQ(forKeysym(c.keysym)->keyCode, c.keyCode);
        ASSERT_TRUE(forQtKey(c.qtKey, false));
        EXPECT_EQ(forQtKey(c.qtKey, false)->keyCode, c.keyCode);
    }
}

TEST(KeyCodeTable, EveryKeyCodeAndKeysymAppearsOnce)
{
    std::set<int> codes;
    std::set<quint32> keysyms;
    // The scan runs from -1 to 199 and skips codes with no entry; every entry it finds adds a new
    // code and a new keysym, or the insert reports a duplicate.
    for (int code = -1; code < 200; ++code) {
        const auto entry = forKeyCode(code);
        if (!entry)
            continue;
        EXPECT_TRUE(codes.insert(entry->keyCode).second) << code;
        EXPECT_TRUE(keysyms.insert(entry->keysym).second) << code;
        // The way back lands on the same key.
        EXPECT_EQ(forKeysym(entry->keysym)->keyCode, code);
    }
    EXPECT_GT(codes.size(), 100u);
    // 52 lies inside the scanned range and still has no entry; -1 and 70000 fall outside the
    // table.
    EXPECT_FALSE(forKeyCode(52));
    EXPECT_FALSE(forKeyCode(-1));
    EXPECT_FALSE(forKeyCode(70000));
}

TEST(KeyCodeTable, ShiftedAndAlternativeKeysymsNameTheSameKey)
{
    // The shifted keysym (upper-case V) names the same key as lower-case v, but a punctuation
    // keysym such as exclam has no entry at all.
    EXPECT_EQ(forKeysym(XK_V)->keyCode, 9);
    EXPECT_EQ(forKeysym(XK_ISO_Left_Tab)->keyCode, 48);
    EXPECT_EQ(forKeysym(XK_Meta_L)->keyCode, 58);
    EXPECT_FALSE(forKeysym(XK_exclam));
}

TEST(KeyCodeTable, KeypadKeysAreTheirOwnKeys)
{
    // The keypad flag picks a separate code for the digit and Enter keys: Qt::Key_1 gives 83 with
    // the flag and 18 without it.
    EXPECT_EQ(forQtKey(Qt::Key_1, true)->keyCode, 83);
    EXPECT_EQ(forQtKey(Qt::Key_1, false)->keyCode, 18);
    EXPECT_EQ(forQtKey(Qt::Key_Enter, true)->keyCode, 76);
    // A keypad flag on a key that has no keypad twin (arrows with Num Lock off).
    EXPECT_EQ(forQtKey(Qt::Key_Left, true)->keyCode, 123);
}

TEST(KeyCodeTable, ModifierKeysAndBits)
{
    EXPECT_EQ(modifierBitForKeysym(XK_Alt_L), OptionModifier);
    EXPECT_EQ(modifierBitForKeysym(XK_Meta_R), OptionModifier);
    EXPECT_EQ(modifierBitForKeysym(XK_Super_R), CommandModifier);
    EXPECT_EQ(modifierBitForKeysym(XK_Control_R), ControlModifier);
    EXPECT_EQ(modifierBitForKeysym(XK_Shift_L), ShiftModifier);
    // Keysyms that are not modifiers give no bit; Caps Lock counts as none here.
    EXPECT_EQ(modifierBitForKeysym(XK_space), 0u);
    EXPECT_EQ(modifierBitForKeysym(XK_Caps_Lock), 0u);

    const int qtAll = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    EXPECT_EQ(modifiersFromQt(qtAll), AllModifiers);
    // The keypad flag adds nothing, so only Alt's bit remains.
    EXPECT_EQ(modifiersFromQt(Qt::KeypadModifier | Qt::AltModifier), OptionModifier);
    EXPECT_EQ(modifiersFromQt(Qt::ControlModifier | Qt::ShiftModifier), 0x60000u);
    // The extra 0x10000 bit adds nothing on the way back to Qt flags, so the result is exactly the
    // four Qt modifiers.
    EXPECT_EQ(qtModifiersFromBits(AllModifiers | 0x10000), qtAll);
}
