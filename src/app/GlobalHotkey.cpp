/*
 * Turns the keyboard hook's events into start, stop and cancel requests for push-to-talk.
 * install() has the hook watch the configured combination and watches again on every
 * hotkeyConfigChanged; the resulting mode sends each event to handleTapEvent (grab) or
 * handleMonitorEvent (observe). m_isHotkeyPressed is the one state every path checks and flips, so
 * starts and stops alternate. Each request runs through a zero-delay timer, and a single-shot
 * timer stops a press that is never released after m_releaseLimit.
 */
#include "app/GlobalHotkey.h"
#include "platform/KeyCodeTable.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "platform/DesktopNotifications.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "ui/HotkeyText.h"

#include <QTimer>

namespace {

// How long a press that comes after its own lost release (the binding's command takes its time)
// is still taken as that press.
constexpr qint64 releaseLostEarlyLimitMs = 3000;

// While the hotkey recorder waits, a press of the hotkey's key with further modifiers held is the
// combination the user is recording, not a dictation. The hotkey itself still dictates.
bool isBeingRecorded(const KeyboardEvent& event, const HotkeyConfig& config, const HotkeyRecording& recording)
{
    // Only bits inside modifierMask are compared. For example, with Alt+Space configured and the
    // recorder waiting, a Ctrl+Alt+Space press differs and goes to the recorder, while a plain
    // Alt+Space press still dictates.
    return event.type == KeyboardEvent::Type::KeyDown && recording.isActive() &&
           (event.flags & HotkeyConfig::modifierMask) != (config.modifiers & HotkeyConfig::modifierMask);
}

} // namespace

GlobalHotkey::GlobalHotkey(std::shared_ptr<KeyboardHook> keyboardHook, Settings& settings,
                           HotkeyStatus& status, HotkeyRecording& recording, Actions actions,
                           std::shared_ptr<DesktopNotifications> notifications,
                           std::chrono::milliseconds releaseLimit)
    : m_keyboardHook(std::move(keyboardHook)), m_settings(settings), m_status(status), m_recording(recording),
      m_actions(std::move(actions)), m_notifications(std::move(notifications)), m_releaseLimit(releaseLimit)
{
    // Fires once per press; requestStart restarts it, while requestStop and letGo stop it.
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &GlobalHotkey::releaseAtLimit);
    // Empty actions become no-ops, so the queued lambdas can call them without checking.
    for (std::function<void()>* action : {&m_actions.start, &m_actions.stop, &m_actions.cancel})
        if (!*action)
            *action = [] {};
    // The handler captures this; the destructor clears it after uninstall, so the hook no longer
    // calls into the destroyed object.
    m_keyboardHook->setHandler([this](const KeyboardEvent& event) { handle(event); });
}

GlobalHotkey::~GlobalHotkey()
{
    uninstall();
    m_keyboardHook->setHandler({});
}

bool GlobalHotkey::install()
{
    // A second install watches nothing new and only reports the current mode.
    if (m_installed)
        return m_mode != KeyboardHook::Mode::Inactive;
    m_installed = true;
    m_mode = KeyboardHook::Mode::Inactive;
    // Cleared so the way of watching is logged again for this install.
    m_modeReported = false;
    // Watched before connecting, so the first mode decides the return value.
    watchConfiguredHotkey();
    m_settingsConnection =
        connect(&m_settings, &Settings::hotkeyConfigChanged, this, &GlobalHotkey::watchConfiguredHotkey);
    return m_mode != KeyboardHook::Mode::Inactive;
}

void GlobalHotkey::setCancelKeyActive(bool active)
{
    if (!m_installed || active == m_cancelKeyActive)
        return;
    m_cancelKeyActive = active;
    // When the hook names a reason Escape is unavailable, nothing is grabbed, but
    // m_cancelKeyActive still follows `active`.
    if (const QString unavailable = m_keyboardHook->cancelKeyUnavailable(); !unavailable.isEmpty()) {
        // Nobody holds Escape here; the desktop offers no way to take it. Said once.
        if (active && !m_cancelKeyReported)
            Log::info(
                LogCategory::hotkey(),
                QStringLiteral("ℹ️ Escape bricht hier keine Aufnahme ab: %1 - Abbrechen über das Menü")
                    .arg(unavailable));
        // Set on every call that gets here, so the info line appears at most once for this object,
        // across installs.
        m_cancelKeyReported = true;
        return;
    }
    // A refused grab is only logged; m_cancelKeyActive stays as requested, so any Escape the hook
    // still delivers cancels.
    if (!m_keyboardHook->grabCancelKey(active))
        Log::warning(
            LogCategory::hotkey(),
            QStringLiteral("⚠️ Escape gehört einem anderen Programm - Abbrechen nur über das Menü"));
}

void GlobalHotkey::uninstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    disconnect(m_settingsConnection);
    // Cleared without a grab call, so that after the next install setCancelKeyActive(true) is not
    // ignored as no change.
    m_cancelKeyActive = false;
    m_keyboardHook->stop();
    m_mode = KeyboardHook::Mode::Inactive;
}

void GlobalHotkey::press()
{
    if (m_isHotkeyPressed)
        return;
    // A press within 3000 ms of a ReleaseLost that came while nothing was pressed is swallowed.
    // For example, with a lost release at 0 ms, a press at 1200 ms starts nothing, and one at 3500
    // ms starts normally.
    if (m_releaseLostEarly.isValid() && m_releaseLostEarly.elapsed() < releaseLostEarlyLimitMs) {
        m_releaseLostEarly.invalidate();
        Log::info(LogCategory::hotkey(),
                  QStringLiteral("ℹ️ Weitere Taste vor dem Start der Aufnahme: sie beginnt nicht"));
        return;
    }
    // Any other press clears a stale marker, so at most one press is swallowed per lost release.
    m_releaseLostEarly.invalidate();
    m_isHotkeyPressed = true;
    requestStart();
}

void GlobalHotkey::release()
{
    if (!m_isHotkeyPressed)
        return;
    m_isHotkeyPressed = false;
    requestStop();
}

void GlobalHotkey::watchConfiguredHotkey()
{
    const HotkeyConfig config = m_settings.hotkeyConfig();
    const KeyboardHook::Mode previous = m_mode;
    // The result carries the mode, whether the grab was refused, and whether the desktop delivers
    // the shortcut.
    const KeyboardHook::WatchResult result = m_keyboardHook->watch(config.keyCode, config.modifiers);
    m_mode = result.mode;
    if (m_mode != KeyboardHook::Mode::Inactive) {
        // Read before setResult, so the notification goes out only when the combination becomes
        // taken, not on each new watch of one still taken; an Inactive result leaves the status
        // untouched.
        const bool wasTaken = m_status.isTaken(config);
        m_status.setResult(config, result.grabRefused);
        if (result.grabRefused && !wasTaken)
            reportTaken(config);
    }
    // A release that the old combination would have delivered never comes for the new one.
    if (m_isHotkeyPressed && previous != KeyboardHook::Mode::Inactive) {
        m_isHotkeyPressed = false;
        requestStop();
    }
    // The desktop's own shortcuts (not its portal, which binds the stored hotkey) replace the hotkey.
    const bool desktopShortcut = result.deliveredByDesktop && m_mode == KeyboardHook::Mode::Inactive;
    // Empty unless the desktop's own shortcut replaces the hotkey; desktopRoute() hands it to the
    // start-up line.
    m_desktopRoute = desktopShortcut ? result.problem : QString();
    m_desktopRouteToggles = desktopShortcut && result.toggles;
    // Said once at install and again only when the way of watching changes.
    if (m_modeReported && m_mode == previous)
        return;
    m_modeReported = true;

    // A desktop delivery logs only this line, whatever the mode.
    if (result.deliveredByDesktop) {
        Log::info(LogCategory::hotkey(), QStringLiteral("ℹ️ Hotkey über ") + result.problem);
        return;
    }
    if (m_mode == KeyboardHook::Mode::Grabbing) {
        Log::info(LogCategory::hotkey(), LogLine::hotkeyGrabbed(result.mechanism));
        return;
    }
    // Reached in Observing or Inactive mode. The reason is "taken" when refused, the hook's
    // problem when observing, and otherwise empty, since the error line below carries it.
    Log::warning(LogCategory::hotkey(),
                 LogLine::hotkeyNotGrabbed(result.mechanism,
                                           result.grabRefused ? QStringLiteral("Tastenkombination belegt")
                                           : m_mode == KeyboardHook::Mode::Observing ? result.problem
                                                                                     : QString()));
    if (result.grabRefused)
        Log::info(LogCategory::hotkey(),
                  QStringLiteral("ℹ️ Ein anderes Programm belegt ") + config.displayString());
    if (m_mode == KeyboardHook::Mode::Observing)
        Log::warning(LogCategory::hotkey(), LogLine::hotkeyMonitorOnly);
    else
        Log::error(LogCategory::hotkey(), QStringLiteral("❌ Kein globaler Hotkey: ") + result.problem);
}

void GlobalHotkey::reportTaken(const HotkeyConfig& config)
{
    //: %1 is the key combination, e.g. "Alt+Space".
    const QString combination = HotkeyText::forDisplay(config);
    m_notifications->notify(QStringLiteral("hotkeyTaken"),
                            qtTrId("notification.hotkeyTaken.title").arg(combination),
                            qtTrId("notification.hotkeyTaken.body"));
}

void GlobalHotkey::handle(const KeyboardEvent& event)
{
    // The hook reports a release it could not deliver.
    if (event.type == KeyboardEvent::Type::ReleaseLost) {
        if (!m_isHotkeyPressed) {
            // The binding's `quillo --press` is still on its way: it starts nothing when it comes.
            m_releaseLostEarly.start();
            return;
        }
        Log::info(
            LogCategory::hotkey(),
            QStringLiteral("ℹ️ Weitere Taste während des Tastenkürzels: der Compositor meldet das "
                           "Loslassen nicht, die Aufnahme endet hier"));
        release();
        return;
    }
    // Checked before the mode dispatch, so while active, Escape never reaches either path; key-ups
    // and repeats are swallowed.
    if (m_cancelKeyActive && event.keyCode == KeyCodeTable::EscapeKeyCode) {
        if (event.type == KeyboardEvent::Type::KeyDown && !event.isRepeat) {
            // The press is over with the recording: a release that follows (or that the desktop
            // drops) stops nothing, and the next press is a new dictation.
            m_isHotkeyPressed = false;
            m_releaseTimer.stop();
            // Queued like start and stop, never run inside the key event.
            QTimer::singleShot(0, this, [this] { m_actions.cancel(); });
        }
        return;
    }
    // In Inactive mode events are dropped.
    if (m_mode == KeyboardHook::Mode::Grabbing)
        handleTapEvent(event);
    else if (m_mode == KeyboardHook::Mode::Observing)
        handleMonitorEvent(event);
}

bool GlobalHotkey::handleTapEvent(const KeyboardEvent& event)
{
    const HotkeyConfig config = m_settings.hotkeyConfig();
    // Extra modifiers do not break the match: flags only need to contain every configured
    // modifier.
    const bool modifiersHeld = (event.flags & config.modifiers) == config.modifiers;
    const bool matches = event.keyCode == config.keyCode && modifiersHeld;

    if (matches && event.type == KeyboardEvent::Type::KeyUp) {
        // A key-up with no press acted on nothing.
        if (!m_isHotkeyPressed)
            return false;
        m_isHotkeyPressed = false;
        requestStop();
        return true;
    }
    if (matches && event.type == KeyboardEvent::Type::KeyDown) {
        // Also covers a key still held after releaseAtLimit cleared the press: its repeats cannot
        // start a new one.
        if (m_isHotkeyPressed || event.isRepeat)
            return true; // auto-repeat of the held key, also one held past the limit
        if (isBeingRecorded(event, config, m_recording)) {
            // The grab took it from every window: hand it to the recorder.
            m_recording.deliverKeyPress(event.keyCode, event.flags);
            return true;
        }
        m_isHotkeyPressed = true;
        requestStart();
        return true;
    }
    // Needed because once a configured modifier is let go, the key's own key-up no longer matches.
    // For example, with Alt+Space, releasing Alt first makes the Space key-up fail the check
    // above, so the stop happens here.
    if (event.type == KeyboardEvent::Type::ModifiersChanged && !modifiersHeld && m_isHotkeyPressed) {
        m_isHotkeyPressed = false;
        requestStop();
        return true;
    }
    return false;
}

bool GlobalHotkey::handleMonitorEvent(const KeyboardEvent& event)
{
    const HotkeyConfig config = m_settings.hotkeyConfig();
    const bool modifiersHeld = (event.flags & config.modifiers) == config.modifiers;
    // Key codes are compared as their low 16 bits, and a negative event code never counts as the
    // same key.
    const bool sameKey = quint16(event.keyCode) == quint16(config.keyCode) && event.keyCode >= 0;

    // Observed keys reach the recorder's window by themselves.
    if (event.type == KeyboardEvent::Type::KeyDown && sameKey && modifiersHeld && !m_isHotkeyPressed &&
        !event.isRepeat && !isBeingRecorded(event, config, m_recording)) {
        m_isHotkeyPressed = true;
        requestStart();
        return true;
    }
    // The key-up needs only the same key, not the modifiers.
    if (event.type == KeyboardEvent::Type::KeyUp && sameKey && m_isHotkeyPressed) {
        m_isHotkeyPressed = false;
        requestStop();
        return true;
    }
    if (event.type == KeyboardEvent::Type::ModifiersChanged && !modifiersHeld && m_isHotkeyPressed) {
        m_isHotkeyPressed = false;
        requestStop();
        return true;
    }
    return false;
}

void GlobalHotkey::requestStart()
{
    // Restarted from zero on each start, so the limit counts from the latest press.
    m_releaseTimer.start(m_releaseLimit);
    QTimer::singleShot(0, this, [this] { m_actions.start(); });
}

void GlobalHotkey::requestStop()
{
    m_releaseTimer.stop();
    // Queued to the next turn of the event loop, after the key event.
    QTimer::singleShot(0, this, [this] { m_actions.stop(); });
}

// No stop is requested here, since the recording has already ended.
void GlobalHotkey::letGo()
{
    m_isHotkeyPressed = false;
    m_releaseTimer.stop();
}

void GlobalHotkey::releaseAtLimit()
{
    if (!m_isHotkeyPressed)
        return;
    // The limit is shown in seconds, e.g. the default 300000 ms logs as 300.
    Log::info(LogCategory::hotkey(),
              QStringLiteral("⏱️ Keine Freigabe des Tastenkürzels nach %1 s: Aufnahme wird beendet")
                  .arg(double(m_releaseLimit.count()) / 1000.0));
    m_isHotkeyPressed = false;
    requestStop();
}
