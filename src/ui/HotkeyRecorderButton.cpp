/*
 * Implements the recorder button's recording mode. beginRecording sets the flag, registers
 * callbacks with the recording object, installs an application-wide event filter and takes focus.
 * From then on every press goes into handleKey: presses from the filter or from keyPressEvent go
 * through takeKeyEvent, and presses from the global grab arrive queued. handleKey cancels on
 * Escape, refuses a press without a modifier, or stores the combination and emits configRecorded.
 * endRecording undoes each step of beginRecording. Key events become stored key codes through the
 * key code table, with fallbacks for shifted US symbols and native keysyms.
 */
#include "ui/HotkeyRecorderButton.h"

#include "dictation/HotkeyRecording.h"
#include "platform/KeyCodeTable.h"
#include "settings/Settings.h"
#include "ui/HotkeyText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace {

// What a US layout types on the same key without Shift, for the shifted symbols Qt reports.
int unshiftedUsKey(int qtKey)
{
    // Shift+1 on a US layout arrives as Key_Exclam, and mapping it back to Key_1 lets the table
    // find the physical key. Backtab is how Qt reports Shift+Tab. Zero means no mapping, and the
    // caller tests it as false.
    switch (qtKey) {
    case Qt::Key_Exclam:
        return Qt::Key_1;
    case Qt::Key_At:
        return Qt::Key_2;
    case Qt::Key_NumberSign:
        return Qt::Key_3;
    case Qt::Key_Dollar:
        return Qt::Key_4;
    case Qt::Key_Percent:
        return Qt::Key_5;
    case Qt::Key_AsciiCircum:
        return Qt::Key_6;
    case Qt::Key_Ampersand:
        return Qt::Key_7;
    case Qt::Key_Asterisk:
        return Qt::Key_8;
    case Qt::Key_ParenLeft:
        return Qt::Key_9;
    case Qt::Key_ParenRight:
        return Qt::Key_0;
    case Qt::Key_Underscore:
        return Qt::Key_Minus;
    case Qt::Key_Plus:
        return Qt::Key_Equal;
    case Qt::Key_BraceLeft:
        return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight:
        return Qt::Key_BracketRight;
    case Qt::Key_Bar:
        return Qt::Key_Backslash;
    case Qt::Key_Colon:
        return Qt::Key_Semicolon;
    case Qt::Key_QuoteDbl:
        return Qt::Key_Apostrophe;
    case Qt::Key_Less:
        return Qt::Key_Comma;
    case Qt::Key_Greater:
        return Qt::Key_Period;
    case Qt::Key_Question:
        return Qt::Key_Slash;
    case Qt::Key_AsciiTilde:
        return Qt::Key_QuoteLeft;
    case Qt::Key_Backtab:
        return Qt::Key_Tab;
    default:
        return 0;
    }
}

// Keys that only modify or lock: pressing one alone waits for the real key.
bool isModifierOrLockKey(int qtKey)
{
    // Because takeKeyEvent swallows these without beeping, holding Ctrl before pressing the letter
    // is not refused.
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

HotkeyRecorderButton::HotkeyRecorderButton(Settings* settings, HotkeyRecording* recording, QWidget* parent)
    : QPushButton(parent), m_settings(settings), m_recording(recording), m_beep([] { QApplication::beep(); })
{
    setObjectName(QStringLiteral("hotkeyRecorder"));
    setMinimumWidth(120);
    // Strong focus lets the button receive key presses through keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    if (m_settings) {
        m_config = m_settings->hotkeyConfig();
        // Keeps the title in step when the stored combination changes elsewhere. A recorded
        // combination is written back through setHotkeyConfig, with a guard because m_settings is
        // a QPointer that can become null.
        connect(m_settings, &Settings::hotkeyConfigChanged, this,
                [this] { setConfig(m_settings->hotkeyConfig()); });
        connect(this, &HotkeyRecorderButton::configRecorded, this, [this](const HotkeyConfig& config) {
            if (m_settings)
                m_settings->setHotkeyConfig(config);
        });
    }
    connect(this, &QPushButton::clicked, this, &HotkeyRecorderButton::toggleRecording);
    updateTitle();
}

HotkeyRecorderButton::~HotkeyRecorderButton()
{
    // The application-wide key monitor belongs to the recording mode and must not outlive us.
    if (m_monitorInstalled)
        qApp->removeEventFilter(this);
    releaseGrabbedKeys();
}

void HotkeyRecorderButton::setConfig(const HotkeyConfig& config)
{
    m_config = config;
    updateTitle();
}

void HotkeyRecorderButton::updateTitle()
{
    setText(m_isRecording ? qtTrId("hotkey.recording") : HotkeyText::forDisplay(m_config));
    setAccessibleName(qtTrId("settings.hotkey"));
    setAccessibleDescription(m_isRecording ? qtTrId("hotkey.recording") : HotkeyText::forDisplay(m_config));
}

void HotkeyRecorderButton::toggleRecording()
{
    if (m_isRecording)
        endRecording();
    else
        beginRecording();
}

void HotkeyRecorderButton::beginRecording()
{
    if (m_isRecording)
        return;
    // Presses the global grab takes while we wait arrive here on a later turn of the event loop,
    // never inside the grab's own event handling.
    QPointer<HotkeyRecorderButton> self(this);
    if (m_recording)
        m_recording->begin(
            this,
            [self](int keyCode, quint64 flags) {
                // With self as the context object, the queued call is dropped if the button is
                // gone. A key code of -1 becomes nullopt, which handleKey refuses.
                QTimer::singleShot(0, self, [self, keyCode, flags] {
                    if (self)
                        self->handleKey(keyCode >= 0 ? std::optional<int>(keyCode) : std::nullopt, flags);
                });
            },
            [self] {
                if (self)
                    self->endRecording();
            });
    m_isRecording = true;
    updateTitle();
    emit recordingChanged(true);
    // Installed only after the flag is set, since eventFilter passes every event through while the
    // button is not recording.
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
    if (window())
        setFocus(Qt::OtherFocusReason);
}

void HotkeyRecorderButton::endRecording()
{
    if (!m_isRecording)
        return;
    // The flag is cleared first, so events already on their way find the button idle and pass
    // through.
    m_isRecording = false;
    updateTitle();
    emit recordingChanged(false);
    if (m_monitorInstalled) {
        qApp->removeEventFilter(this);
        m_monitorInstalled = false;
    }
    releaseGrabbedKeys();
}

void HotkeyRecorderButton::releaseGrabbedKeys()
{
    if (m_recording)
        m_recording->end(this);
}

std::optional<int> HotkeyRecorderButton::keyCodeForEvent(const QKeyEvent& event)
{
    // The keypad flag goes into the lookup so the table can tell keypad keys from the main-row
    // keys.
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    if (auto entry = KeyCodeTable::forQtKey(event.key(), keypad))
        return entry->keyCode;
    // Tried only when the table has no entry for the reported key, and always without the keypad
    // flag.
    if (const int unshifted = unshiftedUsKey(event.key())) {
        if (auto entry = KeyCodeTable::forQtKey(unshifted, false))
            return entry->keyCode;
    }
    // A layout whose symbols Qt has no table entry for: the keysym of the event may still name
    // a key of the table.
    if (event.nativeVirtualKey() != 0) {
        if (auto entry = KeyCodeTable::forKeysym(event.nativeVirtualKey()))
            return entry->keyCode;
    }
    return std::nullopt;
}

void HotkeyRecorderButton::handleKey(std::optional<int> keyCode, quint64 flags)
{
    if (!m_isRecording)
        return;
    // Escape cancels before anything else, so Escape with a modifier cancels too.
    if (keyCode == KeyCodeTable::EscapeKeyCode) {
        endRecording();
        return;
    }
    // Only the modifier bits count. Example: Ctrl+Space gives masked with just the control bit,
    // and the config stores Space's code with it.
    const quint64 masked = flags & HotkeyConfig::modifierMask;
    if (masked == 0 || !keyCode) {
        // Without a modifier, or a key we could never match again: refuse and keep waiting.
        if (m_beep)
            m_beep();
        emit refused();
        return;
    }
    // configRecorded is emitted while isRecording is still true, before endRecording resets the
    // title.
    m_config = HotkeyConfig{*keyCode, masked};
    emit configRecorded(m_config);
    endRecording();
}

bool HotkeyRecorderButton::takeKeyEvent(QKeyEvent* event)
{
    if (isModifierOrLockKey(event->key()))
        return true;
    // The Qt modifiers are converted to the stored bit layout and masked to the modifier bits, the
    // same form the global grab delivers.
    const quint64 flags = KeyCodeTable::modifiersFromQt(int(event->modifiers())) & HotkeyConfig::modifierMask;
    handleKey(keyCodeForEvent(*event), flags);
    // Always reports the press as taken, whether it was recorded or refused, so no other widget
    // sees it.
    return true;
}

bool HotkeyRecorderButton::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_isRecording)
        return QPushButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the override keeps shortcuts and menu accelerators from firing; the key press
        // that follows comes here.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat presses from a held key are swallowed, so one hold records or beeps only
        // once.
        if (key->isAutoRepeat())
            return true;
        return takeKeyEvent(key);
    }
    case QEvent::KeyRelease:
        return true;
    default:
        return QPushButton::eventFilter(watched, event);
    }
}

void HotkeyRecorderButton::keyPressEvent(QKeyEvent* event)
{
    // A press delivered to the button itself while recording is taken the same way. Otherwise
    // Space and Enter keep their normal button behaviour.
    if (m_isRecording) {
        takeKeyEvent(event);
        return;
    }
    QPushButton::keyPressEvent(event);
}

void HotkeyRecorderButton::hideEvent(QHideEvent* event)
{
    // Recording ends before the base handling. endRecording returns at once if nothing was
    // recording.
    endRecording();
    QPushButton::hideEvent(event);
}
