#pragma once

// Scriptable stand-ins for the collaborators of the dictation cycle: the microphone permission,
// the recorder (which writes small real files into a directory the test owns), the transcription
// request and the clipboard. Each can be held at its suspension point with a Gate to test what
// happens while it waits.

#include "dictation/RecordingCollaborators.h"
#include "dictation/RecordingService.h"
#include "platform/MicrophoneAccess.h"
#include "support/Gate.h"
#include "transcription/TranscriptionRequester.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <optional>

// A reason a fake gives for failing: the same words for the user and the log.
inline Error fakeReason(const QString& words, Error::Kind kind = Error::Kind::RecorderDidNotStart)
{
    return Error(kind, words, words);
}

class FakeMicrophoneAccess : public MicrophoneAccess
{
public:
    explicit FakeMicrophoneAccess(bool granted = true) : granted(granted) {}

    bool granted;
    MicrophoneStatus missing = MicrophoneStatus::NoInputDevice; // the answer while not granted
    int requests = 0;
    Gate gate{true};

    QCoro::Task<MicrophoneStatus> status() override
    {
        ++requests;
        QCoro::Task<> passing = gate.pass();
        co_await passing;
        co_return granted ? MicrophoneStatus::Available : missing;
    }
};

// Behaves like the desktop recorder: every start makes a new file name in `directory` and
// remembers it; the remembered name survives stop; stop returns it only while the file exists.
class FakeAudioRecorder : public AudioRecorderInterface
{
public:
    explicit FakeAudioRecorder(QString directory) : m_directory(std::move(directory)) {}

    std::optional<Error> startFailure;   // when set, starts fail with this reason
    bool failedStartLeavesFile = false;  // a failed start leaves a partial file behind
    bool keepsPathOnFailedStart = false; // a faulty recorder: a failed start keeps the old name
    bool loseFileBeforeStop = false;     // the file is gone when stop looks for it
    bool delivers = true;                // a running recording has samples
    bool brokenOff = false;              // a running recording broke off (no sound server)
    double level = 0.5;                  // its input level
    Gate gate{true};                     // holds starts

    int starts = 0;
    int stops = 0;
    bool isRecording = false;
    QString currentPath;
    QStringList madeFiles;

    QCoro::Task<Result<>> startRecording() override
    {
        ++starts;
        QCoro::Task<> passing = gate.pass();
        co_await passing;
        const QString path = m_directory + QLatin1Char('/') +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".wav");
        if (startFailure) {
            if (!keepsPathOnFailedStart)
                currentPath = path;
            if (failedStartLeavesFile)
                writeFile(path);
            co_return Result<>(*startFailure); // QCoro moves from a plain lvalue
        }
        currentPath = path;
        writeFile(path);
        isRecording = true;
        co_return Result<>();
    }

    QCoro::Task<std::optional<QString>> stopRecording() override
    {
        ++stops;
        isRecording = false;
        if (loseFileBeforeStop && !currentPath.isEmpty())
            QFile::remove(currentPath);
        if (currentPath.isEmpty() || !QFile::exists(currentPath))
            co_return std::nullopt;
        co_return std::optional<QString>(currentPath);
    }

    bool hasSamples() const override { return isRecording && delivers; }
    double inputLevel() const override { return isRecording ? level : 0.0; }
    bool hasBrokenOff() const override { return isRecording && brokenOff; }

    void writeFile(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(44, '\0'));
        madeFiles.append(path);
    }

    QStringList filesOnDisk() const { return QDir(m_directory).entryList(QDir::Files); }

private:
    QString m_directory;
};

class FakeTranscriptionRequester : public TranscriptionRequester
{
public:
    Result<QString> nextResult{QStringLiteral("Hallo Welt")};
    QString languageCode = QStringLiteral("de");
    Gate gate{true};

    QStringList requestedFiles;
    QList<bool> fileExistedAtRequest;
    int cancels = 0;
    std::optional<Error> missing; // what missingModel() answers

    void cancelTranscriptions() override { ++cancels; }
    std::optional<Error> missingModel() const override { return missing; }

    QCoro::Task<Result<QString>> transcribe(const QString& audioFilePath) override
    {
        requestedFiles.append(audioFilePath);
        fileExistedAtRequest.append(QFile::exists(audioFilePath));
        QCoro::Task<> passing = gate.pass();
        co_await passing;
        co_return Result<QString>(nextResult); // QCoro moves from a plain lvalue
    }

    QString inputLanguageCode() const override { return languageCode; }
};

class FakeClipboard : public ClipboardInterface
{
public:
    QStringList journal; // "copy:<text>" and "paste", in call order
    int targetsRemembered = 0;

    void rememberTarget() override { ++targetsRemembered; }
    void copyToClipboard(const QString& text) override { journal.append(QStringLiteral("copy:") + text); }
    void paste() override { journal.append(QStringLiteral("paste")); }
};

// Fakes for every collaborator of a service that a test does not drive through them (the service
// behind a view): the microphone is refused, so a start ends at once and no file is written.
inline RecordingService::Collaborators refusingCollaborators()
{
    auto microphone = std::make_shared<FakeMicrophoneAccess>(false);
    return RecordingService::Collaborators{
        .audioRecorder = std::make_shared<FakeAudioRecorder>(QDir::tempPath()),
        .transcriptionService = std::make_shared<FakeTranscriptionRequester>(),
        .clipboardService = std::make_shared<FakeClipboard>(),
        .microphoneAccess = std::move(microphone),
    };
}
