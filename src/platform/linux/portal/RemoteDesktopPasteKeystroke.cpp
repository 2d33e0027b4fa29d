#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/portal/PortalRequest.h"
#include "platform/linux/portal/RemoteDesktopSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <algorithm>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// evdev key codes
constexpr int kLeftCtrl = 29;
constexpr int kRightCtrl = 97;
constexpr int kLeftShift = 42;
constexpr int kRightShift = 54;
constexpr int kV = 47;
constexpr int kInsert = 110;
constexpr int kAltAndSuper[] = {56, 100, 125, 126}; // left and right

} // namespace

RemoteDesktopPasteKeystroke::RemoteDesktopPasteKeystroke(std::shared_ptr<RemoteDesktopSession> session)
    : m_session(std::move(session))
{
    connect(m_session.get(), &RemoteDesktopSession::started, this, &RemoteDesktopPasteKeystroke::started);
    connect(m_session.get(), &RemoteDesktopSession::failed, this, &RemoteDesktopPasteKeystroke::failed);
}

RemoteDesktopPasteKeystroke::~RemoteDesktopPasteKeystroke() = default;

bool RemoteDesktopPasteKeystroke::isAvailable() const
{
    switch (m_session->state()) {
    case RemoteDesktopSession::State::Starting:
        return true;
    case RemoteDesktopSession::State::Started:
        return m_session->hasKeyboard();
    case RemoteDesktopSession::State::Failed:
        return false;
    }
    return false;
}

bool RemoteDesktopPasteKeystroke::isStarted() const
{
    return m_session->isStarted() && m_session->hasKeyboard();
}

void RemoteDesktopPasteKeystroke::post(const Request& request, std::function<void(Outcome)> done)
{
    // A chord held back until the user has answered the desktop's dialog could land in whatever
    // window has the focus by then, so nothing is sent before the session runs.
    if (!isStarted()) {
        if (done)
            done(Outcome::Unavailable);
        return;
    }
    m_chords.push_back(Chord{keysOf(request.chord), 0, false, std::move(done)});
    sendNextKey();
}

std::vector<RemoteDesktopPasteKeystroke::Key> RemoteDesktopPasteKeystroke::keysOf(PasteChord chord)
{
    const bool control = chord != PasteChord::ShiftInsert;
    const bool shift = chord != PasteChord::CtrlV;
    const int code = chord == PasteChord::ShiftInsert ? kInsert : kV;
    std::vector<Key> keys;
    // Modifiers the user may still hold and the chord does not carry are let go first.
    if (!control) {
        keys.push_back({kLeftCtrl, false});
        keys.push_back({kRightCtrl, false});
    }
    if (!shift) {
        keys.push_back({kLeftShift, false});
        keys.push_back({kRightShift, false});
    }
    for (int modifier : kAltAndSuper)
        keys.push_back({modifier, false});
    if (control)
        keys.push_back({kLeftCtrl, true});
    if (shift)
        keys.push_back({kLeftShift, true});
    keys.push_back({code, true});
    keys.push_back({code, false});
    if (shift)
        keys.push_back({kLeftShift, false});
    if (control)
        keys.push_back({kLeftCtrl, false});
    return keys;
}

void RemoteDesktopPasteKeystroke::sendNextKey()
{
    if (m_waitingForAnswer)
        return;
    // Finished chords are told in order; a `done` may post the next chord.
    while (!m_chords.empty() && m_chords.front().next == m_chords.front().keys.size()) {
        Chord finished = std::move(m_chords.front());
        m_chords.pop_front();
        if (finished.done)
            finished.done(finished.refused ? Outcome::Unavailable : Outcome::Posted);
        if (m_waitingForAnswer)
            return;
    }
    if (m_chords.empty())
        return;

    Chord& chord = m_chords.front();
    const Key key = chord.keys[chord.next++];
    QDBusMessage message =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, kInterface,
                                       QStringLiteral("NotifyKeyboardKeycode"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session->handle())), QVariantMap(),
                          key.evdevCode, uint(key.pressed ? 1 : 0)});
    m_waitingForAnswer = true;
    auto* watcher = new QDBusPendingCallWatcher(m_session->bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ErrorMessage)
            keyRefused(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        m_waitingForAnswer = false;
        sendNextKey();
    });
}

void RemoteDesktopPasteKeystroke::keyRefused(const QString& error)
{
    if (m_chords.empty())
        return;
    Chord& chord = m_chords.front();
    if (!chord.refused)
        Log::warning(LogCategory::paste(),
                     QStringLiteral("⚠️ RemoteDesktop-Portal: Taste nicht angenommen (") + error +
                         QLatin1Char(')'));
    chord.refused = true;
    // No further key goes down; the keys already down are still let go.
    const auto rest = chord.keys.begin() + std::ptrdiff_t(chord.next);
    chord.keys.erase(std::remove_if(rest, chord.keys.end(), [](const Key& key) { return key.pressed; }),
                     chord.keys.end());
}
