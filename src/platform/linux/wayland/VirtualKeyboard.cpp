/*
 * Creates a keyboard of its own on the compositor's seat and types modifier chords through it.
 * create() binds the virtual-keyboard manager, compiles a US keymap with xkbcommon, writes the
 * keymap's text into an in-memory file and hands that file to the new keyboard. It then does one
 * round trip, so a refusal shows up before the object is returned. sendChord() looks up every
 * key's kernel code in that same keymap, then sends presses, the modifier mask after each modifier
 * change, and releases in reverse order. The keyboard holds the shared connection and flushes it
 * after each chord and on destruction.
 */
#include "platform/linux/wayland/VirtualKeyboard.h"

#include "core/UniqueFd.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "wayland/protocols/virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// xkb keycodes are evdev codes plus 8.
constexpr uint32_t kEvdevOffset = 8;

// These deleters let unique_ptr release the xkb objects and the keymap text, so each early return
// in create() frees what was built so far.
struct XkbContextDeleter
{
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapDeleter
{
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct MallocDeleter
{
    void operator()(char* text) const { std::free(text); }
};

// Gives the timestamp for key events: steady-clock milliseconds cut to 32 bits. The value has no
// fixed base and wraps after 2^32 ms, about 49.7 days.
uint32_t nowMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

struct VirtualKeyboard::Keymap
{
    std::unique_ptr<xkb_context, XkbContextDeleter> context;
    std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap;

    // Scans every keycode from min to max and returns the first one whose symbols in layout 0,
    // level 0 include keysym, minus 8. Codes below 8 are skipped so the subtraction cannot
    // underflow. For example, in the US layout XKB_KEY_v sits on xkb keycode 55, so 47 is
    // returned.
    std::optional<uint32_t> evdevCode(uint32_t keysym) const
    {
        const xkb_keycode_t min = xkb_keymap_min_keycode(keymap.get());
        const xkb_keycode_t max = xkb_keymap_max_keycode(keymap.get());
        for (xkb_keycode_t code = min; code <= max; ++code) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), code, 0, 0, &syms);
            for (int i = 0; i < count; ++i)
                if (syms[i] == keysym && code >= kEvdevOffset)
                    return code - kEvdevOffset;
        }
        return std::nullopt;
    }

    // Turns the modifier's index in the keymap into its bit for the modifiers request. A name the
    // keymap lacks gives 0, so that modifier never shows in the mask.
    uint32_t modifierMask(const char* name) const
    {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap.get(), name);
        return index == XKB_MOD_INVALID ? 0 : (1u << index);
    }
};

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(std::shared_ptr<WaylandConnection> connection,
                                                         QString* error)
{
    // Stores the reason only when the caller gave a place for it, and yields nullptr, which
    // converts to the empty unique_ptr.
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    // seat() binds the seat on first use; without a seat no keyboard can be created.
    if (!connection || !connection->seat())
        return fail(QStringLiteral("kein Wayland-Seat"));
    // Binds version 1 of the manager. The manager is only needed to create the keyboard and is
    // destroyed on every path after this point.
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager)
        return fail(QStringLiteral("der Compositor bietet keine virtuelle Tastatur an"));

    auto keymap = std::make_unique<Keymap>();
    keymap->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    // Rules, model and layout are fixed, with an empty variant and no options, so the keymap never
    // follows the user's own layout.
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    if (keymap->context)
        keymap->keymap.reset(
            xkb_keymap_new_from_names(keymap->context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap->keymap) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        return fail(QStringLiteral("Tastaturbelegung nicht erzeugbar (xkeyboard-config fehlt?)"));
    }

    // xkbcommon allocates the serialized keymap with malloc, so MallocDeleter frees it with
    // free().
    const std::unique_ptr<char, MallocDeleter> text(
        xkb_keymap_get_as_string(keymap->keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1));
    // The compositor maps the keymap; it is read up to and including the terminating NUL.
    const size_t size = text ? std::strlen(text.get()) + 1 : 0;
    // memfd gives an anonymous file that the compositor can map, and MFD_CLOEXEC keeps it out of
    // child processes. Without text, the -1 makes `written` false.
    const UniqueFd file(text ? memfd_create("quillo-keymap", MFD_CLOEXEC) : -1);
    bool written = bool(file);
    // Loops because write may take fewer bytes than asked. A result of 0 or -1 stops the loop with
    // `written` false.
    for (size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(file.get(), text.get() + done, size - done);
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    if (!written) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        return fail(QStringLiteral("Tastaturbelegung nicht übertragbar: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }

    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection->seat());
    // The file descriptor is duplicated while the request is queued.
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(), uint32_t(size));
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    // The round trip makes the compositor process the keymap request now. If it raises an error,
    // the connection is marked broken and create() returns null.
    if (!connection->roundtrip())
        return fail(QStringLiteral("der Compositor hat die virtuelle Tastatur abgelehnt"));
    return std::unique_ptr<VirtualKeyboard>(
        new VirtualKeyboard(std::move(connection), keyboard, std::move(keymap)));
}

VirtualKeyboard::VirtualKeyboard(std::shared_ptr<WaylandConnection> connection,
                                 zwp_virtual_keyboard_v1* keyboard, std::unique_ptr<Keymap> keymap)
    : m_connection(std::move(connection)), m_keyboard(keyboard), m_keymap(std::move(keymap))
{
}

// Destroys the proxy and flushes, because the destructor may run outside an event handler, where
// nothing else would send the request.
VirtualKeyboard::~VirtualKeyboard()
{
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
    m_connection->flush();
}

// Sends one key event with the current timestamp; the caller is responsible for flushing.
void VirtualKeyboard::key(uint32_t evdevCode, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// All key codes are looked up before any event is sent, so a key missing from the keymap returns
// false with nothing typed. For Control|Shift with v, the order is: modifiers 0, press Ctrl,
// modifiers ctrl, press Shift, modifiers ctrl|shift, press and release v, release Shift, modifiers
// ctrl, release Ctrl, modifiers 0.
bool VirtualKeyboard::sendChord(unsigned modifiers, uint32_t keysym)
{
    if (!m_connection->isAlive())
        return false;
    struct Held
    {
        uint32_t code;
        uint32_t mask;
    };
    std::vector<Held> held;
    // The table's order is the press order, Control before Shift; releases run through it in
    // reverse.
    const std::pair<Modifier, std::pair<uint32_t, const char*>> table[] = {
        {Control, {XKB_KEY_Control_L, XKB_MOD_NAME_CTRL}},
        {Shift, {XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT}},
    };
    for (const auto& [modifier, key] : table) {
        if (!(modifiers & modifier))
            continue;
        const std::optional<uint32_t> code = m_keymap->evdevCode(key.first);
        if (!code)
            return false;
        held.push_back({*code, m_keymap->modifierMask(key.second)});
    }
    const std::optional<uint32_t> code = m_keymap->evdevCode(keysym);
    if (!code)
        return false;

    uint32_t mask = 0;
    // Starts from a clean state: nothing a previous chord or lock left behind.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Only the depressed mask changes; the latched, locked and group values stay 0 throughout.
    for (const Held& modifier : held) {
        key(modifier.code, true);
        mask |= modifier.mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    key(*code, true);
    key(*code, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        key(it->code, false);
        mask &= ~it->mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    // The flush can itself find the connection broken, which is why isAlive() is read after it.
    m_connection->flush();
    return m_connection->isAlive();
}
