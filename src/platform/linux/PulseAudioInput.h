#pragma once

#include "platform/AudioInput.h"
#include "platform/MicrophoneAccess.h"

#include <memory>

class PulseConnection;

// AudioInput on PulseAudio: a record stream of the default source at 16 kHz mono s16le (the
// server converts), written with libsndfile on libpulse's thread as the fragments (10 ms) arrive.
class PulseAudioInput final : public AudioInput
{
public:
    explicit PulseAudioInput(std::shared_ptr<PulseConnection> connection);
    QCoro::Task<StartResult> startCapture(const QString& filePath) override;

private:
    std::shared_ptr<PulseConnection> m_connection;
};

// The microphone on PulseAudio: available when the server is reachable and its default source
// exists and is not the monitor of an output; the reason it is not is logged when it differs from
// the last one logged.
class PulseMicrophoneAccess final : public MicrophoneAccess
{
public:
    explicit PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection);
    QCoro::Task<MicrophoneStatus> status() override;

private:
    void reportProblem(const QString& problem);

    std::shared_ptr<PulseConnection> m_connection;
    QString m_reportedProblem;
};
