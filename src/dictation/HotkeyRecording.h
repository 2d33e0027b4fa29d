#pragma once

#include <QtGlobal>

#include <functional>

// Whether a hotkey recorder is waiting for a key, for the global hotkey to see.
//
// The global grab takes the configured combination together with any further modifiers away from
// every window, ours included. While a recorder waits, a grabbed press that is not exactly the
// current hotkey (the user is recording, say, Ctrl+Alt+Space over Alt+Space) belongs to the
// recorder: the global hotkey hands it over with deliverKeyPress() instead of starting a
// dictation. The current hotkey itself still starts a dictation and never reaches the recorder.
//
// One per application, shared by the global hotkey and the recorders of the windows. Main thread.
class HotkeyRecording
{
public:
    // Takes a key code (-1 for a key without one) and modifier bits as the hotkey settings store them.
    using Receiver = std::function<void(int keyCode, quint64 flags)>;

    bool isActive() const { return bool(m_receiver); }

    // A key press taken by the global grab while a recorder waits. Ignored when none waits.
    void deliverKeyPress(int keyCode, quint64 flags) const
    {
        if (m_receiver)
            m_receiver(keyCode, flags);
    }

    // `recorder` starts waiting and takes the presses from now on. The recorder that waited
    // before is stopped first through its `stop` (one recorder waits at a time).
    void begin(const void* recorder, Receiver receiver, std::function<void()> stop)
    {
        if (m_recorder && m_recorder != recorder && m_stop) {
            const std::function<void()> stopEarlier = std::move(m_stop);
            stopEarlier();
        }
        m_recorder = recorder;
        m_receiver = std::move(receiver);
        m_stop = std::move(stop);
    }

    // `recorder` stops waiting; nothing changes while another one waits.
    void end(const void* recorder)
    {
        if (m_recorder != recorder)
            return;
        m_recorder = nullptr;
        m_receiver = {};
        m_stop = {};
    }

private:
    const void* m_recorder = nullptr;
    Receiver m_receiver;
    std::function<void()> m_stop;
};
