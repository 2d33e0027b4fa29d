/*
 * Builds the platform services from parts that hold only a reason the desktop is unavailable. It
 * then checks that the keyboard hook, paste keystroke, audio input, microphone check and login
 * item each answer with a failure or refusal carrying that reason. runTask blocks until a
 * coroutine's result is ready.
 */
#include "platform/PlatformServices.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

template <typename T> T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

TEST(PlatformServices, MissingBackendsFailWithTheReasonInsteadOfCrashing)
{
    PlatformServices::Parts parts;
    parts.desktopUnavailableReason = QStringLiteral("Wayland-Sitzung");
    PlatformServices services(std::move(parts));
    LogCapture log;

    // The hook does not watch, and it passes the given reason on as its problem.
    const auto watched = services.keyboardHook()->watch(49, 0x80000);
    EXPECT_EQ(watched.mode, KeyboardHook::Mode::Inactive);
    EXPECT_EQ(watched.problem, QStringLiteral("Wayland-Sitzung"));

    EXPECT_FALSE(services.canSynthesizePaste());
    std::optional<PasteKeystroke::Outcome> posted;
    // The outcome is checked right after post returns, so the callback must run before post
    // returns.
    services.pasteKeystroke()->post({}, [&](PasteKeystroke::Outcome outcome) { posted = outcome; });
    EXPECT_EQ(posted, PasteKeystroke::Outcome::Unavailable);
    EXPECT_FALSE(services.pasteKeystroke()->focusedWindow().isKnown());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Einfügen nicht möglich: Wayland-Sitzung")));

    const AudioInput::StartResult started =
        runTask(services.audioInput()->startCapture(QStringLiteral("/tmp/x.wav")));
    EXPECT_FALSE(started.capture);
    ASSERT_TRUE(started.error);
    EXPECT_EQ(started.error->kind(), Error::Kind::RecorderUnavailable);
    EXPECT_EQ(runTask(services.microphoneAccess()->status()), MicrophoneStatus::NoSoundServer);
    EXPECT_TRUE(services.launchAtLogin()->enable().has_value());
}
