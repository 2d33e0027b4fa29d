#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

// The US layout (evdev rules, pc105 keyboard), which names keys by their position as the key
// code table does. Environment variables that choose other layouts do not reach it. Any thread.
class UsKeymap
{
public:
    // Null when xkbcommon cannot build it (xkeyboard-config missing).
    static std::unique_ptr<UsKeymap> create();
    ~UsKeymap();
    UsKeymap(const UsKeymap&) = delete;
    UsKeymap& operator=(const UsKeymap&) = delete;

    // The kernel's code of the first key whose first level gives `keysym`; nothing when no key does.
    std::optional<uint32_t> evdevCode(uint32_t keysym) const;
    // The first-level keysym of the key with the kernel's code `evdevCode`; nothing when it has none.
    std::optional<uint32_t> keysym(uint32_t evdevCode) const;
    // The modifier mask of a modifier name (XKB_MOD_NAME_CTRL, ...); 0 when the keymap has none.
    uint32_t modifierMask(const char* name) const;
    // The keymap in xkb's text format (XKB_KEYMAP_FORMAT_TEXT_V1); empty when it cannot be written.
    std::string text() const;

private:
    struct ContextDeleter
    {
        void operator()(xkb_context* context) const;
    };
    struct KeymapDeleter
    {
        void operator()(xkb_keymap* keymap) const;
    };
    UsKeymap() = default;

    std::unique_ptr<xkb_context, ContextDeleter> m_context;
    std::unique_ptr<xkb_keymap, KeymapDeleter> m_keymap;
};
