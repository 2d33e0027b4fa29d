#include "dictation/DictationCommands.h"

#include "dictation/PushToTalkHotkey.h"
#include "dictation/RecordingService.h"

DictationCommands::DictationCommands(RecordingService& recording, PushToTalkHotkey* hotkey, QObject* parent)
    : QObject(parent), m_recording(recording), m_hotkey(hotkey)
{
}

void DictationCommands::press()
{
    if (m_hotkey)
        m_hotkey->press();
    else
        m_recording.startRecording();
}

void DictationCommands::release()
{
    if (m_hotkey)
        m_hotkey->release();
    else
        m_recording.stopRecording();
}

void DictationCommands::toggle()
{
    if (m_hotkey && m_hotkey->isPressed()) {
        m_hotkey->release();
        return;
    }
    if (m_recording.isRecordingActive())
        m_recording.stopRecording();
    else
        press();
}

void DictationCommands::pasteLast()
{
    m_recording.pasteLast();
}

void DictationCommands::cancel()
{
    // The release that follows a cancelled press finds nothing to stop; letting go here keeps the
    // next press (or toggle) a new dictation.
    if (m_hotkey)
        m_hotkey->release();
    m_recording.cancel();
}
