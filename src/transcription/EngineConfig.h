#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// How much of the machine the engine may use. `performance` uses every core; `efficiency` half of
// them (at least one). Chosen from the hardware mode when an engine is created.
enum class ComputePolicy
{
    Efficiency,
    Performance
};

// Threads the policy allows on a machine with `cores` logical processors (the ideal thread count
// when not given): performance all of them, efficiency half of them but at least two (one on a
// single processor).
int threadCountFor(ComputePolicy policy, int cores = 0);

enum class EngineLogLevel
{
    Debug,
    Info,
    Error,
    Silent
};

// Asked for by a cancelled load; whoever downloads or loads for that load reads it and stops early.
using CancellationFlag = std::atomic_bool;

// The values an engine is created with. Items left empty are the engine's own defaults.
struct EngineConfig
{
    QString model;                    // variant name, e.g. "openai_whisper-base"
    QString downloadBase;             // the models directory
    std::optional<QString> modelRepo; // unset: "ggerganov/whisper.cpp"
    std::optional<QString> modelToken;
    std::optional<QString> modelFolder;
    std::optional<QString> tokenizerFolder;
    ComputePolicy computeUnits = ComputePolicy::Efficiency;
    bool verbose = true;
    EngineLogLevel logLevel = EngineLogLevel::Info;
    bool prewarm = false;
    bool load = false;
    bool download = true;
    bool useBackgroundDownloadSession = false;

    // Fetch a fresh copy even though the variant is on disk; the copy replaces the files on disk
    // only once it is whole and verified.
    bool refreshDownload = false;
    // Set when the load this engine is created for is cancelled: a running download stops.
    std::shared_ptr<CancellationFlag> cancellation;
    // Download progress from 0 to 1, called on a worker thread.
    std::function<void(double)> downloadProgress;
};
