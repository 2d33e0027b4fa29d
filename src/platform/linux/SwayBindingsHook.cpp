#include "platform/linux/SwayBindingsHook.h"
#include "platform/KeyCodeTable.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/DesktopShortcut.h"
#include "platform/linux/CompositorBindingsHook.h"
#include "platform/linux/SwayIpc.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <QSet>
#include <csignal>
#include <sys/types.h>

namespace {

// The no-op commands of Quillo's own bindings; their binding events say which one ran.
const QString otherKeyCommand = QStringLiteral("nop quillo-other-key");
const QString cancelCommand = QStringLiteral("nop quillo-cancel");

// xkb key codes: every key a keyboard can have.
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
        stopGuard();
        m_cancelWanted = false;
        m_cancelBindings.clear();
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
    return CompositorBindingsHook::deliveredByBindings(false);
}

void SwayBindingsHook::stop()
{
    disarmOtherKeys();
    grabCancelKey(false);
}

bool SwayBindingsHook::grabCancelKey(bool grabbed)
{
    if (grabbed && !m_ipc->isConnected())
        return false;
    m_cancelWanted = grabbed;
    // A recording that ended any other way needs the other keys no longer.
    if (!grabbed)
        disarmOtherKeys();
    syncCancelBindings();
    return true;
}

void SwayBindingsHook::syncCancelBindings()
{
    // Escape alone while a recording runs; with the hotkey's modifiers while its key is held.
    QSet<QString> wanted;
    if (m_cancelWanted)
        wanted.insert(QString());
    if (m_otherKeysBound)
        wanted.insert(modifierPrefix(m_otherKeyModifiers));
    QStringList bind;
    QStringList unbind;
    for (const QString& prefix : wanted)
        if (!m_cancelBindings.contains(prefix))
            bind << QStringLiteral("bindsym --no-repeat %1Escape %2").arg(prefix, cancelCommand);
    for (const QString& prefix : std::as_const(m_cancelBindings))
        if (!wanted.contains(prefix))
            unbind << QStringLiteral("unbindsym --no-repeat %1Escape").arg(prefix);
    m_cancelBindings = wanted;
    m_ipc->runCommands(unbind, true);
    m_ipc->runCommands(bind);
    if (!bind.isEmpty() || !unbind.isEmpty() || m_otherKeysBound != (m_guardPid > 0 && m_guardCoversKeys))
        restartGuard();
}

QStringList SwayBindingsHook::otherKeyCommands(const QStringList& modifiers, bool unbind)
{
    // By key code, whatever the layout. As --locked bindings they give way to any ordinary binding
    // of the same key (Sway prefers the one whose lock flag matches the unlocked screen): the
    // user's own, and Escape's, which cancels.
    const QString prefix = modifierPrefix(modifiers);
    QStringList commands;
    commands.reserve(xkbLast - xkbFirst + 1);
    for (int code = xkbFirst; code <= xkbLast; ++code) {
        const QString combination = prefix + QString::number(code);
        commands << (unbind ? QStringLiteral("unbindcode --locked %1").arg(combination)
                            : QStringLiteral("bindcode --locked --no-repeat %1 %2")
                                  .arg(combination, otherKeyCommand));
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
        return Request::Press;
    if (release.match(command).hasMatch())
        return Request::Release;
    return Request::NoRequest;
}

void SwayBindingsHook::bindingRan(const QJsonObject& binding)
{
    const QString command = binding.value(QStringLiteral("command")).toString().trimmed();
    if (command == cancelCommand) {
        disarmOtherKeys();
        deliver({KeyboardEvent::Type::KeyDown, KeyCodeTable::EscapeKeyCode, 0, false});
        deliver({KeyboardEvent::Type::KeyUp, KeyCodeTable::EscapeKeyCode, 0, false});
        return;
    }
    if (command == otherKeyCommand) {
        disarmOtherKeys();
        deliver({KeyboardEvent::Type::ReleaseLost, -1, 0, false});
        return;
    }
    switch (requestOf(command)) {
    case Request::Press: {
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
    case Request::Release:
        disarmOtherKeys();
        break;
    case Request::NoRequest:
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
    syncCancelBindings();
}

void SwayBindingsHook::disarmOtherKeys()
{
    if (!m_otherKeysBound)
        return;
    m_otherKeysBound = false;
    m_ipc->runCommands(otherKeyCommands(m_otherKeyModifiers, true), true);
    syncCancelBindings();
}

void SwayBindingsHook::restartGuard()
{
    stopGuard();
    // Bound keys type nothing: should Quillo end while any are bound (killed, crashed), a small
    // watcher of its own takes them back from Sway.
    QStringList undo;
    if (m_otherKeysBound)
        undo = otherKeyCommands(m_otherKeyModifiers, true);
    for (const QString& prefix : std::as_const(m_cancelBindings))
        undo << QStringLiteral("unbindsym --no-repeat %1Escape").arg(prefix);
    if (undo.isEmpty() || !m_ipc->isConnected())
        return;
    const QString script = QStringLiteral(
        // Gone, or a zombie its parent has not reaped yet.
        "while kill -0 \"$1\" 2>/dev/null && ! grep -q '^[^)]*) Z' /proc/\"$1\"/stat 2>/dev/null; do "
        "sleep 0.5; done; exec swaymsg -q -s \"$2\" -- \"$3\"");
    qint64 pid = 0;
    if (QProcess::startDetached(QStringLiteral("sh"),
                                {QStringLiteral("-c"), script, QStringLiteral("quillo-sway-guard"),
                                 QString::number(QCoreApplication::applicationPid()), m_ipc->path(),
                                 undo.join(QStringLiteral("; "))},
                                QString(), &pid)) {
        m_guardPid = pid;
        m_guardCoversKeys = m_otherKeysBound;
    }
}

void SwayBindingsHook::stopGuard()
{
    if (m_guardPid > 0)
        ::kill(pid_t(m_guardPid), SIGTERM);
    m_guardPid = 0;
}

void SwayBindingsHook::deliver(KeyboardEvent event)
{
    if (m_handler)
        m_handler(event);
}
