// The opt-in key source that reads keyboards under /dev/input, fed through pipes of struct
// input_event records instead of devices, driving the real hotkey state table: the order of
// modifier and key, letting go of either, repeats, two keyboards, and a keyboard that goes away
// while held. And the permission check on files of a temporary folder.
#include "platform/linux/evdev/EvdevKeyboardHook.h"
#include "app/GlobalHotkey.h"
#include "dictation/HotkeyRecording.h"
#include "dictation/HotkeyStatus.h"
#include "platform/linux/evdev/EvdevAccess.h"
#include "settings/HotkeyConfig.h"
#include "settings/Settings.h"
#include "support/FakeNotifications.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A keyboard on the far side of a pipe.
struct PipeKeyboard
{
    // The read end goes to the hook and the write end stays with the test; both stay -1 if pipe2
    // fails, which the test's ASSERT_GE catches.
    int readEnd = -1;
    int writeEnd = -1;

    // Both ends are non-blocking, so a read on an empty pipe returns at once instead of waiting.
    PipeKeyboard()
    {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    // Only the write end is closed here; every use in this file hands the read end to the hook
    // wrapped in UniqueFd.
    ~PipeKeyboard() { unplug(); }

    // value is 0 for a release, 1 for a press and 2 for an autorepeat. Both records go out in one
    // write, so a reader sees the whole report at once.
    void key(quint16 code, qint32 value) const
    {
        // A key record followed by the report's end, as the kernel sends them.
        const input_event records[] = {{{}, EV_KEY, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
        // A failed ASSERT here only returns from this helper, so the test then goes on to its
        // expectation on the request string.
        ASSERT_EQ(::write(writeEnd, records, sizeof(records)), ssize_t(sizeof(records)));
    }
    // Closing the write end makes the hook's read see end of file, which is how a keyboard going
    // away is played. Setting the end to -1 lets the destructor run after an explicit unplug
    // without closing it twice.
    void unplug()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
};

enum : quint16
{
    LeftAlt = KEY_LEFTALT,
    RightAlt = KEY_RIGHTALT,
    Space = KEY_SPACE,
    A = KEY_A,
    LeftShift = KEY_LEFTSHIFT
};
constexpr qint32 Up = 0, Down = 1, Repeat = 2;

// One scripted action: a key record on one of the two pipes, or, with keyboard -1, the unplugging
// of keyboard 0.
struct Step
{
    int keyboard; // 0 or 1; -1 unplugs keyboard 0
    quint16 code;
    qint32 value;
};

} // namespace

// Each row's expected string lists the requests in order: S for start and E for end, and C would
// be a cancel. In "the right Alt", Alt is never let go and the E comes from Space going up. In
// "the keyboard goes away while held", the E comes from the unplug alone, with no release record
// at all.
TEST(EvdevKeyboardHookTest, KeyRecordsDriveThePushToTalkCombination)
{
    // The default combination is Alt+Space.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::string requests;
    } cases[] = {
        {"press and release", {{0, LeftAlt, Down}, {0, Space, Down}, {0, Space, Up}, {0, LeftAlt, Up}}, "SE"},
        {"the right Alt", {{0, RightAlt, Down}, {0, Space, Down}, {0, Space, Up}}, "SE"},
        {"space before Alt starts nothing",
         {{0, Space, Down}, {0, LeftAlt, Down}, {0, Space, Up}, {0, LeftAlt, Up}},
         ""},
        {"letting go of Alt first stops",
         {{0, LeftAlt, Down}, {0, Space, Down}, {0, LeftAlt, Up}, {0, Space, Up}},
         "SE"},
        {"repeats start nothing more",
         {{0, LeftAlt, Down},
          {0, Space, Down},
          {0, Space, Repeat},
          {0, LeftAlt, Repeat},
          {0, Space, Repeat},
          {0, Space, Up}},
         "SE"},
        {"another key while held",
         {{0, LeftAlt, Down}, {0, Space, Down}, {0, A, Down}, {0, A, Up}, {0, Space, Up}},
         "SE"},
        {"a further modifier does not stop",
         {{0, LeftAlt, Down}, {0, Space, Down}, {0, LeftShift, Down}, {0, Space, Up}},
         "SE"},
        {"Alt on one keyboard, space on another",
         {{0, LeftAlt, Down}, {1, Space, Down}, {1, Space, Up}},
         "SE"},
        {"the keyboard goes away while held", {{0, LeftAlt, Down}, {0, Space, Down}, {-1, 0, 0}}, "SE"},
        {"the other Alt still holds when one goes up",
         {{0, LeftAlt, Down}, {0, RightAlt, Down}, {0, Space, Down}, {0, LeftAlt, Up}, {0, Space, Up}},
         "SE"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row builds fresh settings, hook, keyboards and hotkey, so no held key carries over
        // from one row to the next.
        Settings settings;
        settings.setHotkeyConfig(HotkeyConfig::defaultConfig());
        // The folder does not exist, so the only keyboards are the two pipes added below.
        auto hook = std::make_shared<EvdevKeyboardHook>(QStringLiteral("/nonexistent"));
        PipeKeyboard keyboards[2];
        for (const PipeKeyboard& keyboard : keyboards) {
            ASSERT_GE(keyboard.readEnd, 0);
            // Both pipes are added on every row, so rows that use one keyboard and rows that use
            // two need no different set-up.
            hook->addDevice(UniqueFd(keyboard.readEnd), QStringLiteral("pipe"));
        }
        std::string requests;
        HotkeyStatus status;
        HotkeyRecording recording;
        // The three actions are start, end and cancel, in that order, and each appends its letter
        // to requests.
        GlobalHotkey hotkey(hook, settings, status, recording,
                            GlobalHotkey::Actions{[&] { requests += 'S'; }, [&] { requests += 'E'; },
                                                  [&] { requests += 'C'; }},
                            std::make_shared<FakeNotifications>());
        // install comes after the devices are added, so the hook is already reading the pipes;
        // Observing is the mode the hotkey reports for this hook.
        hotkey.install();
        EXPECT_EQ(hotkey.mode(), KeyboardHook::Mode::Observing);

        for (const Step& step : row.steps) {
            // A negative keyboard never indexes the array; it always unplugs keyboard 0.
            if (step.keyboard < 0)
                keyboards[0].unplug();
            else
                keyboards[step.keyboard].key(step.code, step.value);
            // Each record is read before the next one is written, as typing would be.
            QTest::qWait(30);
        }
        (void)QTest::qWaitFor([&] { return requests == row.requests; }, 2000);
        // The qWaitFor result is ignored because the final EXPECT reports any mismatch. It returns
        // as soon as the strings match, which for the "" row is at once. The extra 50 ms therefore
        // gives a late request, such as a second S from a repeat, time to arrive and fail the
        // check.
        QTest::qWait(50);
        EXPECT_EQ(requests, row.requests);
        // uninstall runs while the hook and pipes still exist, before this row's objects leave
        // scope.
        hotkey.uninstall();
    }
}

TEST(EvdevKeyboardHookTest, AKeyboardThatGoesAwayIsDroppedAndSaidSo)
{
    LogCapture log;
    EvdevKeyboardHook hook(QStringLiteral("/nonexistent"));
    PipeKeyboard keyboard;
    // The name given here is the one the removal line must quote.
    hook.addDevice(UniqueFd(keyboard.readEnd), QStringLiteral("Testtastatur"));
    // The hook must be watching before the unplug, or nothing would read the end of file.
    EXPECT_EQ(hook.watch(49, 0).mode, KeyboardHook::Mode::Observing);
    keyboard.unplug();
    // Removal happens while events are processed, so the count is polled for up to two seconds
    // rather than checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hook.deviceCount() == 0; }, 2000));
    EXPECT_TRUE(log.contains(QStringLiteral("⌨️ Tastatur weg: Testtastatur (Ende)")));
}

TEST(EvdevKeyboardHookTest, WithoutReadableKeyboardsNothingIsWatchedAndTheReasonIsGiven)
{
    // An empty folder yields Inactive mode, and the problem text names that folder.
    QTemporaryDir empty;
    EvdevKeyboardHook hook(empty.path());
    const KeyboardHook::WatchResult result = hook.watch(49, 0);
    EXPECT_EQ(result.mode, KeyboardHook::Mode::Inactive);
    EXPECT_EQ(result.problem, QStringLiteral("keine lesbare Tastatur unter ") + empty.path());
}

TEST(EvdevAccessTest, MayReadFollowsOwnerGroupAndMode)
{
    QTemporaryDir dir;
    // Only event3 is meant to count as a device; mouse0 is there to show that other files in the
    // folder are not counted.
    const QString device = dir.filePath(QStringLiteral("event3"));
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Another file the check must not count as a device.
    QFile other(dir.filePath(QStringLiteral("mouse0")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Root reads everything, so as root the file goes to an ordinary owner and group.
    if (::geteuid() == 0) {
        // Only root may chown. Afterwards the stat below reads 4241 as the owner and group, so
        // root's own ids never take part in the rows.
        ASSERT_EQ(::chown(QFile::encodeName(device).constData(), 4241, 4241), 0);
    }
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &info), 0);
    const uid_t owner = info.st_uid;
    const gid_t group = info.st_gid;
    // The made-up user and group differ from the file's real ones: 4242, unless that is already
    // the owner or group, then 4243.
    const uid_t stranger = owner == 4242 ? 4243 : 4242;
    const gid_t otherGroup = group == 4242 ? 4243 : 4242;

    // The owner row without read permission shows that the owner's bits alone decide for the
    // owner. With 0060 the owner is refused even though the account is in the file's group. Root
    // reads even a file with mode 0000.
    const struct
    {
        const char* name;
        mode_t mode;
        EvdevAccess::Account account;
        InputDeviceAccess::State expected;
    } cases[] = {
        {"in the devices' group", 0660, {stranger, {otherGroup, group}}, InputDeviceAccess::State::Allowed},
        {"not in the group", 0660, {stranger, {otherGroup}}, InputDeviceAccess::State::NotPermitted},
        {"the owner", 0600, {owner, {otherGroup}}, InputDeviceAccess::State::Allowed},
        {"the owner without read permission", 0060, {owner, {group}}, InputDeviceAccess::State::NotPermitted},
        {"readable by everyone", 0644, {stranger, {}}, InputDeviceAccess::State::Allowed},
        {"root", 0000, {0, {}}, InputDeviceAccess::State::Allowed},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row changes the mode of the same file before the check, so each row sees only its
        // own mode.
        ASSERT_EQ(::chmod(QFile::encodeName(device).constData(), row.mode), 0);
        const InputDeviceAccess access = EvdevAccess::check(dir.path(), row.account);
        EXPECT_EQ(access.state, row.expected);
        // A refusal also names a group in the result; the test only checks that the group is not
        // empty.
        if (row.expected == InputDeviceAccess::State::NotPermitted) {
            EXPECT_FALSE(access.group.isEmpty());
        }
        // mouse0 never counts, so the readable list holds only event3 when access is allowed, and
        // is empty otherwise.
        EXPECT_EQ(EvdevAccess::readableDevices(dir.path(), row.account).size(),
                  row.expected == InputDeviceAccess::State::Allowed ? 1 : 0);
    }
    QTemporaryDir empty;
    // Both an empty folder and a path that does not exist report NoDevices, rather than a refusal.
    EXPECT_EQ(EvdevAccess::check(empty.path(), {stranger, {}}).state, InputDeviceAccess::State::NoDevices);
    EXPECT_EQ(EvdevAccess::check(dir.filePath(QStringLiteral("missing")), {stranger, {}}).state,
              InputDeviceAccess::State::NoDevices);
}
