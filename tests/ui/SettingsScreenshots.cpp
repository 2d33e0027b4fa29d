// Renders the settings window's tabs and sheets offscreen into PNG files:
// quillo-settings-screenshots <output folder> [suffix]
// Run it with QT_QPA_PLATFORM=offscreen and QT_SCALE_FACTOR=1 or 2 (scripts/screenshots.sh).
#include "UiTestSupport.h"
#include "support/PrivateHome.h"

#include "dictation/HotkeyStatus.h"
#include "platform/DesktopShortcut.h"
#include "platform/LaunchAtLogin.h"
#include "platform/PlatformServices.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "transcription/ModelStore.h"
#include "ui/DictionaryEditor.h"
#include "ui/GeneralSettingsPane.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/ModelListPane.h"
#include "ui/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QToolButton>

#include <QCoro/QCoroSignal>

namespace {

// Output folder and suffix, filled in by main before any shot, used the same way as in the other
// screenshot tool.
QString g_outDir;
QString g_suffix;

// Unlike the other tool's save, this never resizes popups. Every widget is grabbed at its current
// size.
void save(QWidget* widget, const QString& name)
{
    QTest::qWait(60);
    const QPixmap pixmap = widget->grab();
    const QString path = QStringLiteral("%1/%2%3.png").arg(g_outDir, name, g_suffix);
    if (!pixmap.save(path))
        QTextStream(stderr) << "cannot write " << path << "\n";
    else
        QTextStream(stdout) << path << " " << pixmap.width() << "x" << pixmap.height() << "\n";
}

// A sheet drawn over its dimmed window, as the desktop shows it.
void saveSheet(QWidget* window, QWidget* sheet, const QString& name)
{
    QTest::qWait(60);
    // The window grab is copied into a modifiable pixmap, because the dimming and the sheet are
    // painted onto it.
    QPixmap base = window->grab();
    const QPixmap top = sheet->grab();
    {
        QPainter p(&base);
        // A black layer at alpha 70 of 255 dims the whole window.
        p.fillRect(QRect(QPoint(0, 0), base.deviceIndependentSize().toSize()), QColor(0, 0, 0, 70));
        const QSize size = top.deviceIndependentSize().toSize();
        // The sheet is centred horizontally, 24 pixels from the top. A 600-wide window and a
        // 400-wide sheet put it at x = 100.
        const QPoint at((window->width() - size.width()) / 2, 24);
        // A faint shadow, offset by (2, 3), is drawn before the sheet. Only its offset edges stay
        // visible.
        p.fillRect(QRect(at + QPoint(2, 3), size), QColor(0, 0, 0, 40));
        p.drawPixmap(at, top);
    }
    const QString path = QStringLiteral("%1/%2%3.png").arg(g_outDir, name, g_suffix);
    // Only successful writes are printed, and without the pixel size.
    if (base.save(path))
        QTextStream(stdout) << path << "\n";
}

// Reports launch at login as on, and every enable or disable succeeds, so the switch shows a
// steady "on" state.
class StaticLaunchAtLogin : public LaunchAtLogin
{
public:
    bool isEnabled() const override { return true; }
    std::optional<QString> enable() override { return std::nullopt; }
    std::optional<QString> disable() override { return std::nullopt; }
};

// Engines whose creation waits for ever: a download that stays in progress.
class PendingEngineFactory : public QObject, public SpeechEngineFactory
{
    Q_OBJECT
public:
    // Creation awaits the never signal. Nothing in this tool emits it, so the coroutine stays
    // suspended and the model load stays in progress until it is cancelled.
    QCoro::Task<EngineResult<std::shared_ptr<SpeechEngine>>> create(EngineConfig) override
    {
        co_await qCoro(this, &PendingEngineFactory::never);
        co_return std::shared_ptr<SpeechEngine>(std::make_shared<InstantEngine>());
    }
signals:
    void never();
};

// Writes a variant folder holding a weights.bin of the given length, creates the marker path as a
// folder, and records a download date for the name.
void putOnDisk(const QString& name, qint64 bytes)
{
    QDir().mkpath(ModelStore::variantDirectory(name));
    QFile weights(ModelStore::variantDirectory(name) + QStringLiteral("/weights.bin"));
    if (weights.open(QIODevice::WriteOnly)) {
        // resize sets the file's length without writing any content. 77'691'713 gives a file of
        // exactly that many bytes.
        weights.resize(bytes);
        weights.close();
    }
    QDir().mkpath(ModelStore::markerPath(name));
    Settings().recordModelDownloadDate(name);
}

// These two objects are shared by every environment built with the default arguments. main marks
// the hotkey as taken on this same status object while a view built from it is on screen.
HotkeyStatus hotkeyStatus;
DesktopShortcut desktopShortcut;

// Each call makes a fresh StaticLaunchAtLogin. The microphone reports Available, paste reports
// available, and opening the microphone settings does nothing. A caller can replace the shortcut
// and desktop name for the two-route shots.
GeneralSettingsPane::Environment environment(TranscriptionService* service, Settings* settings,
                                             DesktopShortcut* shortcut = &desktopShortcut,
                                             const QString& desktop = QString())
{
    GeneralSettingsPane::Environment env;
    env.hotkeyStatus = &hotkeyStatus;
    env.desktopShortcut = shortcut;
    env.desktop = desktop;
    env.transcriptionService = service;
    env.settings = settings;
    env.launchAtLogin = std::make_shared<StaticLaunchAtLogin>();
    env.microphoneStatus = []() -> QCoro::Task<MicrophoneStatus> { co_return MicrophoneStatus::Available; };
    env.pasteAvailable = [] { return true; };
    env.openMicrophoneSettings = [] {};
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-shots-XXXXXX"));
    if (!usePrivateHome(home))
        return 2;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The version comes from the QUILLO_VERSION build definition, so the About tab has a version
    // to show.
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    if (argc < 2) {
        QTextStream(stderr) << "usage: quillo-settings-screenshots <output folder> [suffix]\n";
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    g_suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(g_outDir);
    useEnglish();

    const PlatformServices platform{PlatformServices::Parts{}};
    Settings settings;
    // These seven words give the dictionary row a count and the dictionary sheet a list to draw.
    settings.setDictionaryWords({QStringLiteral("Quillo"), QStringLiteral("PulseAudio"),
                                 QStringLiteral("Kubernetes"), QStringLiteral("Müller-Lüdenscheidt"),
                                 QStringLiteral("GmbH"), QStringLiteral("Wireshark"),
                                 QStringLiteral("okay")});
    // Two models are placed on disk before the service is built, so the model tab has downloaded
    // entries with these sizes.
    putOnDisk(QStringLiteral("openai_whisper-tiny"), 77'691'713);
    putOnDisk(QStringLiteral("openai_whisper-base"), 147'951'465);
    auto factory = std::make_shared<ScriptedEngineFactory>();
    TranscriptionService service(factory, settings);
    service.setInputLanguageCode(QStringLiteral("auto"));
    // Lets the new service's pending events run before any view is built.
    QTest::qWait(50);

    {
        SettingsView view(nullptr,
                          SettingsView::Environment{environment(&service, &settings), {}, &platform});
        view.present();
        // A longer wait after the first present lets the first appearance settle, including its
        // cache refresh and permission checks.
        QTest::qWait(400);
        save(&view, QStringLiteral("settings-general"));

        // Clicking the recorder starts recording a hotkey. German and translation are switched on
        // while it records, so one picture shows all three. Afterwards, recording is ended and the
        // language settings are put back.
        view.generalPane()->hotkeyRecorder()->click();
        service.setInputLanguageCode(QStringLiteral("de"));
        service.setTranslateToEnglish(true);
        save(&view, QStringLiteral("settings-general-recording"));
        view.generalPane()->hotkeyRecorder()->endRecording();
        service.setInputLanguageCode(QStringLiteral("auto"));
        service.setTranslateToEnglish(false);

        // Another program owns the hotkey.
        hotkeyStatus.setResult(settings.hotkeyConfig(), true);
        // The warning appears from the status change alone, without reopening the view. The status
        // is marked free again right after the shot.
        QTest::qWait(50);
        save(&view, QStringLiteral("settings-general-hotkey-taken"));
        hotkeyStatus.setResult(settings.hotkeyConfig(), false);

        view.generalPane()->showDictionary();
        QTest::qWait(50);
        // The sheet is saved only if the pane reports one, and it is closed again so later shots
        // show the window alone.
        if (DictionaryEditor* sheet = view.generalPane()->dictionaryEditor()) {
            saveSheet(&view, sheet, QStringLiteral("settings-dictionary"));
            sheet->close();
        }

        // waitFor blocks until the switch completes. The cache refresh then brings the model tab
        // up to date before it is selected.
        QCoro::waitFor(service.switchModel(QStringLiteral("openai_whisper-base")));
        service.refreshCache();
        QTest::qWait(200);
        view.tabs()->setCurrentIndex(int(SettingsView::Tab::Model));
        save(&view, QStringLiteral("settings-model"));

        view.tabs()->setCurrentIndex(int(SettingsView::Tab::Advanced));
        save(&view, QStringLiteral("settings-advanced"));
        // A temperature of 0.3 moves the advanced tab away from its preset. applyPreset(Standard)
        // afterwards leaves the shared settings on that preset for the views that follow.
        settings.setTemperature(0.3f);
        save(&view, QStringLiteral("settings-advanced-custom"));
        settings.applyPreset(SettingsPreset::Standard);

        view.tabs()->setCurrentIndex(int(SettingsView::Tab::About));
        save(&view, QStringLiteral("settings-about"));
    }

    {
        // A download in progress, and the delete confirmation.
        auto pending = std::make_shared<PendingEngineFactory>();
        // With the pending factory, any model switch on this service stays in progress.
        TranscriptionService downloading(pending, settings);
        QTest::qWait(50);
        SettingsView view(nullptr,
                          SettingsView::Environment{environment(&downloading, &settings), {}, &platform});
        view.present();
        QTest::qWait(200);
        view.tabs()->setCurrentIndex(int(SettingsView::Tab::Model));
        // The returned task is not awaited, because it does not complete. The download is left in
        // progress for the next picture.
        downloading.switchModel(QStringLiteral("openai_whisper-small"));
        QTest::qWait(200);
        save(&view, QStringLiteral("settings-model-downloading"));
        // Cancelling ends the endless load before the hover and delete pictures.
        downloading.cancelLoading();
        QTest::qWait(50);
        ModelRowView* base = view.modelPane()->row(WhisperModel::Base);
        // An enter event is sent straight to the Base row at its local point (5, 5), so the row
        // gets its hover appearance without any pointer movement.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), base->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(base, &enter);
        save(&view, QStringLiteral("settings-model-hover"));
        // Clicking delete opens a confirmation box. If the pane reports none, that picture is
        // skipped.
        base->deleteButton()->click();
        QTest::qWait(50);
        if (QMessageBox* box = view.modelPane()->deleteConfirmation())
            save(box, QStringLiteral("settings-delete-model"));
    }

    {
        // A download that failed, with its reason and Retry.
        auto failing = std::make_shared<ScriptedEngineFactory>();
        // failures = 1 makes the next engine creation fail, so the switch below ends in a failed
        // download.
        failing->failures = 1;
        TranscriptionService failed(failing, settings);
        QTest::qWait(50);
        SettingsView view(nullptr, SettingsView::Environment{environment(&failed, &settings), {}, &platform});
        view.present();
        QTest::qWait(200);
        view.tabs()->setCurrentIndex(int(SettingsView::Tab::Model));
        QCoro::waitFor(failed.switchModel(QStringLiteral("openai_whisper-small")));
        QTest::qWait(100);
        save(&view, QStringLiteral("settings-model-failed"));
    }

    {
        // A separate Settings with no words gives the editor's empty state. The editor has no
        // parent, so it is grabbed as its own window.
        Settings empty;
        empty.setDictionaryWords({});
        DictionaryEditor editor(&empty);
        editor.show();
        save(&editor, QStringLiteral("settings-dictionary-empty"));
        settings.setDictionaryWords({}); // leave nothing behind in the temporary settings
    }

    {
        // Wayland: the trigger the desktop's portal bound, with the desktop's own dialog.
        DesktopShortcut portal;
        // The Portal route with a bound trigger and a configure callback that does nothing. The
        // General tab shows the desktop's trigger in place of the recorder.
        portal.setRoute(DesktopShortcut::Route::Portal);
        portal.setBound(QStringLiteral("Ctrl+Alt+D"));
        portal.setConfigure([] {});
        SettingsView view(
            nullptr, SettingsView::Environment{
                         environment(&service, &settings, &portal, QStringLiteral("KDE")), {}, &platform});
        view.present();
        QTest::qWait(200);
        save(&view, QStringLiteral("settings-general-wayland-portal"));
    }

    {
        // Wayland without a portal shortcut: the lines for Sway's configuration.
        DesktopShortcut bindings;
        // The Compositor route without a bound trigger, paired below with a named desktop, gives
        // the view the lines for that desktop's configuration.
        bindings.setRoute(DesktopShortcut::Route::Compositor);
        SettingsView view(
            nullptr, SettingsView::Environment{
                         environment(&service, &settings, &bindings, QStringLiteral("sway")), {}, &platform});
        view.present();
        QTest::qWait(200);
        save(&view, QStringLiteral("settings-general-wayland-bindings"));
    }
    return 0;
}

#include "SettingsScreenshots.moc"
