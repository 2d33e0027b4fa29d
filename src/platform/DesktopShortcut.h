#pragma once

#include <QObject>
#include <QString>

#include <functional>

// How push-to-talk reaches Quillo. On X11 Quillo watches the stored hotkey itself; in a Wayland
// session the desktop owns the key: either its GlobalShortcuts portal binds a trigger for us, or
// the user binds `quillo --press`/`--release` in the compositor's configuration. Written by the
// platform when it is chosen and whenever the portal reports a binding, read by the settings and
// the onboarding, which show the bound trigger or the lines to copy instead of the hotkey
// recorder. Main thread.
class DesktopShortcut : public QObject
{
    Q_OBJECT

public:
    enum class Route
    {
        OwnHotkey,  // Quillo grabs or observes the stored hotkey (X11)
        Portal,     // the GlobalShortcuts portal
        Compositor, // bindings in the compositor's configuration that run `quillo --press`
    };

    explicit DesktopShortcut(QObject* parent = nullptr);

    Route route() const { return m_route; }
    // The portal has bound the shortcut.
    bool isBound() const { return m_bound; }
    // The portal gave up: nothing is bound and nothing will be without the user's help.
    bool hasFailed() const { return m_failed; }
    // The desktop's description of the bound trigger; may be empty although bound.
    const QString& trigger() const { return m_trigger; }
    // Whether the desktop can show its own dialog for changing the trigger.
    bool canConfigure() const { return bool(m_configure); }
    // Opens that dialog; nothing when there is none.
    void configure() const;

    void setRoute(Route route);
    void setBound(const QString& trigger);
    void setFailed();
    // Empty: the desktop has no such dialog.
    void setConfigure(std::function<void()> configure);

signals:
    void changed();

private:
    Route m_route = Route::OwnHotkey;
    bool m_bound = false;
    bool m_failed = false;
    QString m_trigger;
    std::function<void()> m_configure;
};
