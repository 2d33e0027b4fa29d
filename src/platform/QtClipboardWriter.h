#pragma once

#include "platform/ClipboardWriter.h"

// ClipboardWriter through QClipboard: the X11 selections (this process stays their owner) or, on
// Wayland, the clipboard while one of Quillo's windows has the keyboard focus.
class QtClipboardWriter final : public ClipboardWriter
{
public:
    QString name() const override;
    bool setText(const QString& text) override;
};
