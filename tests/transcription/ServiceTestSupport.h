#pragma once

#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/WaitUntil.h"
#include "transcription/FakeSpeechEngine.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Lets posted events run: status assignments, cache publications and resumed coroutines.
inline void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The logical processors of this machine, and the hardware mode line's text for the efficiency
// mode here: half of them, at least two.
inline int cores()
{
    return std::max(1, QThread::idealThreadCount());
}
inline QString efficiencyOnThisMachine()
{
    return QStringLiteral("Effizient (%1 Threads auf %2 Prozessoren)")
        .arg(std::min(cores(), std::max(2, cores() / 2)))
        .arg(cores());
}

// A clean settings store and model folder for every test.
class ServiceTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsFile::standard().clear();
        SettingsFile::standard().sync();
        QDir(ModelStore::modelsDirectory()).removeRecursively();
        m_settings = std::make_unique<Settings>();
        m_factory = std::make_shared<FakeEngineFactory>();
    }

    void TearDown() override { settle(); }

    std::unique_ptr<TranscriptionService> makeService(std::shared_ptr<SpeechEngineFactory> factory = nullptr)
    {
        auto service = std::make_unique<TranscriptionService>(factory ? factory : m_factory, *m_settings);
        settle();
        return service;
    }

    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<FakeEngineFactory> m_factory;
};
