#pragma once

#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

#include <gtest/gtest.h>

// The settings file of this test process (see TestMain), read and written raw, and restarts:
// reloading drops the cached settings object, as a new process would start.
namespace SettingsFixture {

inline QSettings& store()
{
    return SettingsFile::standard();
}

// No settings file, nothing kept aside: a first start.
inline void clearSettings()
{
    SettingsFile::reloadForTests();
    const QFileInfo file(SettingsFile::filePath());
    const QStringList leftovers =
        file.dir().entryList({file.fileName() + QLatin1Char('*')}, QDir::AllEntries | QDir::System);
    for (const QString& name : leftovers)
        QFile::remove(file.dir().filePath(name));
}

// Stores the values as they are (no conversion), then restarts.
inline void storeAndRestart(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        store().setValue(it.key(), it.value());
    SettingsFile::reloadForTests();
}

// Replaces the settings file with `text`, as another program or version left it, then restarts.
inline void writeFileAndRestart(const QByteArray& text)
{
    clearSettings();
    QDir().mkpath(QFileInfo(SettingsFile::filePath()).absolutePath());
    QFile file(SettingsFile::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

inline QByteArray fileText(const QString& path = SettingsFile::filePath())
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While it lives, a plain file stands where the settings folder belongs, so that every write of
// the settings fails, even for root.
class UnwritableSettingsFolder
{
public:
    UnwritableSettingsFolder() : m_folder(QFileInfo(store().fileName()).absolutePath())
    {
        SettingsFile::reloadForTests();
        QFile blocker(m_folder);
        m_ready = QDir(m_folder).removeRecursively() && blocker.open(QIODevice::WriteOnly);
    }
    ~UnwritableSettingsFolder()
    {
        QFile::remove(m_folder);
        SettingsFile::reloadForTests();
    }
    UnwritableSettingsFolder(const UnwritableSettingsFolder&) = delete;
    UnwritableSettingsFolder& operator=(const UnwritableSettingsFolder&) = delete;

    bool isReady() const { return m_ready; }

private:
    QString m_folder;
    bool m_ready = false;
};

// A test that starts with no settings.
class FreshSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
};

} // namespace SettingsFixture
