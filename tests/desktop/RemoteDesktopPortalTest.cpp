// The paste keystroke through the real xdg-desktop-portal's RemoteDesktop interface, with a test
// desktop behind it: the session set-up, the chord as key codes and a refused permission. (The
// portal of Debian 12, 1.16, offers RemoteDesktop version 1, which remembers no permission: the
// restore token only comes from portals of version 2, 1.17 and later.)
#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"
#include "platform/linux/portal/RemoteDesktopSession.h"
#include "support/LogCapture.h"

#include "desktop/PortalTestBus.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QStringList kInterfaces = {QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts"),
                                 QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop")};

QList<std::pair<int, int>> keyEvents(const PortalTestBus& portal)
{
    QList<std::pair<int, int>> events;
    for (const QJsonObject& call : portal.calls(QStringLiteral("RemoteDesktop.NotifyKeyboardKeycode")))
        events.append(
            {call.value(QStringLiteral("keycode")).toInt(), call.value(QStringLiteral("state")).toInt()});
    return events;
}

// A keyboard session that keeps its restore token in `storedToken`.
std::shared_ptr<RemoteDesktopSession> sessionKeepingTokenIn(const PortalTestBus& portal, QString& storedToken)
{
    return std::make_shared<RemoteDesktopSession>(
        portal.bus(),
        RemoteDesktopSession::TokenStore{[&storedToken] { return storedToken; },
                                         [&storedToken](const QString& token) { storedToken = token; }},
        false);
}

} // namespace

TEST(RemoteDesktopPortalTest, KeyboardSessionStartsAndEachChordCarriesExactlyItsOwnModifiers)
{
    PortalTestBus portal(QStringLiteral("bind"), kInterfaces);
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    EXPECT_GE(RemoteDesktopSession::probeVersion(portal.bus(), 20000), 1u);

    QString storedToken;
    RemoteDesktopPasteKeystroke keystroke(sessionKeepingTokenIn(portal, storedToken));
    QSignalSpy started(&keystroke, &RemoteDesktopPasteKeystroke::started);
    ASSERT_TRUE(started.wait(20000)) << portal.diagnostics().toStdString();
    EXPECT_TRUE(keystroke.isStarted());
    const QList<QJsonObject> selections = portal.calls(QStringLiteral("RemoteDesktop.SelectDevices"));
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].value(QStringLiteral("types")).toInt(), 1);

    // Alt, Super and the modifiers the chord does not carry are let go, then the chord, each key
    // event after the portal has answered the one before: the portal hands each call to a thread
    // of its own, and calls sent together reach the desktop in any order (a release before its
    // press leaves the key down). Chords posted back to back, as a burst of dictations would,
    // follow each other the same way, and each is Posted only once all of its keys are out.
    const QList<std::pair<int, int>> altAndSuperUp = {{56, 0}, {100, 0}, {125, 0}, {126, 0}};
    struct Case
    {
        PasteChord chord;
        QList<std::pair<int, int>> otherModifiersUp;
        QList<std::pair<int, int>> events;
        QList<std::pair<int, int>> all(const QList<std::pair<int, int>>& altAndSuperUp) const
        {
            return otherModifiersUp + altAndSuperUp + events;
        }
    };
    const Case cases[] = {
        {PasteChord::CtrlV, {{42, 0}, {54, 0}}, {{29, 1}, {47, 1}, {47, 0}, {29, 0}}},
        {PasteChord::CtrlShiftV, {}, {{29, 1}, {42, 1}, {47, 1}, {47, 0}, {42, 0}, {29, 0}}},
        {PasteChord::ShiftInsert, {{29, 0}, {97, 0}}, {{42, 1}, {110, 1}, {110, 0}, {42, 0}}},
    };
    for (const Case& c : cases) {
        const qsizetype before = keyEvents(portal).size();
        std::optional<PasteKeystroke::Outcome> posted;
        keystroke.post({c.chord}, [&](PasteKeystroke::Outcome outcome) { posted = outcome; });
        EXPECT_FALSE(posted) << "told before the portal has taken the keys";
        ASSERT_TRUE(QTest::qWaitFor([&] { return posted.has_value(); }, 10000));
        EXPECT_EQ(posted, PasteKeystroke::Outcome::Posted);
        const QList<std::pair<int, int>> expected = c.all(altAndSuperUp);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return keyEvents(portal).size() >= before + expected.size(); }, 10000));
        EXPECT_EQ(keyEvents(portal).mid(before), expected) << PasteChords::name(c.chord).toStdString();
    }

    const qsizetype before = keyEvents(portal).size();
    QList<std::pair<int, int>> expected;
    QList<PasteKeystroke::Outcome> outcomes;
    constexpr int burst = 24;
    for (int i = 0; i < burst; ++i) {
        const Case& c = cases[i % std::size(cases)];
        expected += c.all(altAndSuperUp);
        keystroke.post({c.chord}, [&](PasteKeystroke::Outcome outcome) { outcomes << outcome; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == burst; }, 60000)) << outcomes.size();
    EXPECT_EQ(outcomes, QList<PasteKeystroke::Outcome>(burst, PasteKeystroke::Outcome::Posted));
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyEvents(portal).size() >= before + expected.size(); }, 10000));
    EXPECT_EQ(keyEvents(portal).mid(before), expected);
}

// The desktop ends the session (GNOME's "stop sharing" in the panel): the portal refuses the
// keys, and a chord that could not be sent is never reported as sent.
TEST(RemoteDesktopPortalTest, ChordTheSessionNoLongerTakesIsNotPosted)
{
    LogCapture log;
    PortalTestBus portal(QStringLiteral("bind"), kInterfaces);
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    QString storedToken;
    const std::shared_ptr<RemoteDesktopSession> session = sessionKeepingTokenIn(portal, storedToken);
    RemoteDesktopPasteKeystroke keystroke(session);
    QSignalSpy started(&keystroke, &RemoteDesktopPasteKeystroke::started);
    ASSERT_TRUE(started.wait(20000)) << portal.diagnostics().toStdString();

    const QDBusMessage closed = portal.bus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), session->handle(),
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    ASSERT_NE(closed.type(), QDBusMessage::ErrorMessage) << closed.errorMessage().toStdString();

    QList<PasteKeystroke::Outcome> outcomes;
    for (int i = 0; i < 2; ++i)
        keystroke.post({PasteChord::CtrlV}, [&](PasteKeystroke::Outcome outcome) { outcomes << outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 10000));
    EXPECT_EQ(outcomes, QList<PasteKeystroke::Outcome>(2, PasteKeystroke::Outcome::Unavailable));
    EXPECT_TRUE(log.containsPrefix(QStringLiteral("⚠️ RemoteDesktop-Portal: Taste nicht angenommen (")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(keyEvents(portal).isEmpty());
}

TEST(RemoteDesktopPortalTest, RefusedPermissionSendsNothingAndSaysWhy)
{
    LogCapture log;
    PortalTestBus portal(QStringLiteral("refuse"), kInterfaces);
    ASSERT_TRUE(portal.isReady()) << portal.diagnostics().toStdString();
    QString storedToken;
    RemoteDesktopPasteKeystroke keystroke(sessionKeepingTokenIn(portal, storedToken));
    // Before the desktop has answered nothing is sent either.
    std::optional<PasteKeystroke::Outcome> early;
    keystroke.post({}, [&](PasteKeystroke::Outcome outcome) { early = outcome; });
    EXPECT_EQ(early, PasteKeystroke::Outcome::Unavailable);

    QSignalSpy failed(&keystroke, &RemoteDesktopPasteKeystroke::failed);
    ASSERT_TRUE(failed.wait(20000)) << portal.diagnostics().toStdString();
    EXPECT_FALSE(keystroke.isAvailable());
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ RemoteDesktop-Portal: kein Einfügen (vom Benutzer abgelehnt)")));
    std::optional<PasteKeystroke::Outcome> posted;
    keystroke.post({}, [&](PasteKeystroke::Outcome outcome) { posted = outcome; });
    EXPECT_EQ(posted, PasteKeystroke::Outcome::Unavailable);
    QTest::qWait(200);
    EXPECT_TRUE(keyEvents(portal).isEmpty());
    EXPECT_TRUE(storedToken.isEmpty());
}
