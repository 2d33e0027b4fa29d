#pragma once

#include "core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// One running capture of the default microphone into a WAV file (16 kHz, mono, 16-bit PCM).
// Created by AudioInput::startCapture. Main thread; the samples are written on a capture thread.
class AudioCapture
{
public:
    // Destroying a running capture stops it and finishes the file.
    virtual ~AudioCapture() = default;

    // Seconds of audio captured so far.
    virtual double elapsedSeconds() const = 0;

    // Stops capturing and finishes the file (header included) before returning; does not wait
    // for the sound server. Returns false when the capture broke off or a write failed on the way
    // (the file then holds what was written); `problem()` says why.
    virtual bool stop() = 0;
    virtual QString problem() const = 0;

    // The input's recent peak as a meter shows it: 0 at -60 dBFS or below, 1 at full scale,
    // logarithmic in between; rises at once and falls off over a few hundred milliseconds.
    // Safe to call while samples are written.
    virtual double inputLevel() const = 0;

    // When the first sample arrived (steady clock), for measuring the start latency.
    virtual std::optional<std::chrono::steady_clock::time_point> firstSampleTime() const = 0;
};

// The sound server's capture side. Main thread.
class AudioInput
{
public:
    struct StartResult
    {
        std::unique_ptr<AudioCapture> capture; // set on success
        std::optional<Error> error;            // why, when capture is null
        bool created = false; // the file was created (the failure came when starting the stream)
    };

    virtual ~AudioInput() = default;

    // Creates `filePath` and starts capturing into it. Suspends until the first round trip with
    // the sound server has confirmed the stream (a few milliseconds); never blocks.
    virtual QCoro::Task<StartResult> startCapture(const QString& filePath) = 0;
};
