/*
 * Compiles the US keymap with xkbcommon and answers lookups between keysyms and kernel key codes.
 * create() builds the context with XKB_CONTEXT_NO_ENVIRONMENT_NAMES, so the XKB environment
 * variables cannot replace the names given here. Each lookup reads only layout 0, level 0 of a
 * key.
 */
#include "platform/linux/xkb/UsKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>

namespace {
// XKB numbers keys 8 above the kernel's codes.
constexpr uint32_t kEvdevOffset = 8;
} // namespace

void UsKeymap::ContextDeleter::operator()(xkb_context* context) const
{
    xkb_context_unref(context);
}

void UsKeymap::KeymapDeleter::operator()(xkb_keymap* keymap) const
{
    xkb_keymap_unref(keymap);
}

std::unique_ptr<UsKeymap> UsKeymap::create()
{
    std::unique_ptr<UsKeymap> us(new UsKeymap());
    us->m_context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!us->m_context)
        return nullptr;
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    us->m_keymap.reset(xkb_keymap_new_from_names(us->m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!us->m_keymap)
        return nullptr;
    return us;
}

UsKeymap::~UsKeymap() = default;

std::optional<uint32_t> UsKeymap::evdevCode(uint32_t keysym) const
{
    const xkb_keycode_t min = xkb_keymap_min_keycode(m_keymap.get());
    const xkb_keycode_t max = xkb_keymap_max_keycode(m_keymap.get());
    // Starts no lower than 8, so the subtraction cannot underflow. The first match wins, so a
    // keysym found on several keys gives the lowest code.
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(min, kEvdevOffset); code <= max; ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), code, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == keysym)
                return code - kEvdevOffset;
    }
    return std::nullopt;
}

std::optional<uint32_t> UsKeymap::keysym(uint32_t evdevCode) const
{
    const xkb_keysym_t* syms = nullptr;
    // Adds the offset back first. A code with no key, or no symbol at level 0, gives fewer than 1
    // and returns nothing. With several symbols, only the first is returned.
    if (xkb_keymap_key_get_syms_by_level(m_keymap.get(), xkb_keycode_t(evdevCode + kEvdevOffset), 0, 0,
                                         &syms) < 1)
        return std::nullopt;
    return syms[0];
}

uint32_t UsKeymap::modifierMask(const char* name) const
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap.get(), name);
    // A name the keymap lacks gives 0 instead of a bit.
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

std::string UsKeymap::text() const
{
    // The string is malloc'd by xkbcommon, so it is copied into a std::string and freed. An empty
    // result means the keymap could not be written.
    char* text = xkb_keymap_get_as_string(m_keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    std::string copy(text);
    std::free(text);
    return copy;
}
