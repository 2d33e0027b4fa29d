#pragma once

#include "platform/KeyboardHook.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

class DesktopShortcut;
class SwayIpc;

// Push-to-talk through the user's Sway bindings (`quillo --press`/`--release`), watched over
// Sway's IPC for what the bindings alone cannot do:
//  - Sway runs a `--release` binding only when no other key came while the bound key was held.
//    When the press binding runs, every other key (with the binding's modifiers) is bound to a
//    no-op of Quillo's until the release binding runs; the first such key reports ReleaseLost and
//    the recording ends there instead of at the five-minute limit. The key is not typed into the
//    window the dictation goes to.
//  - Escape cancels: while a recording runs, and with the binding's modifiers while its key is
//    held, Escape is bound to a no-op whose binding event reaches the handler as Escape (key
//    code 53).
//  - The press binding's key is reported to the DesktopShortcut as bound.
// Only press bindings are added (Sway keeps a pointer to a held release binding, so those are
// never removed while a key may be down); each is removed when its part ends. Main thread.
class SwayBindingsHook final : public QObject, public KeyboardHook
{
    Q_OBJECT

public:
    // `shortcut` may be null.
    SwayBindingsHook(std::unique_ptr<SwayIpc> ipc, std::shared_ptr<DesktopShortcut> shortcut);
    ~SwayBindingsHook() override;

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;
    bool grabCancelKey(bool grabbed) override;

    // The commands that bind (or, with `unbind`, unbind) every key but the hotkey's with
    // `modifiers` (Sway's names, e.g. "Mod1") while the hotkey is held.
    static QStringList otherKeyCommands(const QStringList& modifiers, bool unbind);

    // What a binding's command asks of Quillo.
    enum class Request
    {
        NoRequest,
        Press,
        Release,
    };
    static Request requestOf(const QString& command);

private:
    void bindingRan(const QJsonObject& binding);
    void armOtherKeys(const QStringList& modifiers);
    void disarmOtherKeys();
    void syncCancelBindings();
    void restartGuard();
    void stopGuard();
    void deliver(KeyboardEvent event);

    std::unique_ptr<SwayIpc> m_ipc;
    std::shared_ptr<DesktopShortcut> m_shortcut;
    Handler m_handler;
    bool m_cancelWanted = false;    // a recording runs
    QSet<QString> m_cancelBindings; // the modifier prefixes Escape is bound with
    bool m_otherKeysBound = false;  // the hotkey's key is held
    QStringList m_otherKeyModifiers;
    qint64 m_guardPid = 0; // the watcher that unbinds them all should Quillo end meanwhile
    bool m_guardCoversKeys = false;
};
