/*
 * Forwards each clipboard call to its writers. setText tries them in order and remembers the one
 * that took the text; restore goes back through that writer, and contents reads from the first
 * writer.
 */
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
    // Cleared first, so when every writer refuses, restore has no writer and returns false.
    m_lastTaker = nullptr;
    for (const std::shared_ptr<ClipboardWriter>& writer : m_writers)
        if (writer->setText(text)) {
            m_lastTaker = writer.get();
            return true;
        }
    return false;
}

void ClipboardChain::setFetchedHandler(std::function<void()> handler)
{
    // Every writer gets a copy of the handler, because any of them may take a later text.
    for (const std::shared_ptr<ClipboardWriter>& writer : m_writers)
        writer->setFetchedHandler(handler);
}

std::optional<ClipboardContents> ClipboardChain::contents() const
{
    return m_writers.empty() ? std::nullopt : m_writers.front()->contents();
}

bool ClipboardChain::restore(const ClipboardContents& contents)
{
    return m_lastTaker && m_lastTaker->restore(contents);
}
