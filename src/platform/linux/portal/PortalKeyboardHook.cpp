/*
 * A KeyboardHook that gets its key presses from a GlobalShortcutsPortal instead of reading keys
 * itself. The first watch() starts the portal with a trigger string built from the key code and
 * modifiers. The portal's pressed() and released() signals become KeyDown and KeyUp events, which
 * carry the key code and modifiers stored by the last watch(). stop() only mutes delivery: the
 * portal session stays open.
 */
#include "platform/linux/portal/PortalKeyboardHook.h"

#include "platform/KeyCodeTable.h"
#include "platform/linux/portal/GlobalShortcutsPortal.h"

#include <xkbcommon/xkbcommon.h>

PortalKeyboardHook::PortalKeyboardHook(QDBusConnection bus)
    : m_portal(std::make_unique<GlobalShortcutsPortal>(std::move(bus)))
{
    connect(m_portal.get(), &GlobalShortcutsPortal::pressed, this, [this] { deliver(true); });
    connect(m_portal.get(), &GlobalShortcutsPortal::released, this, [this] { deliver(false); });
}

PortalKeyboardHook::~PortalKeyboardHook() = default;

void PortalKeyboardHook::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

KeyboardHook::WatchResult PortalKeyboardHook::watch(qint64 keyCode, quint64 modifiers)
{
    m_keyCode = keyCode;
    m_modifiers = modifiers;
    m_active = true;
    // The portal is started once. A later watch() with another key changes only the key and
    // modifiers reported in events, not the desktop's binding.
    if (!m_started) {
        m_started = true;
        m_portal->start(QStringLiteral("Push to talk (hold to dictate)"), triggerFor(keyCode, modifiers));
    }
    // The desktop binds the shortcut and takes its key from other programs.
    WatchResult result;
    result.mode = Mode::Grabbing;
    result.deliveredByDesktop = true;
    result.problem = QStringLiteral("GlobalShortcuts-Portal");
    return result;
}

void PortalKeyboardHook::stop()
{
    m_active = false;
}

void PortalKeyboardHook::deliver(bool down)
{
    if (!m_active || !m_handler)
        return;
    KeyboardEvent event;
    event.type = down ? KeyboardEvent::Type::KeyDown : KeyboardEvent::Type::KeyUp;
    event.keyCode = int(m_keyCode);
    event.flags = m_modifiers;
    m_handler(event);
}

QString PortalKeyboardHook::triggerFor(qint64 keyCode, quint64 modifiers)
{
    const std::optional<KeyCodeTable::Entry> entry = KeyCodeTable::forKeyCode(keyCode);
    // An empty trigger is returned when the key has no table entry or its keysym has no name;
    // start() then passes an empty preferred trigger.
    if (!entry)
        return QString();
    char name[64] = {};
    if (xkb_keysym_get_name(entry->keysym, name, sizeof(name)) <= 0)
        return QString();
    // Modifiers always come in the fixed order CTRL, ALT, SHIFT, LOGO. For example, Control and
    // Option with a keysym named "space" give "CTRL+ALT+space".
    QStringList parts;
    if (modifiers & KeyCodeTable::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & KeyCodeTable::OptionModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & KeyCodeTable::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & KeyCodeTable::CommandModifier)
        parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}
