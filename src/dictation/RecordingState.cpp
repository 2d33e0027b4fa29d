#include "dictation/RecordingState.h"

#include "platform/Log.h"

#include <QTimer>

TranscriptionItem TranscriptionItem::make(const QString& text)
{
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
    if (items == m_transcriptionHistory)
        return;
    m_transcriptionHistory = items;
    emit transcriptionHistoryChanged();
}

void RecordingState::removeTranscription(const QUuid& id)
{
    QList<TranscriptionItem> items = m_transcriptionHistory;
    items.removeIf([&](const TranscriptionItem& item) { return item.id == id; });
    setTranscriptionHistory(items);
}

void RecordingState::startRecording()
{
    setIsRecording(true);
    setDuration(0);
    setErrorMessage({});
    m_recordingStartTime = QDateTime::currentDateTimeUtc();
    m_recordingClock.start();
    // start() on a running timer restarts it, so a second start never leaves two timers ticking.
    m_durationTimer->start();
}

void RecordingState::stopRecording()
{
    setIsRecording(false);
    stopDurationTimer();
    setIsTranscribing(true);
}

void RecordingState::addTranscription(const QString& text)
{
    setIsTranscribing(false);
    if (text.isEmpty()) {
        Log::write(QStringLiteral("ℹ️ Leere Transkription - nicht zur Historie hinzugefügt"));
        return;
    }
    setLastTranscription(text);
    QList<TranscriptionItem> items = m_transcriptionHistory;
    items.prepend(TranscriptionItem::make(text));
    while (items.size() > maxHistoryCount)
        items.removeLast();
    setTranscriptionHistory(items);
}

void RecordingState::setError(const QString& message)
{
    setIsRecording(false);
    setIsTranscribing(false);
    stopDurationTimer();
    setErrorMessage(message);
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

void RecordingState::setErrorMessage(const QString& value)
{
    if (value == m_errorMessage)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}

void RecordingState::stopDurationTimer()
{
    m_durationTimer->stop();
}

void RecordingState::updateDuration()
{
    if (!m_recordingStartTime.isValid() || !m_recordingClock.isValid())
        return;
    setDuration(double(m_recordingClock.nsecsElapsed()) / 1e9);
}
