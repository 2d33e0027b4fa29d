/*
 * Holds the dictation cycle's observable flags and moves them from starting to recording to
 * transcribing, and then to a text, an error or a cancel. Every private setter emits its notify
 * signal only when the value really changes, so repeated calls stay silent. The duration timer
 * ticks only between startRecording and stopRecording, setError or cancel, and reads a monotonic
 * clock. The history is kept newest first, capped at maxHistoryCount, and replaced as a whole list
 * so each edit sends one change signal.
 */
#include "dictation/RecordingState.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

TranscriptionItem TranscriptionItem::make(const QString& text)
{
    // A fresh random id keeps two items with the same text and time unequal, so
    // removeTranscription drops only the one asked for.
    return TranscriptionItem{QUuid::createUuid(), text, QDateTime::currentDateTimeUtc()};
}

RecordingState::RecordingState(QObject* parent) : QObject(parent), m_durationTimer(new QTimer(this))
{
    m_durationTimer->setInterval(durationTimerIntervalMs);
    connect(m_durationTimer, &QTimer::timeout, this, &RecordingState::updateDuration);
}

RecordingState::~RecordingState() = default;

void RecordingState::setTranscriptionHistory(const QList<TranscriptionItem>& items)
{
    // The whole lists are compared item by item (id, text, timestamp), so a panel assigning back
    // the unchanged list triggers no notification.
    if (items == m_transcriptionHistory)
        return;
    m_transcriptionHistory = items;
    emit transcriptionHistoryChanged();
}

void RecordingState::removeTranscription(const QUuid& id)
{
    // Edits a copy and goes through setTranscriptionHistory, so an id that is not present changes
    // nothing and emits nothing.
    QList<TranscriptionItem> items = m_transcriptionHistory;
    items.removeIf([&](const TranscriptionItem& item) { return item.id == id; });
    setTranscriptionHistory(items);
}

void RecordingState::beginStarting()
{
    setErrorValue(std::nullopt);
    setIsStarting(true);
}

void RecordingState::startRecording()
{
    setIsStarting(false);
    setIsRecording(true);
    // The duration is reset before the clock restarts, so the panel never shows the previous
    // recording's length at the start of this one.
    setDuration(0);
    setErrorValue(std::nullopt);
    m_recordingStartTime = QDateTime::currentDateTimeUtc();
    m_recordingClock.start();
    // start() on a running timer restarts it, so a second start never leaves two timers ticking.
    m_durationTimer->start();
}

void RecordingState::setInputLevel(double level)
{
    // Only accepted while recording, so a meter update arriving after the stop cannot leave a
    // nonzero level; NaN or infinity become 0, then 1.7 clamps to 1.0 and -0.2 to 0.
    if (m_isRecording)
        setLevel(std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0));
}

void RecordingState::stopRecording()
{
    setIsStarting(false);
    setIsRecording(false);
    setLevel(0);
    stopDurationTimer();
    // The timer has already stopped here, so the duration shown keeps the recording's last tick
    // while transcribing.
    setIsTranscribing(true);
}

void RecordingState::addTranscription(const QString& text)
{
    setIsTranscribing(false);
    // An empty text only ends transcribing: lastTranscription and the history keep their values.
    if (text.isEmpty()) {
        Log::info(LogCategory::dictation(), LogLine::emptyTranscription);
        return;
    }
    setLastTranscription(text);
    QList<TranscriptionItem> items = m_transcriptionHistory;
    items.prepend(TranscriptionItem::make(text));
    // With maxHistoryCount 3, history [c, b, a] plus d becomes [d, c, b].
    while (items.size() > maxHistoryCount)
        items.removeLast();
    setTranscriptionHistory(items);
}

void RecordingState::setError(const Error& error)
{
    setIsStarting(false);
    setIsRecording(false);
    setLevel(0);
    setIsTranscribing(false);
    stopDurationTimer();
    setErrorValue(error);
    // A repeated identical error changes no property, yet the outcome is still announced;
    // Cancelled errors set the message but announce nothing.
    if (error.kind() != Error::Kind::Cancelled)
        emit outcomeAnnounced(error.userText());
}

void RecordingState::endWithoutText(const QString& reason)
{
    // Reuses addTranscription's empty-text path to end transcribing and log, then announces the
    // reason.
    addTranscription(QString());
    emit outcomeAnnounced(reason);
}

void RecordingState::cancel()
{
    setIsStarting(false);
    setIsRecording(false);
    setLevel(0);
    setIsTranscribing(false);
    stopDurationTimer();
}

void RecordingState::setIsStarting(bool value)
{
    if (value == m_isStarting)
        return;
    m_isStarting = value;
    emit isStartingChanged();
}

void RecordingState::setLevel(double value)
{
    if (value == m_inputLevel)
        return;
    m_inputLevel = value;
    emit inputLevelChanged();
}

void RecordingState::setIsRecording(bool value)
{
    if (value == m_isRecording)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void RecordingState::setDuration(double value)
{
    if (value == m_duration)
        return;
    m_duration = value;
    emit durationChanged();
}

void RecordingState::setIsTranscribing(bool value)
{
    if (value == m_isTranscribing)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}

void RecordingState::setLastTranscription(const QString& value)
{
    if (value == m_lastTranscription)
        return;
    m_lastTranscription = value;
    emit lastTranscriptionChanged();
}

void RecordingState::setErrorValue(const std::optional<Error>& value)
{
    if (value == m_error)
        return;
    m_error = value;
    emit errorMessageChanged();
}

void RecordingState::stopDurationTimer()
{
    m_durationTimer->stop();
}

void RecordingState::updateDuration()
{
    // Both are invalid until the first startRecording, so a tick before any recording sets
    // nothing.
    if (!m_recordingStartTime.isValid() || !m_recordingClock.isValid())
        return;
    // Nanoseconds to fractional seconds: 1,500,000,000 ns gives 1.5.
    setDuration(double(m_recordingClock.nsecsElapsed()) / 1e9);
}
