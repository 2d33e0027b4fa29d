#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The push-to-talk key combination: one key and the modifier keys that must be held with it.
// Key codes and modifier bits use the Mac virtual key code and modifier flag values (Space 49,
// V 9; Shift 0x20000, Control 0x40000, Option/Alt 0x80000, Command/Super 0x100000), so stored
// settings read the same on every platform; the X11 layer translates them.
struct HotkeyConfig
{
    static constexpr std::uint64_t shiftModifier = 0x20000;
    static constexpr std::uint64_t controlModifier = 0x40000;
    static constexpr std::uint64_t altModifier = 0x80000;
    static constexpr std::uint64_t superModifier = 0x100000;
    static constexpr std::uint64_t modifierMask = 0x1E0000;

    static constexpr std::int64_t spaceKeyCode = 49;

    std::int64_t keyCode = spaceKeyCode;
    std::uint64_t modifiers = altModifier;

    // Alt+Space.
    static constexpr HotkeyConfig defaultConfig() { return {}; }

    // The stored form, a compact JSON object: {"keyCode":49,"modifiers":524288}.
    QByteArray toJson() const;

    // Decodes the stored form. Members other than "keyCode" and "modifiers" are ignored; a missing
    // member, a member that is not an integer or a negative or too large "modifiers" fails, as does
    // anything that is not a JSON object.
    static std::optional<HotkeyConfig> fromJson(const QByteArray& json);

    // The symbols of the held modifiers in the order ⌘ ⌥ ⌃ ⇧, then the key name, joined by single
    // spaces ("⌥ Space"). Bits outside modifierMask are ignored.
    QString displayString() const;

    // Fixed US-layout names of the letter keys and a few others ("A", "Space", "Escape"); every other
    // code reads "Key <code>".
    static QString keyName(std::int64_t keyCode);

    friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};
