#pragma once

#include "dictation/RecordingState.h"
#include "ui/GeneralSettingsPane.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AboutPane;
class AdvancedSettingsPane;
class ModelListPane;
class PlatformServices;
class QTabWidget;

// The settings window: a fixed-size window of four tabs (General, Model, Advanced, About).
// Each time it appears it selects General, refreshes the cached list of downloaded models and
// comes to the front above other windows for a moment (0.1 s after appearing it is kept on top,
// 0.2 s later it is an ordinary window again). Main thread.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    enum class Tab
    {
        General,
        Model,
        Advanced,
        About
    };

    // What the window works with (see GeneralSettingsPane::Environment); `platform` is required
    // and outlives the window.
    struct Environment
    {
        GeneralSettingsPane::Environment general;
        std::function<void(const QUrl&)> openUrl;
        const PlatformServices* platform = nullptr;
    };

    SettingsView(RecordingState* state, Environment environment, QWidget* parent = nullptr);

    RecordingState* recordingState() const { return m_state; }
    QTabWidget* tabs() const { return m_tabs; }
    GeneralSettingsPane* generalPane() const { return m_general; }
    ModelListPane* modelPane() const { return m_models; }
    AdvancedSettingsPane* advancedPane() const { return m_advanced; }
    AboutPane* aboutPane() const { return m_about; }
    Tab selectedTab() const;

    // Shows the window, or brings it to the front when it is open; either way an appearance.
    void present();

signals:
    // The window has appeared (after the tab reset and the cache refresh were requested).
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appear();
    void setKeptOnTop(bool onTop);

    QPointer<RecordingState> m_state;
    TranscriptionService* m_service;
    QTabWidget* m_tabs;
    GeneralSettingsPane* m_general;
    ModelListPane* m_models;
    AdvancedSettingsPane* m_advanced;
    AboutPane* m_about;
};
