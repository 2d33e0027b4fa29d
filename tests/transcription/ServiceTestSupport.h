#pragma once

#include "settings/AdvancedSettings.h"
#include "settings/SettingsFile.h"
#include "support/WaitUntil.h"
#include "transcription/FakeSpeechEngine.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// Lets posted events run: status assignments, cache publications and resumed coroutines.
inline void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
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
        m_settings = std::make_unique<AdvancedSettings>();
        m_factory = std::make_shared<FakeEngineFactory>();
    }

    void TearDown() override { settle(); }

    std::unique_ptr<TranscriptionService> makeService(std::shared_ptr<SpeechEngineFactory> factory = nullptr)
    {
        auto service = std::make_unique<TranscriptionService>(factory ? factory : m_factory, *m_settings);
        settle();
        return service;
    }

    std::unique_ptr<AdvancedSettings> m_settings;
    std::shared_ptr<FakeEngineFactory> m_factory;
};
