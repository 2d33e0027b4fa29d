#include "app/AppDelegate.h"

#include "app/ActivationPolicy.h"
#include "app/HotkeyTap.h"
#include "platform/Log.h"
#include "platform/LogCategories.h"
#include "platform/LogLines.h"
#include "settings/AdvancedSettings.h"
#include "settings/HotkeyConfig.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

AppDelegate::AppDelegate(ActivationPolicy& activationPolicy, HotkeyTap& hotkeyTap,
                         const AdvancedSettings& settings, QObject* parent)
    : QObject(parent), m_activationPolicy(activationPolicy), m_hotkeyTap(hotkeyTap), m_settings(settings)
{
}

bool AppDelegate::onboardingCompleted()
{
    return SettingsStore::value(SettingsKeys::onboardingCompleted);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (onboardingCompleted()) {
        m_activationPolicy.setActivationPolicy(ActivationPolicy::Policy::Accessory);
    } else {
        m_activationPolicy.setActivationPolicy(ActivationPolicy::Policy::Regular);
        m_activationPolicy.activateIgnoringOtherApps();
    }

    // Live also during onboarding. A hotkey that cannot be installed has said why; the
    // application stays usable from the tray.
    m_hotkeyInstalled = m_hotkeyTap.install();

    // Where the desktop's own shortcut runs Quillo, the stored hotkey is not what starts it.
    const QString route = m_hotkeyTap.desktopRoute();
    Log::info(LogCategory::app(), route.isEmpty()
                                      ? LogLine::startedHolding(m_settings.hotkeyConfig().displayString())
                                      : LogLine::startedThrough(route, m_hotkeyTap.desktopRouteToggles()));
}

void AppDelegate::applicationWillTerminate()
{
    // Only the hotkey is released: a running recording and its file are left as they are.
    if (!m_hotkeyInstalled)
        return;
    m_hotkeyInstalled = false;
    m_hotkeyTap.uninstall();
}
