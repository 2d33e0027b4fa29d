// The tray panel, its rows, the tray icon's tooltip and the model preload, offscreen.
#include "UiTestSupport.h"
#include "settings/SettingsKeys.h"

#include "dictation/CycleErrors.h"
#include "dictation/DictationCommands.h"
#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "platform/OverlaySurface.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "support/LogCapture.h"
#include "ui/ModelPreload.h"
#include "ui/PanelWidgets.h"
#include "ui/RecordingOverlay.h"
#include "ui/Theme.h"
#include "ui/TranscriptionRow.h"
#include "ui/TrayIconImage.h"
#include "ui/TrayItem.h"
#include "ui/TrayPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fixture, and members are built in declaration order: state, then service,
// then commands. The tests call state's methods directly to drive the widgets; service only writes
// into state once a test links them, as the failed-start test does.
class TrayPanelTest : public ::testing::Test
{
protected:
    // Runs before every test; the texts expected below are the English ones, so tests compare
    // labels and messages literally.
    void SetUp() override { useEnglish(); }

    RecordingState state;
    // A start ends with "Mikrofon-Zugriff verweigert".
    RecordingService service{refusingCollaborators()};
    // commands binds to service in its initializer, so it must stay declared after service;
    // members are initialized in declaration order, and moving it up would hand it an
    // unconstructed service.
    DictationCommands commands{service};
};

// Keeps the order that view.rows() gives, so equality with a list checks display order, not just
// which texts are present.
QStringList rowTexts(const TrayPanel& view)
{
    QStringList texts;
    for (const TranscriptionRow* row : view.rows())
        texts << row->item().text;
    return texts;
}

// Truncation, not rounding: 59.999 gives 0:59 and 0.99 gives 0:00. Minutes never roll over into
// hours, so 4500 s is 75:00. A negative input drops its sign: -3.2 shows as 0:03.
TEST(FormatDuration, TruncatesToWholeSecondsWithoutHours)
{
    const struct
    {
        double seconds;
        const char* shown;
    } cases[] = {{0, "0:00"},  {0.99, "0:00"}, {9.5, "0:09"},   {59.999, "0:59"},
                 {60, "1:00"}, {75.9, "1:15"}, {4500, "75:00"}, {-3.2, "0:03"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatDuration(c.seconds), QString::fromLatin1(c.shown)) << c.seconds;
}

TEST_F(TrayPanelTest, IdleShowsGreenReadyHeaderAndOnlyTheActions)
{
    TrayPanel view(&state, &commands);
    view.show();
    EXPECT_EQ(view.statusText(), QStringLiteral("Ready"));
    EXPECT_EQ(view.statusColor(), Theme::green());
    EXPECT_FALSE(view.isDurationVisible());
    EXPECT_FALSE(view.isRecentSectionVisible());
    EXPECT_FALSE(view.isErrorVisible());
    // The header's divider and the one between start/stop and the other entries.
    EXPECT_EQ(view.visibleDividerCount(), 2);
    EXPECT_EQ(view.startStopButton()->text(), QStringLiteral("Start Recording"));
    EXPECT_EQ(view.startStopButton()->symbol(), QStringLiteral("mic.fill"));
    EXPECT_TRUE(view.startStopButton()->isEnabled());
    EXPECT_EQ(view.historyButton()->text(), QStringLiteral("History…"));
    EXPECT_EQ(view.settingsButton()->trailingText(), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(view.quitButton()->trailingText(), QStringLiteral("Ctrl+Q"));
    // The panel is sized to the fixed panelWidth constant, not to its content.
    EXPECT_EQ(view.width(), TrayPanel::panelWidth);
}

TEST_F(TrayPanelTest, RecordingShowsRedHeaderDurationAndStopEntry)
{
    TrayPanel view(&state, &commands);
    view.show();
    // The panel is already shown, so every check below depends on the panel reacting to the state
    // change by itself.
    state.startRecording();
    EXPECT_EQ(view.statusText(), QStringLiteral("Recording"));
    EXPECT_EQ(view.statusColor(), Theme::red());
    EXPECT_TRUE(view.isDurationVisible());
    EXPECT_EQ(view.durationText(), QStringLiteral("0:00"));
    EXPECT_EQ(view.startStopButton()->text(), QStringLiteral("Stop Recording"));
    EXPECT_EQ(view.startStopButton()->symbol(), QStringLiteral("stop.fill"));

    // The header follows the state's duration as its timer ticks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.duration() > 0.4; }, 3000));
    // Compared with formatDuration of the current duration rather than a fixed text, because how
    // many ticks have passed by now depends on timing.
    EXPECT_EQ(view.durationText(), formatDuration(state.duration()));

    // The icon at 75.9 s: red filled microphone, 1:15 in the tooltip.
    EXPECT_EQ(TrayIconImage::symbol(true), QStringLiteral("mic.fill"));
    // 75.9 s truncates to 75 whole seconds, 1 minute 15, just as formatDuration does.
    EXPECT_EQ(TrayIconImage::toolTip(true, false, 75.9), QStringLiteral("Quillo – recording 1:15"));
    EXPECT_EQ(TrayIconImage::symbol(false), QStringLiteral("mic"));
    EXPECT_EQ(TrayIconImage::toolTip(false, false, 75.9), QStringLiteral("Quillo – ready"));
}

TEST_F(TrayPanelTest, TranscribingShowsOrangeHeaderAndDisablesStartStop)
{
    TrayPanel view(&state, &commands);
    view.show();
    state.startRecording();
    // Stopping after a start puts the state into transcribing. The start/stop entry falls back to
    // its start label but stays disabled until a transcription arrives.
    state.stopRecording();
    EXPECT_EQ(view.statusText(), QStringLiteral("Transcribing…"));
    EXPECT_EQ(view.statusColor(), Theme::orange());
    EXPECT_FALSE(view.isDurationVisible());
    EXPECT_FALSE(view.startStopButton()->isEnabled());
    EXPECT_EQ(view.startStopButton()->text(), QStringLiteral("Start Recording"));

    // Delivering a transcription ends the transcribing phase; the entry is enabled again and the
    // header returns to Ready.
    state.addTranscription(QStringLiteral("fertig"));
    EXPECT_TRUE(view.startStopButton()->isEnabled());
    EXPECT_EQ(view.statusText(), QStringLiteral("Ready"));
}

TEST_F(TrayPanelTest, OpenedDuringATranscriptionTheFirstEntryKeepsTheKeyboardAndTabReachesHistory)
{
    TrayPanel view(&state, &commands);
    state.startRecording();
    state.stopRecording();
    // The state is already transcribing when the panel first shows, so the initial focus is chosen
    // with start/stop disabled.
    view.show();
    view.activateWindow();
    // focusWidget only reports a widget of the active window, so the test waits for activation
    // before checking the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(QApplication::focusWidget(), view.cancelButton()) << "start/stop is disabled meanwhile";

    // The transcription ends while the panel is open: cancel goes away, the keyboard returns to
    // start/stop instead of falling through to History, and Tab then reaches History.
    state.addTranscription(QStringLiteral("fertig"));
    EXPECT_EQ(QApplication::focusWidget(), view.startStopButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.historyButton());
}

TEST_F(TrayPanelTest, ThreeItemsNewestFirstAndDeletingTheMiddleKeepsTheOrder)
{
    TrayPanel view(&state, &commands);
    view.show();
    // Each pass calls stopRecording before addTranscription, so every text arrives the way a cycle
    // ends. Three passes give three rows.
    for (const char* text : {"eins", "zwei", "drei"}) {
        state.stopRecording();
        state.addTranscription(QString::fromLatin1(text));
    }
    ASSERT_TRUE(view.isRecentSectionVisible());
    EXPECT_EQ(rowTexts(view), (QStringList{"drei", "zwei", "eins"}));
    // One more divider than the idle panel's two, once the recent section shows.
    EXPECT_EQ(view.visibleDividerCount(), 3);

    // The delete button shows only while the pointer is over its row.
    TranscriptionRow* middle = view.rows().at(1);
    EXPECT_FALSE(middle->deleteButton()->isVisible());
    // Mouse moves only reach a window that is exposed. Moving first to a corner makes the second
    // move a real change of position onto the row.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(&view, QPoint(2, 2));
    QTest::mouseMove(&view, middle->mapTo(&view, middle->rect().center()));
    // Hovering is updated from events, so the test waits for it instead of checking right after
    // the move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return middle->isHovering(); }, 1000));
    EXPECT_TRUE(middle->deleteButton()->isVisible());
    EXPECT_FALSE(view.rows().at(0)->deleteButton()->isVisible());

    // Taken before the delete, so the check below shows that removing a history row does not
    // change the last transcription.
    const QString lastBefore = state.lastTranscription();
    QTest::mouseClick(middle->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(view), (QStringList{"drei", "eins"}));
    EXPECT_EQ(state.lastTranscription(), lastBefore);

    // Removing the rest hides the section again.
    for (TranscriptionRow* row : view.rows())
        emit row->deleteRequested(row->item().id);
    EXPECT_FALSE(view.isRecentSectionVisible());
}

TEST_F(TrayPanelTest, ClickingARowCopiesItsTextAndShowsTheCheckmarkForAboutOneAndAHalfSeconds)
{
    TrayPanel view(&state, &commands);
    view.show();
    state.stopRecording();
    state.addTranscription(QStringLiteral("Hallo Welt"));
    // A different text is put on the clipboard first, so the check below shows the click replaced
    // it.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));

    TranscriptionRow* row = view.rows().at(0);
    // Captures log output during the copy; the click is expected to log nothing.
    LogCapture log;
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hallo Welt"));
    EXPECT_TRUE(row->showCopiedFeedback());
    EXPECT_TRUE(log.lines().isEmpty());
    // Copying leaves the history at its single entry; it adds nothing.
    EXPECT_EQ(state.transcriptionHistory().size(), 1);

    // Still shown after 1 s, then gone within 2 s more: this bounds the checkmark's lifetime
    // between about 1 and 3 s.
    QTest::qWait(1000);
    EXPECT_TRUE(row->showCopiedFeedback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->showCopiedFeedback(); }, 2000));
}

TEST_F(TrayPanelTest, AFailedStartShowsTheErrorUntilARecordingStarts)
{
    // Without this link, the service's failed start would never reach state, and the panel would
    // show no error.
    service.setRecordingState(&state); // as the application does at launch
    TrayPanel view(&state, &commands);
    view.show();

    // The click goes through commands to the service, whose collaborators refuse the start.
    QTest::mouseClick(view.startStopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isErrorVisible(); }, 2000));
    // The panel names what is missing: Linux has no microphone permission to deny.
    EXPECT_EQ(view.errorText(),
              QStringLiteral("No microphone: the sound server offers no input device. Connect "
                             "a microphone or choose one in the sound settings."));
    ASSERT_TRUE(state.error());
    // The state keeps the raw detail, while the panel shows its own translated wording for the
    // same failure.
    EXPECT_EQ(state.error()->detail(), QStringLiteral("Mikrofon-Zugriff verweigert"));
    EXPECT_EQ(view.statusText(), QStringLiteral("Ready"));
    EXPECT_FALSE(state.isRecording());

    // Ending a cycle, even with an empty transcription, leaves the error shown; only the next
    // startRecording clears it.
    state.stopRecording();
    state.addTranscription(QString());
    EXPECT_TRUE(view.isErrorVisible());
    state.startRecording();
    EXPECT_FALSE(view.isErrorVisible());
}

TEST_F(TrayPanelTest, ActionsAreSignalled)
{
    TrayPanel view(&state, &commands);
    // The spies are attached before show, so the appeared signal emitted on showing is counted
    // exactly once.
    QSignalSpy history(&view, &TrayPanel::historyRequested);
    QSignalSpy settings(&view, &TrayPanel::settingsRequested);
    QSignalSpy quit(&view, &TrayPanel::quitRequested);
    QSignalSpy appeared(&view, &TrayPanel::appeared);
    view.show();
    QTest::mouseClick(view.historyButton(), Qt::LeftButton);
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    QTest::mouseClick(view.quitButton(), Qt::LeftButton);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(appeared.count(), 1);
}

TEST_F(TrayPanelTest, WithoutATrayThePanelOpensAsAWindowAtStart)
{
    TrayItem tray(&state, &commands);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen has none
    // With no tray available, start opens the panel as an ordinary top-level window instead of
    // leaving it hidden.
    tray.start();
    ASSERT_NE(tray.panel(), nullptr);
    EXPECT_TRUE(tray.panel()->isVisible());
    EXPECT_EQ(tray.panel()->windowType(), Qt::Window);
    EXPECT_EQ(tray.panel()->windowTitle(), QStringLiteral("Quillo"));

    // The tray's tooltip and its menu entry follow the state.
    state.startRecording();
    // The tooltip shows 0:00 right after the start, using the same formatting as the panel header.
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("Quillo – recording 0:00"));
    EXPECT_EQ(tray.startStopAction()->text(), QStringLiteral("Stop Recording"));
    state.stopRecording();
    // While transcribing, the menu action is disabled, like the panel's start/stop entry.
    EXPECT_FALSE(tray.startStopAction()->isEnabled());
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("Quillo – transcribing…"));
}

// Both keys are removed from the standard settings file before each test. Every test starts with
// onboarding not completed and no stored model, so a value written by an earlier test cannot leak
// in.
class ModelPreloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsFile::standard().remove(SettingsKeys::onboardingCompleted.key());
        SettingsFile::standard().remove(SettingsKeys::lastUsedModel.key());
    }
    // As used below, the scripted factory appends each requested model name to requested, and
    // fails as many loads as failures says.
    std::shared_ptr<ScriptedEngineFactory> factory = std::make_shared<ScriptedEngineFactory>();
    Settings settings;
};

TEST_F(ModelPreloadTest, LoadsTheLastUsedModelOnlyAfterOnboardingAndWhenNotReady)
{
    TranscriptionService service(factory, settings);
    ModelPreload::run(service, settings);
    // settle lets pending work finish, so an empty list really means no load was requested, not
    // that it had not started yet.
    settle();
    EXPECT_TRUE(factory->requested.isEmpty()) << "no load before onboarding is completed";

    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    ModelPreload::run(service, settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.downloadStatus().isReady(); }, 3000));
    // No last-used model is stored in this test, so the single request is for the model name shown
    // here.
    EXPECT_EQ(factory->requested, QStringList{QStringLiteral("openai_whisper-tiny")});

    ModelPreload::run(service, settings);
    settle();
    // Still one request after the third run: a model that is already ready is left alone.
    EXPECT_EQ(factory->requested.size(), 1) << "a ready model is not loaded again";
}

TEST_F(ModelPreloadTest, AFailedLoadIsTriedAgainAtTheNextOpening)
{
    SettingsFile::standard().setValue(SettingsKeys::onboardingCompleted.key(), true);
    SettingsFile::standard().setValue(SettingsKeys::lastUsedModel.key(),
                                      QStringLiteral("openai_whisper-base"));
    // Exactly one load fails. The second run below must load again, which puts the same name into
    // requested twice.
    factory->failures = 1;
    TranscriptionService service(factory, settings);
    ModelPreload::run(service, settings);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service.downloadStatus().kind() == ModelDownloadStatus::Kind::Failed; }, 3000));
    ModelPreload::run(service, settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.downloadStatus().isReady(); }, 3000));
    EXPECT_EQ(factory->requested, (QStringList{"openai_whisper-base", "openai_whisper-base"}));
}

} // namespace

namespace {

// The darkest or the lightest opaque pixel of an icon, as its lightness.
int glyphLightness(const QIcon& icon)
{
    // The pixmap is converted to ARGB32 so that pixelColor reports a true alpha. The scan keeps
    // the lightness of the first pixel, in row order, with the strictly highest alpha; a fully
    // transparent image returns -1.
    const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    int best = -1;
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > alpha) {
                alpha = c.alpha();
                best = c.lightness();
            }
        }
    }
    return best;
}

TEST_F(TrayPanelTest, TrayIconHasALookForEachPhase)
{
    TrayItem tray(&state, &commands);
    const struct
    {
        const char* phase;
        std::function<void()> step;
        TrayIconImage::Look look;
        QString symbol;
    } phases[] = {
        {"idle", [] {}, TrayIconImage::Look::Idle, QStringLiteral("mic")},
        {"starting", [&] { state.beginStarting(); }, TrayIconImage::Look::Starting, QStringLiteral("mic")},
        {"recording", [&] { state.startRecording(); }, TrayIconImage::Look::Recording,
         QStringLiteral("mic.fill")},
        {"transcribing", [&] { state.stopRecording(); }, TrayIconImage::Look::Transcribing,
         QStringLiteral("mic.fill")},
        {"delivered", [&] { state.addTranscription(QStringLiteral("done")); }, TrayIconImage::Look::Idle,
         QStringLiteral("mic")},
    };
    QList<QColor> colours;
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        p.step();
        ASSERT_TRUE(tray.iconLook().has_value());
        EXPECT_EQ(*tray.iconLook(), p.look);
        EXPECT_EQ(TrayIconImage::symbol(p.look), p.symbol);
        // Each look's colour is asked for with black as the second argument, so the comparisons
        // below hold for that input.
        colours << TrayIconImage::color(p.look, Qt::black);
    }
    EXPECT_EQ(colours[2], Theme::red());
    // Recording is pure red, and transcribing and starting must each differ from their
    // neighbouring phase, so every phase can be told apart by colour.
    EXPECT_NE(colours[3], colours[2]) << "transcribing looks different from recording";
    EXPECT_NE(colours[1], colours[0]) << "starting looks different from idle";
    // The delivered step ends the cycle, so the state is left neither recording nor transcribing.
    EXPECT_FALSE(state.isRecording() || state.isTranscribing());
}

// How much of `icon`'s pixmap at `size` stands out from a panel of colour `panel`: the share of
// its pixels whose lightness differs from the panel's by more than 100 once drawn over it.
double standsOut(const QIcon& icon, int size, const QColor& panel)
{
    // The image is filled with the panel colour first, so transparent icon pixels keep the panel's
    // lightness and never count as standing out.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(panel);
    {
        QPainter painter(&image);
        // A device pixel ratio of 1.0 asks for a pixmap exactly size pixels wide, not one scaled
        // for the screen.
        painter.drawPixmap(0, 0, icon.pixmap(QSize(size, size), 1.0));
    }
    int distinct = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            distinct += std::abs(image.pixelColor(x, y).lightness() - panel.lightness()) > 100;
    // At 22 px there are 484 pixels, so the 0.08 threshold used below needs at least 39 pixels
    // that differ by more than 100 in lightness.
    return double(distinct) / (size * size);
}

// The rows of the pixmap at `size` that hold anything: first and last.
std::pair<int, int> paintedRows(const QIcon& icon, int size)
{
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // Both stay -1 if no pixel has any alpha. first is set once, at the first painted row; last
    // follows every painted row.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                first = first < 0 ? y : first;
                last = y;
            }
    return {first, last};
}

TEST_F(TrayPanelTest, TrayIconReadsOnLightAndDarkPanelsInEverySlot)
{
    // A StatusNotifier host such as swaybar draws the pixmap as given, whatever the desktop's
    // theme: the icon must read on a dark bar and on a light one, in every look.
    TrayItem tray(&state, &commands);
    // Two dark panels and two light ones, from pure black to pure white.
    const QColor panels[] = {QColor(0, 0, 0), QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0),
                             QColor(0xff, 0xff, 0xff)};
    const QPalette original = QApplication::palette();
    // A palette with almost black window text, as a light theme has; the icons must still stand
    // out on the black panels below.
    QPalette light = original;
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    QApplication::setPalette(light);
    // settle lets the palette change reach the widgets before icons are built.
    settle();
    for (const auto look : {TrayIconImage::Look::Idle, TrayIconImage::Look::Starting,
                            TrayIconImage::Look::Recording, TrayIconImage::Look::Transcribing}) {
        // nullopt means the tray gave no foreground colour, so the icon chooses its own colours.
        const QIcon icon = TrayIconImage::trayIcon(look, std::nullopt);
        for (const int size : {16, 22, 24, 32, 44, 48}) {
            SCOPED_TRACE(testing::Message() << "look " << int(look) << ", " << size << " px");
            EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)))
                << "a pixmap of its own for each slot, not one scaled by the host";
            for (const QColor& panel : panels)
                EXPECT_GT(standsOut(icon, size, panel), 0.08) << panel.name().toStdString();
            // The whole icon, centred in its square (a host that crops shows all of it).
            const auto [first, last] = paintedRows(icon, size);
            // The painted rows must span nearly the full height. At 22 px, ink is needed in row 0
            // or 1 and in row 20 or 21.
            EXPECT_LE(first, 1);
            EXPECT_GE(last, size - 2);
        }
    }
    // What the tray item shows is that icon, also with a light theme's palette.
    for (const QColor& panel : panels)
        EXPECT_GT(standsOut(tray.trayIcon()->icon(), 22, panel), 0.08) << panel.name().toStdString();
    // The original palette is restored so later tests do not run with the changed one.
    QApplication::setPalette(original);

    // A tray that tells its foreground colour gets the glyph in it, as its other icons are.
    const QIcon told = TrayIconImage::trayIcon(TrayIconImage::Look::Idle, QColor(Qt::white));
    // A white foreground yields a glyph whose most opaque pixel has lightness above 200. On black
    // it must stand out in more than 5 % of the pixels.
    EXPECT_GT(glyphLightness(told), 200);
    EXPECT_GT(standsOut(told, 22, QColor(0, 0, 0)), 0.05);
}

TEST(PanelPlacement, ThePanelStaysEntirelyOnTheScreenOfTheTrayIcon)
{
    const QSize panel(300, 210);
    const struct
    {
        const char* name;
        QRect area;
        QRect icon;
        QPoint cursor;
        QSize size;
        bool below;
    } cases[] = {
        {"top right, 100 %", QRect(0, 0, 1280, 800), QRect(1256, 0, 24, 24), {}, panel, true},
        // 200 %: the same screen in device-independent pixels.
        {"top right, 200 %", QRect(0, 0, 640, 400), QRect(628, 0, 12, 12), {}, panel, true},
        {"bottom right, second screen",
         QRect(1280, 0, 1920, 1080),
         QRect(3176, 1056, 24, 24),
         {},
         panel,
         false},
        {"bottom left", QRect(0, 0, 1280, 800), QRect(0, 776, 24, 24), {}, panel, false},
        {"no icon geometry: at the cursor", QRect(0, 0, 1280, 800), QRect(), QPoint(1279, 10), panel, true},
        {"taller than the screen", QRect(0, 0, 640, 180), QRect(600, 0, 24, 24), {}, panel, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // panelGeometry takes the icon rectangle, the cursor, the screen's free area and the panel
        // size, and returns where the panel goes.
        const QRect placed = TrayItem::panelGeometry(c.icon, c.cursor, c.area, c.size);
        EXPECT_EQ(placed.size(), c.size);
        // Left and right are always kept inside the area. With the cursor at x 1279 and
        // area.right() equal to 1279, a 300 px panel must start at x 980 or further left.
        EXPECT_GE(placed.left(), c.area.left());
        EXPECT_LE(placed.right(), c.area.right());
        EXPECT_GE(placed.top(), c.area.top());
        // The bottom is only checked when the panel fits. In the taller-than-the-screen case, 210
        // px in 180, only the top and the sides are checked.
        if (c.size.height() <= c.area.height()) {
            EXPECT_LE(placed.bottom(), c.area.bottom());
        }
        // Above or below the icon is only checked when the icon has geometry and the panel is
        // strictly shorter than the area.
        if (c.icon.isValid() && c.size.height() < c.area.height()) {
            if (c.below) {
                EXPECT_GT(placed.top(), c.icon.bottom());
            } else {
                EXPECT_LT(placed.bottom(), c.icon.top());
            }
        }
    }
}

TEST_F(TrayPanelTest, ThePanelOffersCancelWhileADictationRunsAndShowsErrorsTranslated)
{
    TrayPanel view(&state, &commands);
    view.show();
    QSignalSpy actions(&view, &TrayPanel::recordingActionTaken);
    EXPECT_FALSE(view.cancelButton()->isVisible());
    // Cancel shows in all three phases of a dictation: starting, recording and transcribing.
    state.beginStarting();
    EXPECT_TRUE(view.cancelButton()->isVisible());
    state.startRecording();
    EXPECT_TRUE(view.cancelButton()->isVisible());
    state.stopRecording();
    EXPECT_TRUE(view.cancelButton()->isVisible());
    // The cancel click counts as one recording action. State is not linked to the service here, so
    // it stays transcribing and start/stop stays disabled for the next click.
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(view.startStopButton(), Qt::LeftButton);
    EXPECT_EQ(actions.count(), 1) << "start/stop is disabled while transcribing";
    state.addTranscription(QString());
    EXPECT_FALSE(view.cancelButton()->isVisible());
    // After the cycle ends, start/stop is enabled again and its click is the second action.
    QTest::mouseClick(view.startStopButton(), Qt::LeftButton);
    EXPECT_EQ(actions.count(), 2);
    // settle lets the effects of that start request finish before the error is set.
    settle();

    // The panel shows the failure and its cause in the user's language, each layer's words once.
    state.setError(CycleErrors::transcriptionFailed(
        Error(Error::Kind::EngineFailed, QStringLiteral("engine said no"), QStringLiteral("engine detail"))));
    // The shown text uses the error's message, not its detail, and the failure's own wording
    // appears once.
    EXPECT_EQ(view.errorText(), QStringLiteral("Transcription failed: engine said no"));
}

} // namespace

namespace {

TEST_F(TrayPanelTest, TheOverlayShowsEachPhaseWithTheLevelAndNeverTakesTheFocus)
{
    // The key is removed so the overlay runs with the setting's default, under which it shows.
    SettingsFile::standard().remove(SettingsKeys::showRecordingOverlay.key());
    RecordingOverlay overlay(&state, &commands);
    EXPECT_FALSE(overlay.isVisible());
    // The window flag, the attribute and a cancel button without focus together keep the overlay
    // from taking the keyboard.
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(overlay.cancelButton()->focusPolicy(), Qt::NoFocus);

    state.beginStarting();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.phase(), RecordingOverlay::Phase::Starting);
    EXPECT_EQ(overlay.statusText(), QStringLiteral("Starting the microphone…"));
    state.startRecording();
    EXPECT_EQ(overlay.phase(), RecordingOverlay::Phase::Recording);
    EXPECT_EQ(overlay.statusText(), QStringLiteral("Recording"));
    state.setInputLevel(0.5);
    EXPECT_DOUBLE_EQ(overlay.level(), 0.5);
    EXPECT_NE(QApplication::activeWindow(), &overlay);
    state.stopRecording();
    EXPECT_EQ(overlay.phase(), RecordingOverlay::Phase::Transcribing);
    EXPECT_EQ(overlay.statusText(), QStringLiteral("Transcribing…"));
    // Once recording stops, the level drops back to 0, whatever the last input level was.
    EXPECT_DOUBLE_EQ(overlay.level(), 0.0);
    EXPECT_TRUE(overlay.isVisible());
    state.addTranscription(QStringLiteral("delivered"));
    EXPECT_FALSE(overlay.isVisible());

    // Bottom centre of the screen's free area.
    EXPECT_EQ(RecordingOverlay::placement(QRect(0, 0, 1280, 800), QSize(200, 40)), QPoint(540, 696));
    EXPECT_EQ(RecordingOverlay::placement(QRect(1280, 30, 1920, 1050), QSize(200, 40)), QPoint(2140, 976));

    // Turned off in the settings: nothing shows.
    Setting<bool> shown(SettingsKeys::showRecordingOverlay);
    // From here on, the overlay shows only while this setting is true.
    overlay.showOnlyWhen(&shown);
    shown.set(false);
    state.beginStarting();
    state.startRecording();
    EXPECT_FALSE(overlay.isVisible());
    state.stopRecording();
    state.addTranscription(QString());
    // Set back to true so the stored value is not left false.
    shown.set(true);
}

// The compositor's side of an overlay surface: what it was given.
class RecordedOverlaySurface : public OverlaySurface
{
public:
    // Keeps every image it is given, so tests can count redraws and inspect the last one. margin
    // stays -1 until the first show.
    void show(const QImage& image, int bottomMargin) override
    {
        images << image;
        margin = bottomMargin;
        shown = true;
    }
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }
    // Emits clicked with the given position, which the tests below give in overlay coordinates.
    void click(QPointF position) { emit clicked(position); }

    QList<QImage> images;
    int margin = -1;
    bool shown = false;
};

TEST_F(TrayPanelTest, OnAnOverlaySurfaceTheOverlayIsNeverAWindowAndFollowsWhatItShows)
{
    SettingsFile::standard().remove(SettingsKeys::showRecordingOverlay.key());
    auto surface = std::make_shared<RecordedOverlaySurface>();
    RecordingOverlay overlay(&state, &commands, surface);
    EXPECT_FALSE(surface->shown);

    state.beginStarting();
    ASSERT_TRUE(surface->shown);
    EXPECT_TRUE(overlay.isShownOnScreen());
    EXPECT_FALSE(overlay.isVisible()) << "no window of its own: it would be tiled and take the focus";
    EXPECT_FALSE(overlay.windowHandle() && overlay.windowHandle()->isVisible());
    ASSERT_FALSE(surface->images.isEmpty());
    const QImage starting = surface->images.last();
    EXPECT_EQ(surface->margin, 64);
    // The image's size divided by its device pixel ratio equals the overlay's size, so the image
    // is rendered at the device ratio and not scaled.
    EXPECT_EQ(QSizeF(starting.size()) / starting.devicePixelRatio(), QSizeF(overlay.size()));
    // The rounded corners stay transparent; the middle is the overlay's dark body.
    EXPECT_EQ(qAlpha(starting.pixel(0, 0)), 0);
    const QColor middle = starting.pixelColor(starting.width() / 2, starting.height() / 2);
    EXPECT_EQ(middle.alpha(), 255);

    // A new phase, and the level moving while recording, reach the surface as new images.
    state.startRecording();
    // Counted after the start, so the wait below only passes on an image sent because of the level
    // change.
    const qsizetype afterStart = surface->images.size();
    EXPECT_NE(surface->images.last(), starting);
    state.setInputLevel(0.9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface->images.size() > afterStart; }, 2000))
        << "the moving level is drawn anew";
    // Nothing changes, nothing is sent.
    QTest::qWait(200);
    const qsizetype still = surface->images.size();
    QTest::qWait(200);
    EXPECT_EQ(surface->images.size(), still);

    // A click on the ✕ presses it; a click beside it presses nothing.
    QSignalSpy cancelled(overlay.cancelButton(), &QToolButton::clicked);
    // A point 4 px from the left edge at half height is beside the cancel button and presses
    // nothing; the button's centre presses it once.
    surface->click(QPointF(4, overlay.height() / 2.0));
    EXPECT_EQ(cancelled.count(), 0);
    surface->click(QRectF(overlay.cancelButton()->geometry()).center());
    EXPECT_EQ(cancelled.count(), 1);

    state.stopRecording();
    state.addTranscription(QStringLiteral("delivered"));
    // Delivering the transcription hides the surface, and the overlay no longer reports itself as
    // shown.
    EXPECT_FALSE(surface->shown) << "the overlay goes when the cycle is over";
    EXPECT_FALSE(overlay.isShownOnScreen());
}

} // namespace
