#pragma once

#include "platform/ClipboardWriter.h"

#include <QPointer>

class QMimeData;

// ClipboardWriter through QClipboard: the X11 selections (this process stays their owner) or, on
// Wayland, the clipboard while one of Quillo's windows has the keyboard focus. A fetch of the
// offered text is seen when Qt serves the data to another program.
class QtClipboardWriter final : public ClipboardWriter
{
public:
    QtClipboardWriter();
    ~QtClipboardWriter() override;

    QString name() const override;
    bool setText(const QString& text) override;
    void setFetchedHandler(std::function<void()> handler) override;
    std::optional<ClipboardContents> contents() const override;
    bool restore(const ClipboardContents& contents) override;

    // Every format of the clipboard (or of the primary selection) while this process's Qt owns
    // it, read without asking another program; nothing while another program owns it.
    static std::optional<ClipboardContents::Formats> ownedFormats(bool primary);

private:
    std::shared_ptr<std::function<void()>> m_fetched;
    QPointer<QMimeData> m_offeredClipboard; // our text while Qt still holds it
    QPointer<QMimeData> m_offeredSelection;
};
