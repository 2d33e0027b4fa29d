/*
 * Mirrors the compositor's list of toplevel windows so that the activated one can be looked up on
 * demand. create() binds the manager and fills the map with one round trip, and the manager's
 * events add handles. Each handle's events collect pending values that "done" applies as a whole,
 * so a lookup never sees half an update. activated() does another round trip before it picks the
 * most recently activated entry. The map owns every handle until "closed" or destruction.
 */
#include "platform/linux/wayland/ForeignToplevels.h"

#include "platform/linux/wayland/WaylandConnection.h"
#include "wayland/protocols/wlr-foreign-toplevel-management-unstable-v1-client.h"

#include <wayland-client.h>

namespace {

// The states arrive as a wl_array of uint32_t values whose size is in bytes, so 8 bytes hold two
// states.
bool statesInclude(const wl_array* states, uint32_t wanted)
{
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        if (state[i] == wanted)
            return true;
    return false;
}

} // namespace

std::unique_ptr<ForeignToplevels> ForeignToplevels::create(std::shared_ptr<WaylandConnection> connection)
{
    if (!connection)
        return nullptr;
    uint32_t version = 0;
    // Asks for version 3 at most; the version the compositor actually granted is written to
    // `version`.
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3, &version));
    if (!manager)
        return nullptr;
    std::unique_ptr<ForeignToplevels> toplevels(
        new ForeignToplevels(std::move(connection), manager, version));
    // The compositor answers the bind with every toplevel it has.
    toplevels->m_connection->roundtrip();
    return toplevels;
}

ForeignToplevels::ForeignToplevels(std::shared_ptr<WaylandConnection> connection,
                                   zwlr_foreign_toplevel_manager_v1* manager, uint32_t version)
    : m_connection(std::move(connection)), m_manager(manager), m_version(version)
{
    // One static listener serves every instance; the instance comes back through the data pointer
    // given to add_listener.
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            static_cast<ForeignToplevels*>(data)->added(handle);
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1*) {
            static_cast<ForeignToplevels*>(data)->finished();
        },
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
}

ForeignToplevels::~ForeignToplevels()
{
    // Handles are destroyed first, then the manager is stopped and destroyed, and the flush sends
    // these requests out before the connection may be dropped.
    for (const auto& entry : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(entry.first);
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    m_connection->flush();
}

void ForeignToplevels::added(zwlr_foreign_toplevel_handle_v1* handle)
{
    // Each lambda indexes the map with operator[], so an event for a handle not yet in the map
    // inserts a default entry rather than failing.
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        // title
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
            static_cast<ForeignToplevels*>(data)->m_toplevels[handle].pendingTitle = QString::fromUtf8(title);
        },
        // app_id
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
            static_cast<ForeignToplevels*>(data)->m_toplevels[handle].pendingAppId = QString::fromUtf8(appId);
        },
        // output_enter, output_leave
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        // state
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
            static_cast<ForeignToplevels*>(data)->m_toplevels[handle].pendingActivated =
                statesInclude(states, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED);
        },
        // done
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* self = static_cast<ForeignToplevels*>(data);
            Toplevel& toplevel = self->m_toplevels[handle];
            // The activation counter only moves when a window turns activated, so a repeated state
            // event for a window that is still activated keeps its place. Example: A activates
            // (1), then B on a second seat (2); A sending "activated" again stays at 1, and B
            // remains the latest.
            if (toplevel.pendingActivated && !toplevel.activated)
                toplevel.activatedAt = ++self->m_activations;
            toplevel.appId = toplevel.pendingAppId;
            toplevel.title = toplevel.pendingTitle;
            toplevel.activated = toplevel.pendingActivated;
        },
        // closed
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            static_cast<ForeignToplevels*>(data)->closed(handle);
        },
        // parent
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    Toplevel& toplevel = m_toplevels[handle];
    // Ids start at 1 and only count upwards, so an id is never handed out twice during this
    // object's life.
    toplevel.id = m_nextId++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, this);
}

void ForeignToplevels::closed(zwlr_foreign_toplevel_handle_v1* handle)
{
    // The entry goes before the handle is destroyed, so no later lookup holds a dangling key.
    m_toplevels.erase(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void ForeignToplevels::finished()
{
    // The compositor ends the list (it is going away); the handles it sent stay until closed.
    zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    m_manager = nullptr;
}

PasteTarget ForeignToplevels::activated()
{
    // After the list has ended, or when the round trip fails, the stored states may be stale, so
    // the unknown target is returned.
    if (!m_manager || !m_connection->roundtrip())
        return {};
    const Toplevel* latest = nullptr;
    for (const auto& entry : m_toplevels) {
        const Toplevel& toplevel = entry.second;
        // Ties cannot occur, because every activation gets its own counter value.
        if (toplevel.activated && (!latest || toplevel.activatedAt > latest->activatedAt))
            latest = &toplevel;
    }
    if (!latest)
        return {};
    PasteTarget target;
    target.windowId = latest->id;
    target.windowClass = latest->appId;
    target.title = latest->title;
    return target;
}
