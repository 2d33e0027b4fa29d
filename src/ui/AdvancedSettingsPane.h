#pragma once

#include "settings/SettingsPreset.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QSlider>
#include <QWidget>

class Settings;
class PlatformServices;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SettingsPage;
class Stepper;
template <typename T> struct SettingKey;
class ToggleSwitch;

// One preset in the grid: its symbol over its name on a rounded tile, filled and outlined in the
// accent colour while selected.
class PresetButton : public QAbstractButton
{
    Q_OBJECT
public:
    PresetButton(SettingsPreset preset, QWidget* parent = nullptr);

    SettingsPreset preset() const { return m_preset; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void retranslate();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void nextCheckState() override {}

private:
    SettingsPreset m_preset;
    bool m_selected = false;
    bool m_hovered = false;
};

// A slider over tenths whose accessible value is a text of our choosing (the sensitivity word,
// the temperature with one decimal) rather than the raw number.
class TenthsSlider : public QSlider
{
    Q_OBJECT
public:
    // In tenths over the range of `key`.
    explicit TenthsSlider(const SettingKey<float>& key, QWidget* parent = nullptr);

    QString valueText() const { return m_valueText; }
    void setValueText(const QString& text);

private:
    QString m_valueText;
};

// The Advanced tab: preset tiles, the hardware mode, the detection values, how texts are pasted,
// the experimental values, and a reset to the standard preset. Every control writes straight into the
// Settings, which re-derives the preset and saves; the pane only shows what the settings hold. Main
// thread.
class AdvancedSettingsPane : public QWidget
{
    Q_OBJECT
public:
    // `platform` tells how push-to-talk reaches Quillo and whether the keyboards under /dev/input
    // can be read. Both outlive the pane.
    AdvancedSettingsPane(Settings* settings, const PlatformServices* platform, QWidget* parent = nullptr);

    QList<PresetButton*> presetButtons() const { return m_presetButtons; }
    QLabel* presetFooter() const { return m_presetFooter; }
    QList<QAbstractButton*> hardwareSegments() const;
    QLabel* hardwareFooter() const { return m_hardwareFooter; }
    TenthsSlider* pauseSensitivitySlider() const { return m_pauseSlider; }
    QLabel* pauseSensitivityValue() const { return m_pauseValue; }
    ToggleSwitch* filterArtifactsSwitch() const { return m_filterSwitch; }
    ToggleSwitch* dictionaryContextSwitch() const { return m_dictionarySwitch; }
    TenthsSlider* temperatureSlider() const { return m_temperatureSlider; }
    QLabel* temperatureValue() const { return m_temperatureValue; }
    Stepper* retryStepper() const { return m_retryStepper; }
    QLabel* retryValue() const { return m_retryValue; }
    Stepper* workersStepper() const { return m_workersStepper; }
    QLabel* workersValue() const { return m_workersValue; }
    QPushButton* resetButton() const { return m_resetButton; }
    ToggleSwitch* inputDeviceSwitch() const { return m_inputDeviceSwitch; }
    QLabel* inputDeviceStatus() const { return m_inputDeviceStatus; }
    ToggleSwitch* spaceBetweenDictationsSwitch() const { return m_spacingSwitch; }
    ToggleSwitch* restoreClipboardSwitch() const { return m_restoreSwitch; }
    // One "window class = chord" per line; lines that do not read are named below it.
    QPlainTextEdit* pasteChordRulesEdit() const { return m_chordRulesEdit; }
    QLabel* pasteChordRulesProblem() const { return m_chordRulesProblem; }

private:
    // The sections of the page, top to bottom.
    void addPresetSection(SettingsPage* page);
    void addHardwareSection(SettingsPage* page);
    void addDetectionSection(SettingsPage* page);
    void addPastingSection(SettingsPage* page);
    void addExperimentalSection(SettingsPage* page);
    void addInputDeviceSection(SettingsPage* page);
    void addResetSection(SettingsPage* page);
    void sync();
    // Whether this account may read the keyboards, and whether they are read.
    void showInputDeviceStatus();

    QPointer<Settings> m_settings;
    const PlatformServices* m_platform;
    QList<PresetButton*> m_presetButtons;
    QLabel* m_presetFooter;
    QButtonGroup* m_hardwareGroup;
    QLabel* m_hardwareFooter;
    TenthsSlider* m_pauseSlider;
    QLabel* m_pauseValue;
    ToggleSwitch* m_filterSwitch;
    ToggleSwitch* m_dictionarySwitch;
    TenthsSlider* m_temperatureSlider;
    QLabel* m_temperatureValue;
    Stepper* m_retryStepper;
    QLabel* m_retryValue;
    Stepper* m_workersStepper;
    QLabel* m_workersValue;
    ToggleSwitch* m_inputDeviceSwitch;
    QLabel* m_inputDeviceStatus;
    QPushButton* m_resetButton;
    ToggleSwitch* m_spacingSwitch;
    ToggleSwitch* m_restoreSwitch;
    QPlainTextEdit* m_chordRulesEdit;
    QLabel* m_chordRulesProblem;
};
