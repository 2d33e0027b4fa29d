// Renders every window and panel state offscreen into PNG files, for the README and for looking at
// the views without a desktop: quillo-ui-screenshots <output folder> [suffix]
// Run it with QT_QPA_PLATFORM=offscreen and QT_SCALE_FACTOR=1 or 2 (scripts/screenshots.sh).
#include "UiTestSupport.h"
#include "support/PrivateHome.h"

#include "dictation/CycleErrors.h"
#include "dictation/DictationCommands.h"
#include "dictation/HotkeyStatus.h"
#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "history/TranscriptionHistory.h"
#include "platform/DesktopShortcut.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/HistoryWindow.h"
#include "ui/HistoryWindowView.h"
#include "ui/Icons.h"
#include "ui/RecordingOverlay.h"
#include "ui/TranscriptionRow.h"
#include "ui/TrayItem.h"
#include "ui/TrayPanel.h"
#include "ui/WelcomeWindow.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

// Output folder and file-name suffix, set once in main from the arguments before any shot is
// taken. Every writer builds "<folder>/<name><suffix>.png", so the name "panel-idle" with the
// suffix "-b" becomes "<folder>/panel-idle-b.png".
QString g_outDir;
QString g_suffix;

// Grabs the widget as it is now and writes it as a PNG. On success it prints the path and the
// pixel size, and on failure it prints an error line to stderr. A failed write never stops the
// run, so the remaining shots are still taken.
void save(QWidget* widget, const QString& name)
{
    // Popups are first shrunk or grown to fit their content, so the picture has no leftover space.
    // Other windows keep the size they already have.
    if (widget->windowType() == Qt::Popup)
        widget->adjustSize();
    // The short wait lets pending layout and paint events run. Without it, the grab can show the
    // widget as it was before the last state change.
    QTest::qWait(60);
    const QPixmap pixmap = widget->grab();
    const QString path = QStringLiteral("%1/%2%3.png").arg(g_outDir, name, g_suffix);
    if (!pixmap.save(path))
        QTextStream(stderr) << "cannot write " << path << "\n";
    else
        QTextStream(stdout) << path << " " << pixmap.width() << "x" << pixmap.height() << "\n";
}

// A panel shown as the popup is, in a frame, with the state prepared by `prepare`.
void panelShot(const QString& name, const std::function<void(RecordingState&)>& prepare)
{
    // Each panel shot builds its own state, service and commands, so nothing carries over from an
    // earlier picture. All of them are locals that live until save has written the file.
    RecordingState state;
    RecordingService service{refusingCollaborators()};
    DictationCommands commands{service};
    TrayPanel panel(&state, &commands);
    // The flags are set before show, so the panel appears as a frameless popup. Because the window
    // type is Popup, save also sizes it to its content.
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // prepare runs before show, so the first paint already has the prepared state. For
    // "panel-recording", prepare itself blocks until the duration reaches one second.
    prepare(state);
    panel.show();
    save(&panel, name);
}

TranscriptionEntry entry(const QString& text, const QString& language, qint64 secondsAgo)
{
    // The entry is made with the current time, then backdated by secondsAgo. For example, 6 * 60
    // gives an entry stamped six minutes before now, so the filled history shows entries of
    // different ages.
    TranscriptionEntry e = TranscriptionEntry::make(text, language);
    e.timestamp = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    return e;
}

// The hotkey step's situations besides a free combination.
struct HotkeySituation
{
    // Passed to HotkeyStatus::setResult as the result for the stored combination; false means the
    // combination is free.
    bool taken = false;
    DesktopShortcut::Route route = DesktopShortcut::Route::OwnHotkey;
    // Handed to the onboarding environment as its desktop name. It stays empty unless a shot sets
    // it.
    QString desktop;
};

void onboardingShot(const QString& name, bool microphone, bool paste, int modelState,
                    const HotkeySituation& hotkey = {})
{
    Settings settings;
    HotkeyStatus status;
    // The hotkey result is recorded before the window exists, so the hotkey step reads it on its
    // first appearance.
    status.setResult(settings.hotkeyConfig(), hotkey.taken);
    DesktopShortcut shortcut;
    shortcut.setRoute(hotkey.route);
    // modelState: 0 not started, 1 loading, 2 ready, 3 failed
    auto factory = std::make_shared<ScriptedEngineFactory>();
    // modelState 3 makes the first engine creation fail. modelState 1 delays creation by 60000 ms,
    // far longer than the 30 ms wait before the grab, so the download is still in progress in the
    // picture.
    factory->failures = modelState == 3 ? 1 : 0;
    if (modelState == 1)
        factory->delayMs = 60000; // still downloading when the picture is taken
    TranscriptionService service(factory, settings);
    FakeMicrophoneAccess mic;
    mic.granted = microphone;
    OnboardingView::Environment env;
    env.transcriptionService = &service;
    env.microphoneAccess = &mic;
    // paste is captured by value, so the callback returns the same answer for as long as the view
    // asks.
    env.canSynthesizePaste = [paste] { return paste; };
    env.openMicrophoneSettings = [] { return true; };
    env.settings = &settings;
    env.hotkeyStatus = &status;
    env.desktopShortcut = &shortcut;
    env.desktop = hotkey.desktop;
    WelcomeWindow window(env);
    window.show();
    QTest::qWait(50);
    // State 0 never starts a download. State 1 starts one and waits only 30 ms. States 2 and 3
    // wait up to 2000 ms for loading to end, which gives a ready model for 2 and a failed one for
    // 3. The qWaitFor result is discarded, so a timeout still produces a picture.
    if (modelState >= 1) {
        window.onboardingView()->downloadModel();
        if (modelState >= 2)
            (void)QTest::qWaitFor([&] { return !window.onboardingView()->isLoadingModel(); }, 2000);
        QTest::qWait(30);
    }
    save(&window, name);
}

// The overlay in one phase, over a plain backdrop so its rounded edge shows.
void overlayShot(const QString& name, const std::function<void(RecordingState&)>& prepare)
{
    RecordingState state;
    RecordingService service{refusingCollaborators()};
    DictationCommands commands{service};
    RecordingOverlay overlay(&state, &commands);
    prepare(state);
    // The overlay is grabbed without ever being shown, after a short wait for its prepared state
    // to be painted.
    QTest::qWait(60);
    const QPixmap top = overlay.grab();
    // The canvas is the overlay's device-independent size plus 20 pixels on every side. A 300x60
    // overlay gives a 340x100 canvas.
    const QSize size = top.deviceIndependentSize().toSize() + QSize(40, 40);
    const qreal dpr = top.devicePixelRatio();
    // The canvas takes the grab's device pixel ratio, so scale-2 runs stay sharp. With a ratio of
    // 2, the 340x100 canvas holds 680x200 physical pixels, and those are the numbers printed after
    // the path.
    QPixmap canvas(size * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(QColor(0xe9, 0xea, 0xee));
    {
        // The painter lives in its own scope, so it has finished drawing before the canvas is
        // saved.
        QPainter p(&canvas);
        // Drawing at (20, 20) centres the overlay inside the 20-pixel margin.
        p.drawPixmap(QPoint(20, 20), top);
    }
    const QString path = QStringLiteral("%1/%2%3.png").arg(g_outDir, name, g_suffix);
    // Only a successful write is reported. Unlike save, a failure prints nothing.
    if (canvas.save(path))
        QTextStream(stdout) << path << " " << canvas.width() << "x" << canvas.height() << "\n";
}

// The panel opened from a tray icon at the right end of a top bar: a small desktop drawn around
// it, with the panel where TrayItem puts it.
void panelAtEdgeShot(const QString& name)
{
    RecordingState state;
    RecordingService service{refusingCollaborators()};
    DictationCommands commands{service};
    TrayPanel panel(&state, &commands);
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The panel gets a model-not-loaded transcription failure before it is shown, so the picture
    // has the panel in its error state.
    state.setError(CycleErrors::transcriptionFailed(
        Error(Error::Kind::ModelNotLoaded, qtTrId("error.modelNotLoaded"), QStringLiteral("load failed"))));
    panel.show();
    // save is not used here, so the popup is sized to its content by hand before the grab.
    panel.adjustSize();
    QTest::qWait(60);
    const QPixmap shot = panel.grab();
    // The drawn desktop is 560x440 logical pixels with a 26-pixel bar across the top. The icon
    // sits 24 pixels from the right edge, which gives the rect (536, 3, 20, 20).
    const QSize screen(560, 440);
    const int bar = 26;
    const QRect icon(screen.width() - 24, 3, 20, 20);
    // The usable area is everything below the bar: (0, 26, 560, 414).
    const QRect area(0, bar, screen.width(), screen.height() - bar);
    // The panel's position comes from TrayItem::panelGeometry, the same placement function, so the
    // picture follows its rule for an icon at the right end of the bar.
    const QRect placed = TrayItem::panelGeometry(icon, QPoint(), area, panel.size());
    const qreal dpr = shot.devicePixelRatio();
    QPixmap canvas(screen * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(QColor(0x4a, 0x5d, 0x7a));
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, 0, screen.width(), bar), QColor(0x24, 0x26, 0x2b));
        const QIcon glyph = Icons::icon(QStringLiteral("mic"), QColor(0xee, 0xee, 0xee));
        // The glyph is inset by 2 pixels on each side of the icon rect, which paints it at (538,
        // 5, 16, 16).
        glyph.paint(&p, icon.adjusted(2, 2, -2, -2));
        p.drawPixmap(placed.topLeft(), shot);
    }
    const QString path = QStringLiteral("%1/%2%3.png").arg(g_outDir, name, g_suffix);
    if (canvas.save(path))
        QTextStream(stdout) << path << " " << canvas.width() << "x" << canvas.height() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The temporary home is created and put in place before QApplication is constructed. On
    // failure the tool exits with 2, the same code as the usage error. QTemporaryDir removes the
    // folder when main returns.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-shots-XXXXXX"));
    if (!usePrivateHome(home))
        return 2;
    QApplication app(argc, argv);
    // Windows and popups closed between shots never end the application while later shots are
    // still running event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        QTextStream(stderr) << "usage: quillo-ui-screenshots <output folder> [suffix]\n";
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    g_suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // mkpath also creates missing parent folders. Its result is not checked, so an unusable folder
    // shows up as one "cannot write" line per picture.
    QDir().mkpath(g_outDir);
    // The language is set before any widget is built, so every shot is created with it.
    useEnglish();

    panelShot(QStringLiteral("panel-idle"), [](RecordingState&) {});
    panelShot(QStringLiteral("panel-recording"), [](RecordingState& s) {
        s.startRecording();
        (void)QTest::qWaitFor([&] { return s.duration() >= 1.0; }, 3000);
    });
    // stopRecording is called straight from the idle state.
    panelShot(QStringLiteral("panel-transcribing"), [](RecordingState& s) { s.stopRecording(); });
    panelShot(QStringLiteral("panel-recent-and-error"), [](RecordingState& s) {
        for (const char* text :
             {"Bitte schick mir die Unterlagen bis Freitag.", "Meeting moved to 3 pm, see you there.",
              "Einkaufsliste: Milch, Brot, Äpfel und ein sehr langer Eintrag, der abgeschnitten wird."}) {
            // Each text is added after a stopRecording, as the end of one cycle. The error is set
            // after all three, so the picture shows both the recent list and the error.
            s.stopRecording();
            s.addTranscription(QString::fromUtf8(text));
        }
        s.setError(CycleErrors::microphoneDenied(MicrophoneStatus::NoSoundServer));
    });

    {
        // This scope destroys the history and its window before the overlay shots begin.
        TranscriptionHistory history;
        // The same window is first saved empty and then refilled. The refill shows that it follows
        // the history's entries without being rebuilt.
        history.setEntries({});
        HistoryWindow window(&history, nullptr);
        window.show();
        save(&window, QStringLiteral("history-empty"));

        history.setEntries({
            entry(QStringLiteral("Bitte schick mir die Unterlagen bis Freitag, dann kann ich sie am "
                                 "Wochenende durchsehen."),
                  QStringLiteral("de"), 40),
            entry(QStringLiteral("Meeting moved to 3 pm, see you there."), QStringLiteral("en"), 6 * 60),
            entry(QStringLiteral("Rappelle-moi demain matin."), QStringLiteral("fr"), 2 * 3600),
            entry(QStringLiteral(
                      "Notiz: Das Angebot gilt bis Ende des Monats. Danach ändern sich die Preise für alle "
                      "Pakete, auch für bestehende Kunden, und wir müssen die Verträge neu verhandeln, "
                      "was einige Wochen dauern kann und viel Abstimmung braucht."),
                  QStringLiteral("auto"), 26 * 3600),
            entry(QStringLiteral("Hej, vi ses i morgon!"), QStringLiteral("sv"), 3 * 86400),
        });
        QTest::qWait(30);
        save(&window, QStringLiteral("history-filled"));

        // Requesting delete-all opens a confirmation box. If the view reports no box, that picture
        // is skipped.
        window.view()->requestDeleteAll();
        QTest::qWait(50);
        if (QMessageBox* box = window.view()->deleteAllConfirmation())
            save(box, QStringLiteral("history-delete-all"));
    }

    overlayShot(QStringLiteral("overlay-recording"), [](RecordingState& s) {
        // The three steps go through starting, then recording, and set a 0.35 input level, so the
        // picture has a level to draw.
        s.beginStarting();
        s.startRecording();
        s.setInputLevel(0.35);
    });
    overlayShot(QStringLiteral("overlay-starting"), [](RecordingState& s) { s.beginStarting(); });
    overlayShot(QStringLiteral("overlay-transcribing"), [](RecordingState& s) {
        // The transcribing phase is reached through a start followed by a stop.
        s.startRecording();
        s.stopRecording();
    });
    panelAtEdgeShot(QStringLiteral("panel-at-right-edge"));

    // The arguments after the name are microphone granted, paste available and model state (0 to
    // 3).
    onboardingShot(QStringLiteral("onboarding-start"), false, false, 0);
    onboardingShot(QStringLiteral("onboarding-downloading"), true, false, 1);
    onboardingShot(QStringLiteral("onboarding-failed"), true, true, 3);
    onboardingShot(QStringLiteral("onboarding-ready"), true, true, 2);
    onboardingShot(QStringLiteral("onboarding-hotkey-taken"), true, true, 2, {.taken = true});
    // The Compositor route, together with a named desktop, gives the onboarding hotkey step with
    // desktop-specific lines.
    onboardingShot(QStringLiteral("onboarding-wayland-bindings"), true, true, 2,
                   {.route = DesktopShortcut::Route::Compositor, .desktop = QStringLiteral("sway")});
    return 0;
}
