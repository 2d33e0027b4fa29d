#pragma once

#include "platform/PasteKeystroke.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class WaylandConnection;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

// The toplevel windows of every client as a wlroots compositor (Sway, Hyprland, labwc, Wayfire)
// lists them through the foreign-toplevel-management protocol: app id, title and whether the
// window is the activated one, which is the window with the keyboard focus. GNOME and KDE do not
// offer the protocol. Main thread, on Quillo's own Wayland connection.
class ForeignToplevels
{
public:
    // Null when the compositor does not offer the protocol. Reads the current list before it
    // returns (one round trip).
    static std::unique_ptr<ForeignToplevels> create(std::shared_ptr<WaylandConnection> connection);
    ~ForeignToplevels();

    // The version of the protocol bound.
    uint32_t version() const { return m_version; }

    // The activated window after one round trip to the compositor, so that a change of focus
    // just before the call is seen; an unknown target when no window is activated, the list has
    // ended or the connection is gone. Its id stays the same for the window's lifetime and is
    // never reused. Where several windows are activated (several seats), the latest one.
    PasteTarget activated();

private:
    struct Toplevel
    {
        quint64 id = 0;
        QString appId;
        QString title;
        bool activated = false;
        quint64 activatedAt = 0; // order of activation, to pick the latest
        // What the events since the last "done" said; applied as a whole on "done".
        QString pendingAppId;
        QString pendingTitle;
        bool pendingActivated = false;
    };

    ForeignToplevels(std::shared_ptr<WaylandConnection> connection, zwlr_foreign_toplevel_manager_v1* manager,
                     uint32_t version);
    void added(zwlr_foreign_toplevel_handle_v1* handle);
    void closed(zwlr_foreign_toplevel_handle_v1* handle);
    void finished();

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    uint32_t m_version = 0;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> m_toplevels;
    quint64 m_nextId = 1;
    quint64 m_activations = 0;
};
