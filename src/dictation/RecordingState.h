#pragma once

#include "core/Error.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class QTimer;

// One recent result of the dictation cycle, shown in the tray panel. Identified by `id`.
struct TranscriptionItem
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp CONSTANT)

public:
    QUuid id;
    QString text;
    QDateTime timestamp;

    static TranscriptionItem make(const QString& text);

    friend bool operator==(const TranscriptionItem&, const TranscriptionItem&) = default;
};
Q_DECLARE_METATYPE(TranscriptionItem)

// The observable state of the dictation cycle: what the tray icon, the panel and the settings
// window show. Written by the recording service; the panel deletes recent items by assigning
// `transcriptionHistory`. Main thread only. Assigning a property its current value notifies nothing.
class RecordingState : public QObject
{
    Q_OBJECT
    // From the start request until the microphone's first samples arrive.
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    // True once the microphone delivers: what is said from then on is recorded.
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // The microphone's recent peak, 0..1, updated about 25 times a second while recording; 0 otherwise.
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY inputLevelChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    // Empty while nothing has been recognised yet.
    Q_PROPERTY(QString lastTranscription READ lastTranscription NOTIFY lastTranscriptionChanged)
    Q_PROPERTY(QList<TranscriptionItem> transcriptionHistory READ transcriptionHistory WRITE
                   setTranscriptionHistory NOTIFY transcriptionHistoryChanged)
    // The last failure's text in the user's language; empty while there is no error to show.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    static constexpr int maxHistoryCount = 3;
    static constexpr int durationTimerIntervalMs = 500;

    explicit RecordingState(QObject* parent = nullptr);
    ~RecordingState() override;

    bool isStarting() const { return m_isStarting; }
    bool isRecording() const { return m_isRecording; }
    double inputLevel() const { return m_inputLevel; }
    double duration() const { return m_duration; }
    bool isTranscribing() const { return m_isTranscribing; }
    QString lastTranscription() const { return m_lastTranscription; }
    QList<TranscriptionItem> transcriptionHistory() const { return m_transcriptionHistory; }
    QString errorMessage() const { return m_error ? m_error->userText() : QString(); }
    const std::optional<Error>& error() const { return m_error; }
    bool hasError() const { return m_error.has_value(); }

    // When the current (or last) recording started; invalid before the first one.
    QDateTime recordingStartTime() const { return m_recordingStartTime; }

    void setTranscriptionHistory(const QList<TranscriptionItem>& items);
    // Drops the recent item with this id; the panel's delete action.
    void removeTranscription(const QUuid& id);

    // A recording was asked for and waits for the microphone: starting, the error cleared.
    void beginStarting();
    // The microphone delivers: recording (no longer starting), the error cleared, the timer runs.
    void startRecording();
    // The input level while recording, clamped to 0..1; ignored when not recording.
    void setInputLevel(double level);
    // The recording has ended and transcription begins.
    void stopRecording();
    // The transcription has ended with `text`; an empty text only ends the transcribing state.
    void addTranscription(const QString& text);
    // The cycle ended without a text and without a failure: as addTranscription("") and the
    // user is told `reason` (nothing recognised, a tap too short to hold speech).
    void endWithoutText(const QString& reason);
    // Says `text` as the outcome of an action that changes no state.
    void announceOutcome(const QString& text) { emit outcomeAnnounced(text); }
    // The cycle failed with `error`: every flag off, the timer stopped; announced as the outcome.
    void setError(const Error& error);
    // The cycle was cancelled: every flag off, the timer stopped, the error left as it is.
    void cancel();

signals:
    void isStartingChanged();
    void isRecordingChanged();
    void inputLevelChanged();
    void durationChanged();
    void isTranscribingChanged();
    void lastTranscriptionChanged();
    void transcriptionHistoryChanged();
    void errorMessageChanged();
    // A cycle ended without pasting: `text` says why (an error's text or endWithoutText's reason).
    // Once per ending, also when the same error comes again.
    void outcomeAnnounced(const QString& text);

private:
    void setIsStarting(bool value);
    void setIsRecording(bool value);
    void setLevel(double value);
    void setDuration(double value);
    void setIsTranscribing(bool value);
    void setLastTranscription(const QString& value);
    void setErrorValue(const std::optional<Error>& value);
    void stopDurationTimer();
    void updateDuration();

    bool m_isStarting = false;
    bool m_isRecording = false;
    double m_inputLevel = 0;
    double m_duration = 0;
    bool m_isTranscribing = false;
    QString m_lastTranscription;
    QList<TranscriptionItem> m_transcriptionHistory;
    std::optional<Error> m_error;
    QTimer* m_durationTimer = nullptr;
    QDateTime m_recordingStartTime;
    QElapsedTimer m_recordingClock; // monotonic, so a clock change cannot make the duration jump
};
