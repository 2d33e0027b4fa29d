#pragma once

#include <QCoro/QCoroTask>

// What stands between this process and a microphone. Linux has no per-application microphone
// permission: recording works when the sound server is reachable and offers an input device.
enum class MicrophoneStatus
{
    Available,     // a sound server with an input device
    NoSoundServer, // no sound server answers (neither PulseAudio nor PipeWire's Pulse server)
    NoInputDevice, // the sound server runs but offers no input device
};

// Whether this process can record the microphone, and if not, why. Main thread; the answer may
// take a round trip to the sound server but never blocks the caller.
class MicrophoneAccess
{
public:
    virtual ~MicrophoneAccess() = default;
    virtual QCoro::Task<MicrophoneStatus> status() = 0;
};
