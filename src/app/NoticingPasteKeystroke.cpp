/*
 * Wraps another PasteKeystroke, passing availability, the focused window and each post through to
 * it. The first post whose outcome is Unavailable emits nothingSent, and m_told keeps every later
 * one silent.
 */
#include "app/NoticingPasteKeystroke.h"

#include <QPointer>

NoticingPasteKeystroke::NoticingPasteKeystroke(std::shared_ptr<PasteKeystroke> keystroke, QObject* parent)
    : QObject(parent), m_keystroke(std::move(keystroke))
{
}

bool NoticingPasteKeystroke::isAvailable() const
{
    return m_keystroke->isAvailable();
}

PasteTarget NoticingPasteKeystroke::focusedWindow() const
{
    return m_keystroke->focusedWindow();
}

void NoticingPasteKeystroke::post(const Request& request, std::function<void(Outcome)> done)
{
    // Through the QPointer the callback still works after this wrapper is gone: the notice is
    // skipped, and done still receives the outcome.
    m_keystroke->post(
        request, [self = QPointer<NoticingPasteKeystroke>(this), done = std::move(done)](Outcome outcome) {
            if (outcome == Outcome::Unavailable && self && !self->m_told) {
                self->m_told = true;
                emit self->nothingSent();
            }
            // done may be empty.
            if (done)
                done(outcome);
        });
}

QString NoticingPasteKeystroke::noticeTitle()
{
    return qtTrId("paste.notice.title");
}

QString NoticingPasteKeystroke::noticeText()
{
    return qtTrId("paste.notice.text");
}
