#include "platform/linux/SwayBindingsHook.h"

#include "platform/DesktopShortcut.h"
#include "platform/Log.h"
#include "platform/LogCategories.h"
#include "platform/linux/SwayIpc.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// The no-op commands of Quillo's own bindings; their binding events say which one ran.
const QString otherKeyCommand = QStringLiteral("nop quillo-other-key");
const QString cancelCommand = QStringLiteral("nop quillo-cancel");

constexpr int escapeKeyCode = 53;
// xkb key codes: Escape, then every key a keyboard can have.
constexpr int xkbEscape = 9;
constexpr int xkbFirst = 9;
constexpr int xkbLast = 255;

QString modifierPrefix(const QStringList& modifiers)
{
    QString prefix;
    for (const QString& modifier : modifiers)
        prefix += modifier + QLatin1Char('+');
    return prefix;
}

} // namespace

SwayBindingsHook::SwayBindingsHook(std::unique_ptr<SwayIpc> ipc, std::shared_ptr<DesktopShortcut> shortcut)
    : m_ipc(std::move(ipc)), m_shortcut(std::move(shortcut))
{
    connect(m_ipc.get(), &SwayIpc::bindingRan, this, &SwayBindingsHook::bindingRan);
    connect(m_ipc.get(), &SwayIpc::disconnected, this, [this] {
        m_cancelKeyBound = false;
        m_otherKeysBound = false;
    });
    m_ipc->subscribe({QStringLiteral("binding")});
}

SwayBindingsHook::~SwayBindingsHook()
{
    stop();
}

KeyboardHook::WatchResult SwayBindingsHook::watch(qint64, quint64)
{
    WatchResult result;
    result.problem = QStringLiteral("Compositor-Tastenkürzel (quillo --press/--release)");
    result.deliveredByDesktop = true;
    return result;
}

void SwayBindingsHook::stop()
{
    disarmOtherKeys();
    grabCancelKey(false);
}

bool SwayBindingsHook::grabCancelKey(bool grabbed)
{
    if (grabbed == m_cancelKeyBound)
        return true;
    if (!grabbed) {
        m_cancelKeyBound = false;
        m_ipc->runCommands({QStringLiteral("unbindsym --no-repeat Escape")}, true);
        // A recording that ended any other way needs the other keys no longer.
        disarmOtherKeys();
        return true;
    }
    if (!m_ipc->isConnected())
        return false;
    m_cancelKeyBound = true;
    m_ipc->runCommands({QStringLiteral("bindsym --no-repeat Escape ") + cancelCommand});
    return true;
}

QStringList SwayBindingsHook::otherKeyCommands(const QStringList& modifiers, bool unbind)
{
    const QString prefix = modifierPrefix(modifiers);
    QStringList commands;
    commands.reserve(xkbLast - xkbFirst + 1);
    for (int code = xkbFirst; code <= xkbLast; ++code) {
        QString command = (unbind ? QStringLiteral("unbindcode --no-repeat ") : QStringLiteral("bindcode --no-repeat ")) +
                          prefix + QString::number(code);
        // Escape with the hotkey's modifiers held cancels, as Escape alone does.
        if (!unbind)
            command += QLatin1Char(' ') + (code == xkbEscape ? cancelCommand : otherKeyCommand);
        commands << command;
    }
    return commands;
}

SwayBindingsHook::Request SwayBindingsHook::requestOf(const QString& command)
{
    // `exec quillo --press`, also with a path or env in front, or the D-Bus method by gdbus/busctl.
    static const QRegularExpression press(
        QStringLiteral(R"((\bquillo\b.*\s--press\b)|(\borg\.quillo\.Quillo\b.*\bPress\b))"));
    static const QRegularExpression release(
        QStringLiteral(R"((\bquillo\b.*\s--release\b)|(\borg\.quillo\.Quillo\b.*\bRelease\b))"));
    if (press.match(command).hasMatch())
        return Request::press;
    if (release.match(command).hasMatch())
        return Request::release;
    return Request::none;
}

void SwayBindingsHook::bindingRan(const QJsonObject& binding)
{
    const QString command = binding.value(QStringLiteral("command")).toString().trimmed();
    if (command == cancelCommand) {
        disarmOtherKeys();
        deliver({KeyboardEvent::Type::KeyDown, escapeKeyCode, 0, false});
        deliver({KeyboardEvent::Type::KeyUp, escapeKeyCode, 0, false});
        return;
    }
    if (command == otherKeyCommand) {
        disarmOtherKeys();
        deliver({KeyboardEvent::Type::ReleaseLost, -1, 0, false});
        return;
    }
    switch (requestOf(command)) {
    case Request::press: {
        QStringList modifiers;
        for (const QJsonValue& name : binding.value(QStringLiteral("event_state_mask")).toArray())
            modifiers << name.toString();
        armOtherKeys(modifiers);
        if (m_shortcut) {
            const QString symbol = binding.value(QStringLiteral("symbol")).toString();
            m_shortcut->setBound(symbol.isEmpty() ? QString() : modifierPrefix(modifiers) + symbol);
        }
        break;
    }
    case Request::release:
        disarmOtherKeys();
        break;
    case Request::none:
        break;
    }
}

void SwayBindingsHook::armOtherKeys(const QStringList& modifiers)
{
    if (m_otherKeysBound && modifiers == m_otherKeyModifiers)
        return;
    disarmOtherKeys();
    m_otherKeysBound = true;
    m_otherKeyModifiers = modifiers;
    m_ipc->runCommands(otherKeyCommands(modifiers, false));
}

void SwayBindingsHook::disarmOtherKeys()
{
    if (!m_otherKeysBound)
        return;
    m_otherKeysBound = false;
    m_ipc->runCommands(otherKeyCommands(m_otherKeyModifiers, true), true);
}

void SwayBindingsHook::deliver(KeyboardEvent event)
{
    if (m_handler)
        m_handler(event);
}
