#pragma once

#include "platform/ClipboardWriter.h"

#include <memory>
#include <vector>

// ClipboardWriter that hands each text to the first of its writers that takes it, in the order
// given: a writer that cannot serve (a portal the user refused, a connection that broke) passes
// the text on to the next one. The contents are read by the first writer (the one that takes the
// text while it works: another's view may be stale), and go back through the writer that took the
// last text. Main thread.
class ClipboardChain final : public ClipboardWriter
{
public:
    explicit ClipboardChain(std::vector<std::shared_ptr<ClipboardWriter>> writers);

    // The writers' names in order ("Wayland data-control → Qt").
    QString name() const override;
    bool setText(const QString& text) override;
    void setFetchedHandler(std::function<void()> handler) override;
    std::optional<ClipboardContents> contents() const override;
    bool restore(const ClipboardContents& contents) override;

private:
    std::vector<std::shared_ptr<ClipboardWriter>> m_writers;
    ClipboardWriter* m_lastTaker = nullptr; // the writer that took the last text
};
