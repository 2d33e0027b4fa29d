#include "platform/linux/portal/RemoteDesktopPasteKeystroke.h"

#include "core/Log.h"
#include "platform/linux/portal/PortalRequest.h"
#include "platform/linux/portal/RemoteDesktopSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr std::chrono::milliseconds kKeyGap{30};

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
    const bool started = isStarted();
    if (started)
        sendChord(request.chord);
    if (done)
        done(started ? Outcome::Posted : Outcome::Unavailable);
}

void RemoteDesktopPasteKeystroke::sendChord(PasteChord chord)
{
    const bool control = chord != PasteChord::ShiftInsert;
    const bool shift = chord != PasteChord::CtrlV;
    const int code = chord == PasteChord::ShiftInsert ? kInsert : kV;
    // Only modifiers the chord does not carry are let go: the portal may pass the calls on in
    // another order, and a release of Control could then overtake the chord's own press.
    if (!control) {
        key(kLeftCtrl, false);
        key(kRightCtrl, false);
    }
    if (!shift) {
        key(kLeftShift, false);
        key(kRightShift, false);
    }
    for (int modifier : kAltAndSuper)
        key(modifier, false);
    if (control)
        key(kLeftCtrl, true);
    if (shift)
        key(kLeftShift, true);
    key(code, true);
    key(code, false);
    if (shift)
        key(kLeftShift, false);
    if (control)
        key(kLeftCtrl, false);
}

void RemoteDesktopPasteKeystroke::key(int evdevCode, bool pressed)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath, kInterface,
                                       QStringLiteral("NotifyKeyboardKeycode"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session->handle())), QVariantMap(), evdevCode,
                          uint(pressed ? 1 : 0)});
    // Sent in order on one connection; nothing waits for the replies.
    m_session->bus().send(message);
}
