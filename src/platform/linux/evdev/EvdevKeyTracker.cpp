/*
 * Turns raw kernel key records into hotkey events by keeping the set of (device, code) pairs that
 * are down. Each code is named through a fixed US XKB keymap and the key code table, which also
 * decide whether the key is a modifier. Every emitted event carries the flags as they stand after
 * the change.
 */
#include "platform/linux/evdev/EvdevKeyTracker.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/KeyCodeTable.h"

#include <linux/input.h>
#include <xkbcommon/xkbcommon.h>

// The US layout that names keys by position, as the key code table does.
struct EvdevKeyTracker::Keymap
{
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;

    Keymap()
    {
        // Without environment names, the XKB_DEFAULT_* variables cannot override the fixed rules,
        // model and layout.
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
        if (context)
            keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // Without a keymap every key gets key code -1 and no modifier bit, so all keys arrive as
        // plain KeyDown and KeyUp.
        if (!keymap)
            Log::warning(
                LogCategory::hotkey(),
                QStringLiteral("⚠️ Keine XKB-Tastaturbelegung: Tasten von /dev/input bleiben unbenannt"));
    }
    ~Keymap()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
};

EvdevKeyTracker::EvdevKeyTracker() : m_keymap(std::make_unique<Keymap>()) {}

EvdevKeyTracker::~EvdevKeyTracker() = default;

EvdevKeyTracker::KeyInfo EvdevKeyTracker::infoFor(quint16 code) const
{
    KeyInfo info;
    if (!m_keymap->keymap)
        return info;
    const xkb_keysym_t* syms = nullptr;
    // XKB numbers keys 8 above the kernel's codes.
    if (xkb_keymap_key_get_syms_by_level(m_keymap->keymap, xkb_keycode_t(code) + 8, 0, 0, &syms) < 1)
        return info;
    // Only the first keysym at layout 0, level 0 counts. For example, KEY_A (30) is XKB key 38,
    // whose keysym is a. A keysym missing from the table may still be a modifier through
    // modifierBitForKeysym.
    if (const std::optional<KeyCodeTable::Entry> entry = KeyCodeTable::forKeysym(syms[0])) {
        info.keyCode = entry->keyCode;
        info.modifierBit = entry->modifierBit;
    }
    if (!info.modifierBit)
        info.modifierBit = KeyCodeTable::modifierBitForKeysym(syms[0]);
    return info;
}

quint64 EvdevKeyTracker::modifiers() const
{
    quint64 bits = 0;
    // A modifier held on one keyboard keeps its bit while the same modifier is released on
    // another.
    for (const auto& [device, code] : m_down)
        bits |= infoFor(code).modifierBit;
    return bits;
}

KeyboardEvent EvdevKeyTracker::release(quint16 code)
{
    const KeyInfo info = infoFor(code);
    KeyboardEvent event;
    event.type = info.modifierBit ? KeyboardEvent::Type::ModifiersChanged : KeyboardEvent::Type::KeyUp;
    event.keyCode = info.keyCode;
    // The key is already out of m_down here, so a released modifier's own bit is cleared.
    event.flags = modifiers();
    return event;
}

std::vector<KeyboardEvent> EvdevKeyTracker::feed(int device, quint16 type, quint16 code, qint32 value)
{
    if (type == EV_SYN && code == SYN_DROPPED)
        return forget(device);
    if (type != EV_KEY)
        return {};
    const std::pair<int, quint16> key{device, code};
    const bool wasDown = m_down.count(key) > 0;
    if (value == 0) {
        // Releasing a key never seen down, such as one held when the device was opened, yields
        // nothing.
        if (!wasDown)
            return {};
        m_down.erase(key);
        return {release(code)};
    }
    const KeyInfo info = infoFor(code);
    m_down.insert(key);
    KeyboardEvent event;
    event.keyCode = info.keyCode;
    // This runs after the insert, so a pressed modifier already shows its own bit.
    event.flags = modifiers();
    if (info.modifierBit) {
        // A held modifier repeats too; the flags stay as they are.
        if (wasDown)
            return {};
        event.type = KeyboardEvent::Type::ModifiersChanged;
        return {event};
    }
    event.type = KeyboardEvent::Type::KeyDown;
    event.isRepeat = wasDown || value == 2;
    return {event};
}

std::vector<KeyboardEvent> EvdevKeyTracker::forget(int device)
{
    std::vector<quint16> keys;
    std::vector<quint16> modifierKeys;
    // Codes are collected first and erased afterwards, so m_down is not changed while it is
    // iterated.
    for (const auto& [owner, code] : m_down)
        if (owner == device)
            (infoFor(code).modifierBit ? modifierKeys : keys).push_back(code);
    // The other keys first, so a combination ends with its key as it would when let go.
    std::vector<KeyboardEvent> events;
    for (const std::vector<quint16>* list : {&keys, &modifierKeys}) {
        for (quint16 code : *list) {
            m_down.erase({device, code});
            events.push_back(release(code));
        }
    }
    return events;
}
