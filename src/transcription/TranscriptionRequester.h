#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// One transcription request as the dictation cycle makes it. Implemented by TranscriptionService.
// Main thread; the heavy work runs elsewhere while the task is suspended.
class TranscriptionRequester
{
public:
    virtual ~TranscriptionRequester() = default;

    // The cleaned text (empty when nothing usable was recognized), or why there is none.
    virtual QCoro::Task<Result<QString>> transcribe(const QString& audioFilePath) = 0;

    // Why a transcription could not run now, before any audio is recorded: no model is loaded or
    // loading, and the one a request would load is not on this computer (noModel). Nothing when it
    // could.
    virtual std::optional<Error> missingModel() const { return std::nullopt; }

    // The caller no longer wants the results of the requests running now: they may stop early
    // (then resolving to a failure). One that cannot stop early lets them finish.
    virtual void cancelTranscriptions() {}

    // The raw value of the chosen input language ("auto", "de", "en", ...).
    virtual QString inputLanguageCode() const = 0;
};
