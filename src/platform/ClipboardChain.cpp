#include "platform/ClipboardChain.h"

#include <QStringList>

ClipboardChain::ClipboardChain(std::vector<std::shared_ptr<ClipboardWriter>> writers)
    : m_writers(std::move(writers))
{
}

QString ClipboardChain::name() const
{
    QStringList names;
    for (const std::shared_ptr<ClipboardWriter>& writer : m_writers)
        names << writer->name();
    return names.join(QStringLiteral(" → "));
}

bool ClipboardChain::setText(const QString& text)
{
    for (const std::shared_ptr<ClipboardWriter>& writer : m_writers)
        if (writer->setText(text))
            return true;
    return false;
}
