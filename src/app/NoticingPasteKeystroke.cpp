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

void NoticingPasteKeystroke::post(std::function<void(bool posted)> posted)
{
    m_keystroke->post([self = QPointer<NoticingPasteKeystroke>(this), posted = std::move(posted)](bool sent) {
        if (!sent && self && !self->m_told) {
            self->m_told = true;
            emit self->nothingSent();
        }
        if (posted)
            posted(sent);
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
