/*
 * Reads and stores the opt-in flag in the user defaults.
 */
#include "platform/InputDeviceAccess.h"

#include "platform/UserDefaults.h"

bool InputDeviceAccess::isEnabled()
{
    const QVariant value = UserDefaults::standard().value(settingsKey);
    // An absent key counts as off.
    return value.isValid() && value.toBool();
}

void InputDeviceAccess::setEnabled(bool enabled)
{
    UserDefaults::standard().setValue(settingsKey, enabled);
}
