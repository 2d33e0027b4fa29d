#include "app/LaunchSequence.h"

#include "app/WindowPresence.h"
#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/PushToTalkHotkey.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"

LaunchSequence::LaunchSequence(WindowPresence& presence, PushToTalkHotkey& pushToTalkHotkey,
                               const Settings& settings, QObject* parent)
    : QObject(parent), m_windowPresence(presence), m_pushToTalkHotkey(pushToTalkHotkey), m_settings(settings)
{
}

bool LaunchSequence::onboardingCompleted() const
{
    return m_settings.onboardingCompleted.value();
}

void LaunchSequence::start()
{
    if (onboardingCompleted()) {
        m_windowPresence.setPresence(WindowPresence::Presence::TrayOnly);
    } else {
        m_windowPresence.setPresence(WindowPresence::Presence::Taskbar);
        m_windowPresence.raiseWindows();
    }

    // Live also during onboarding. A hotkey that cannot be installed has said why; the
    // application stays usable from the tray.
    m_hotkeyInstalled = m_pushToTalkHotkey.install();

    // Where the desktop's own shortcut runs Quillo, the stored hotkey is not what starts it.
    const QString route = m_pushToTalkHotkey.desktopRoute();
    Log::info(LogCategory::app(),
              route.isEmpty() ? LogLine::startedHolding(m_settings.hotkeyConfig().displayString())
                              : LogLine::startedThrough(route, m_pushToTalkHotkey.desktopRouteToggles()));
}

void LaunchSequence::shutdown()
{
    // Only the hotkey is released: a running recording and its file are left as they are.
    if (!m_hotkeyInstalled)
        return;
    m_hotkeyInstalled = false;
    m_pushToTalkHotkey.uninstall();
}
