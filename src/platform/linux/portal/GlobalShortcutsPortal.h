#pragma once

#include "platform/linux/portal/PortalShortcut.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

// Push-to-talk through the desktop's GlobalShortcuts portal (KDE Plasma, GNOME 48 and later,
// Hyprland). The owner registers with the portal's Registry first (see PortalRegistry); start() opens
// a session that names the shortcut already (older KDE binds only from there, and the same
// session token every run keeps the user's trigger), lists what the desktop has bound and asks
// it to bind the shortcut only when it is missing (KDE shows a dialog on every bind). The
// desktop's Activated and Deactivated signals become pressed() and released().
//
// KDE lists the shortcut also when it could not give it a key (another component, KRunner on a
// stock Plasma, holds the preferred one): where KDE's kglobalaccel runs, the shortcut counts as
// bound only once kglobalaccel names an active key for it, and that key is the trigger.
// Main thread; every call is asynchronous.
class GlobalShortcutsPortal final : public QObject
{
    Q_OBJECT

public:
    static const QString shortcutId;

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The GlobalShortcuts version the portal offers; 0 when it has no such interface or no portal
    // answers. Blocks for one D-Bus round trip (at most `timeoutMs`).
    static uint probeVersion(QDBusConnection bus, int timeoutMs = 3000);

    // Starts the session. `preferredTrigger` follows the shortcuts specification
    // ("CTRL+ALT+space"); `description` is what the desktop shows next to it.
    void start(const QString& description, const QString& preferredTrigger);

    // Opens the desktop's own dialog for changing the trigger (GlobalShortcuts version 2 and later);
    // nothing before the session is open. A changed trigger arrives as bound() again.
    void configureShortcuts();

    bool isBound() const { return m_bound; }
    // The desktop's own description of the bound trigger (may be empty).
    const QString& triggerDescription() const { return m_triggerDescription; }

signals:
    // The shortcut is bound; `trigger` is the desktop's description of it.
    void bound(const QString& trigger);
    // No shortcut: the portal refused, the user cancelled or the desktop bound only others.
    void failed(const QString& reason);
    void pressed();
    void released();

private slots:
    void handleActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                         const QVariantMap& options);
    void handleDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                           const QVariantMap& options);
    void handleShortcutsChanged(const QDBusMessage& message);

private:
    void createSession();
    void listShortcuts();
    void bindShortcuts();
    bool takeBound(const PortalShortcutList& shortcuts);
    void readActiveKeys();
    void reportBound(const QString& trigger);
    void fail(const QString& reason);

    QDBusConnection m_bus;
    PortalShortcutList m_shortcuts;
    QString m_session;
    bool m_bound = false;
    QString m_triggerDescription;
    quint64 m_check = 0; // the newest reading of kglobalaccel
};
