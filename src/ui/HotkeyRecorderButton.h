#pragma once

#include "settings/HotkeyConfig.h"

#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class Settings;
class HotkeyRecording;
class QKeyEvent;

// The push button that shows the push-to-talk combination and records a new one.
//
// A click starts recording: the title reads "hotkey.recording" and the next key press anywhere in
// the application is taken (no other widget, text field or shortcut sees key presses meanwhile).
// Escape cancels, whatever modifiers are held. A key held with at least one of Super, Alt,
// Control or Shift becomes the new combination (only those four bits are kept: Caps Lock and the
// keypad never count); a key without them is refused with the system beep and recording goes on.
// Pressing a modifier alone waits for the key. A second click cancels; so does hiding or
// destroying the button.
//
// Bound to an Settings, the button shows its hotkeyConfig and writes a recorded
// combination back with setHotkeyConfig(), which saves it and makes the global hotkey use it at
// once. Main thread.
class HotkeyRecorderButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)

public:
    // With `recording`, presses the global grab takes while this button waits come here, and one
    // button of the application waits at a time.
    explicit HotkeyRecorderButton(Settings* settings = nullptr, HotkeyRecording* recording = nullptr,
                                  QWidget* parent = nullptr);
    ~HotkeyRecorderButton() override;

    HotkeyConfig config() const { return m_config; }
    void setConfig(const HotkeyConfig& config);
    bool isRecording() const { return m_isRecording; }

    void beginRecording();
    void endRecording();

    // One key press while recording, as a stored key code (nothing for a key the key code table
    // does not know) and modifier bits. Returns whether the press was taken.
    void handleKey(std::optional<int> keyCode, quint64 flags);

    // The stored key code of a Qt key event: the table's entry for the key, or for the unshifted
    // key of a shifted US symbol ("!" is the 1 key). Nothing for keys the table does not know.
    static std::optional<int> keyCodeForEvent(const QKeyEvent& event);

    // Replaces the system beep (tests).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

signals:
    // A combination was recorded.
    void configRecorded(const HotkeyConfig& config);
    void recordingChanged(bool isRecording);
    // A key without modifier was refused.
    void refused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTitle();
    void toggleRecording();
    bool takeKeyEvent(QKeyEvent* event);
    void releaseGrabbedKeys();

    QPointer<Settings> m_settings;
    HotkeyRecording* m_recording;
    HotkeyConfig m_config;
    bool m_isRecording = false;
    bool m_monitorInstalled = false;
    std::function<void()> m_beep;
};
