#include "app/AppDelegate.h"

#include "app/ActivationPolicy.h"
#include "app/HotkeyTap.h"
#include "dictation/RecordingService.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "settings/AdvancedSettings.h"
#include "settings/HotkeyConfig.h"

AppDelegate::AppDelegate(ActivationPolicy& activationPolicy, HotkeyTap& hotkeyTap, QObject* parent)
    : QObject(parent), m_activationPolicy(activationPolicy), m_hotkeyTap(hotkeyTap)
{
}

bool AppDelegate::onboardingCompleted()
{
    const QVariant value = UserDefaults::standard().value(onboardingCompletedKey);
    // The settings file stores booleans as text; anything that is not clearly true keeps the
    // first-run behaviour, so a damaged value shows onboarding rather than nothing.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    default:
        return false;
    }
}

QString AppDelegate::startupLine(const HotkeyConfig& hotkey)
{
    return QStringLiteral("Quillo gestartet - ") + hotkey.displayString() +
           QStringLiteral(" zum Diktieren halten");
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (onboardingCompleted()) {
        m_activationPolicy.setActivationPolicy(ActivationPolicy::Policy::Accessory);
    } else {
        m_activationPolicy.setActivationPolicy(ActivationPolicy::Policy::Regular);
        m_activationPolicy.activateIgnoringOtherApps();
    }

    m_recordingService = RecordingService::shared();

    // Live also during onboarding. A hotkey that cannot be installed has said why; the
    // application stays usable from the tray.
    m_hotkeyInstalled = m_hotkeyTap.install();

    Log::write(startupLine(AdvancedSettings::shared().hotkeyConfig()));
}

void AppDelegate::applicationWillTerminate()
{
    // Only the hotkey is released: a running recording and its file are left as they are.
    if (!m_hotkeyInstalled)
        return;
    m_hotkeyInstalled = false;
    m_hotkeyTap.uninstall();
}
