#pragma once

#include "platform/ClipboardWriter.h"

#include <memory>
#include <vector>

// ClipboardWriter that hands each text to the first of its writers that takes it, in the order
// given: a writer that cannot serve (a portal the user refused, a connection that broke) passes
// the text on to the next one. Main thread.
class ClipboardChain final : public ClipboardWriter
{
public:
    explicit ClipboardChain(std::vector<std::shared_ptr<ClipboardWriter>> writers);

    // The writers' names in order ("Wayland data-control → Qt").
    QString name() const override;
    bool setText(const QString& text) override;

private:
    std::vector<std::shared_ptr<ClipboardWriter>> m_writers;
};
