#pragma once

#include "platform/ClipboardWriter.h"

#include <QByteArray>

#include <memory>

class X11Connection;
union _XEvent;

// ClipboardWriter as the owner of the X11 CLIPBOARD and PRIMARY selections, on its own X11
// connection and an unmapped window of its own, so that it needs neither focus nor Qt on xcb. On a
// Wayland session this is the X server of Xwayland: GNOME, KDE and wlroots compositors hand an
// X11 selection on to Wayland clients. Serves UTF8_STRING, text/plain;charset=utf-8, STRING and
// TEXT, plus TARGETS and TIMESTAMP; a text larger than one X request is refused (logged).
// Main thread.
class X11SelectionClipboard final : public ClipboardWriter
{
public:
    // Null when the connection has no usable root window.
    static std::unique_ptr<X11SelectionClipboard> create(std::shared_ptr<X11Connection> connection);
    ~X11SelectionClipboard() override;

    QString name() const override;
    bool setText(const QString& text) override;

    // Whether we still own the CLIPBOARD selection (for tests).
    bool ownsSelection() const { return m_ownsClipboard; }

private:
    X11SelectionClipboard(std::shared_ptr<X11Connection> connection, unsigned long window);
    unsigned long serverTime();
    void handle(_XEvent& event);
    void answer(_XEvent& request);
    bool convert(unsigned long requestor, unsigned long property, unsigned long target);

    std::shared_ptr<X11Connection> m_connection;
    unsigned long m_window = 0;
    unsigned long m_ownedSince = 0;
    QByteArray m_text;
    bool m_ownsClipboard = false;
    bool m_ownsPrimary = false;
    // The listener outlives us inside the connection; it checks this flag.
    std::shared_ptr<bool> m_alive;
};
