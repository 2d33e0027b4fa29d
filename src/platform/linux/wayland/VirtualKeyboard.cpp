#include "platform/linux/wayland/VirtualKeyboard.h"

#include "core/UniqueFd.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/xkb/UsKeymap.h"
#include "wayland/protocols/virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct ManagerDeleter
{
    void operator()(zwp_virtual_keyboard_manager_v1* manager) const
    {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
    }
};

uint32_t nowMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

void VirtualKeyboard::KeyboardDeleter::operator()(zwp_virtual_keyboard_v1* keyboard) const
{
    zwp_virtual_keyboard_v1_destroy(keyboard);
}

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(std::shared_ptr<WaylandConnection> connection,
                                                         QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (!connection || !connection->seat())
        return fail(QStringLiteral("kein Wayland-Seat"));
    const std::unique_ptr<zwp_virtual_keyboard_manager_v1, ManagerDeleter> manager(
        static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1)));
    if (!manager)
        return fail(QStringLiteral("der Compositor bietet keine virtuelle Tastatur an"));

    std::unique_ptr<UsKeymap> keymap = UsKeymap::create();
    if (!keymap)
        return fail(QStringLiteral("Tastaturbelegung nicht erzeugbar (xkeyboard-config fehlt?)"));

    const std::string text = keymap->text();
    // The compositor maps the keymap; it is read up to and including the terminating NUL.
    const size_t size = text.empty() ? 0 : text.size() + 1;
    const UniqueFd file(size ? memfd_create("quillo-keymap", MFD_CLOEXEC) : -1);
    bool written = bool(file);
    for (size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(file.get(), text.c_str() + done, size - done);
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    if (!written)
        return fail(QStringLiteral("Tastaturbelegung nicht übertragbar: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));

    std::unique_ptr<zwp_virtual_keyboard_v1, KeyboardDeleter> keyboard(
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager.get(), connection->seat()));
    // The file descriptor is duplicated while the request is queued.
    zwp_virtual_keyboard_v1_keymap(keyboard.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
                                   uint32_t(size));
    if (!connection->roundtrip())
        return fail(QStringLiteral("der Compositor hat die virtuelle Tastatur abgelehnt"));
    return std::unique_ptr<VirtualKeyboard>(
        new VirtualKeyboard(std::move(connection), std::move(keyboard), std::move(keymap)));
}

VirtualKeyboard::VirtualKeyboard(std::shared_ptr<WaylandConnection> connection,
                                 std::unique_ptr<zwp_virtual_keyboard_v1, KeyboardDeleter> keyboard,
                                 std::unique_ptr<UsKeymap> keymap)
    : m_connection(std::move(connection)), m_keyboard(std::move(keyboard)), m_keymap(std::move(keymap))
{
}

VirtualKeyboard::~VirtualKeyboard()
{
    m_keyboard.reset();
    m_connection->flush();
}

void VirtualKeyboard::key(uint32_t evdevCode, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard.get(), nowMilliseconds(), evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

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
    zwp_virtual_keyboard_v1_modifiers(m_keyboard.get(), 0, 0, 0, 0);
    for (const Held& modifier : held) {
        key(modifier.code, true);
        mask |= modifier.mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard.get(), mask, 0, 0, 0);
    }
    key(*code, true);
    key(*code, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        key(it->code, false);
        mask &= ~it->mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard.get(), mask, 0, 0, 0);
    }
    m_connection->flush();
    return m_connection->isAlive();
}
