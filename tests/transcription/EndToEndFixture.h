/*
 * Test base that runs a local hub server and points HF_ENDPOINT at one of its scenarios, then
 * builds models and speech files in a temporary directory for the real engine to download and
 * transcribe. SetUp checks the server and the directory and selects "ok". serveModel writes a
 * scripted model and registers it under the variant's hub file name, speech renders German audio
 * with espeak-ng, and realService wires the real engine factory into the service.
 */
#pragma once

// The service with the real engine and the real hub client: a synthetic model served by a local
// hub stand-in is downloaded, verified, loaded and run on speech made with espeak-ng.
#include "transcription/HubServer.h"
#include "transcription/ModelHubClient.h"
#include "transcription/ServiceTestSupport.h"
#include "transcription/WhisperSpeechEngine.h"

#include "support/LogCapture.h"
#include "whisper/writer/ModelWriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace endtoend {

inline const QString tiny = QStringLiteral("openai_whisper-tiny");
inline const QString base = QStringLiteral("openai_whisper-base");
inline const QString phrase = QStringLiteral("Hallo Welt, hier spricht Quillo.");

class TranscriptionEndToEndTest : public ServiceTestBase
{
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        ASSERT_TRUE(m_server.isRunning()) << m_server.startError().toStdString();
        ASSERT_TRUE(m_dir.isValid());
        useScenario("ok");
    }

    void TearDown() override
    {
        ServiceTestBase::TearDown();
        // Unset after the base teardown so the next test does not inherit this server's endpoint.
        qunsetenv("HF_ENDPOINT");
    }

    void useScenario(const QString& scenario)
    {
        qputenv("HF_ENDPOINT", m_server.endpoint(scenario).toUtf8());
    }

    // A scripted model of the given dimensions, served as the hub's file of `variant`.
    QString serveModel(const QString& variant, const QString& text, const char* preset = "test",
                       uint64_t seed = 1)
    {
        whisper::ModelWriterOptions options;
        options.hparams = *whisper::presetHparams(preset);
        options.type = whisper::TensorType::F16;
        options.seed = seed;
        // The model is scripted to produce `text`, tagged with the language "de".
        options.script = whisper::ScriptedOutput{text.toStdString(), "de", 2.0};
        const QString path = m_dir.filePath(variant + ".bin");
        std::string error;
        EXPECT_TRUE(whisper::writeModel(path.toStdString(), options, error)) << error;
        // Returns the SHA-256 that the server's addFile computes, or an empty string if the
        // written model cannot be read back.
        return m_server.addFileFrom(ModelHubClient::fileNameForVariant(variant), path);
    }

    QString speech(const QString& name, const QString& text)
    {
        const QString path = m_dir.filePath(name);
        QProcess espeak;
        espeak.start("espeak-ng", {"-v", "de", "-w", path, text});
        EXPECT_TRUE(espeak.waitForFinished(30000)) << "espeak-ng did not finish";
        EXPECT_EQ(espeak.exitCode(), 0) << espeak.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo(path).size() > 1000) << "espeak-ng wrote no audio";
        return path;
    }

    std::unique_ptr<TranscriptionService> realService()
    {
        return makeService(std::make_shared<WhisperEngineFactory>());
    }

    HubServer m_server;
    QTemporaryDir m_dir;
};

} // namespace endtoend
