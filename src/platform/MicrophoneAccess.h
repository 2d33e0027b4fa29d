#pragma once

#include <QCoro/QCoroTask>

// Whether this process may record the microphone. Linux has no per-application microphone
// permission: access is granted when the sound server is reachable and offers a capture source.
// Main thread; the answer may take a round trip to the sound server but never blocks the caller.
class MicrophoneAccess
{
public:
    virtual ~MicrophoneAccess() = default;
    virtual QCoro::Task<bool> requestAccess() = 0;
};
