#include "app/LaunchSequence.h"

#include "app/PushToTalkHotkey.h"
#include "app/WindowPresence.h"
#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "settings/AdvancedSettings.h"
#include "settings/HotkeyConfig.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

LaunchSequence::LaunchSequence(WindowPresence& presence, PushToTalkHotkey& pushToTalkHotkey,
                               const AdvancedSettings& settings, QObject* parent)
    : QObject(parent), m_windowPresence(presence), m_pushToTalkHotkey(pushToTalkHotkey), m_settings(settings)
{
}

bool LaunchSequence::onboardingCompleted()
{
    return SettingsStore::value(SettingsKeys::onboardingCompleted);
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

    Log::info(LogCategory::app(), LogLine::startedHolding(m_settings.hotkeyConfig().displayString()));
}

void LaunchSequence::shutdown()
{
    // Only the hotkey is released: a running recording and its file are left as they are.
    if (!m_hotkeyInstalled)
        return;
    m_hotkeyInstalled = false;
    m_pushToTalkHotkey.uninstall();
}
