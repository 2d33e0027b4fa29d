/*
 * Shows an image as an overlay layer surface anchored to the bottom of an output and reports left
 * clicks on it. create() binds the compositor, shm and layer shell; show() creates the surface or
 * attaches a new buffer, and hide() or a "closed" event destroys it. A surface is committed
 * without a buffer first, and the buffer only follows after configure() has acked the compositor's
 * answer, since attach() refuses to run until then. The pointer listener follows the seat's
 * capabilities and tracks position and left-button state; a full press-and-release inside the
 * surface emits clicked() through the event loop.
 */
#include "platform/linux/wayland/LayerShellOverlay.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/UniqueFd.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "wayland/protocols/wlr-layer-shell-unstable-v1-client.h"

#include <wayland-client.h>

#include <QMetaObject>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char* const kNamespace = "quillo-overlay";

// Each buffer is used for a single attach, so it is destroyed as soon as the compositor releases
// it.
void releaseBuffer(void*, wl_buffer* buffer)
{
    wl_buffer_destroy(buffer);
}

const wl_buffer_listener bufferListener = {&releaseBuffer};

// A buffer holding `image` (premultiplied ARGB, which is what wl_shm's ARGB8888 means in
// little-endian memory); null when shared memory cannot be had.
wl_buffer* bufferOf(wl_shm* shm, const QImage& source, QString* error)
{
    // Rows are copied one by one from constScanLine so that the buffer's stride is exactly width ×
    // 4. Example: a 200×50 image has a stride of 800 and needs 40000 bytes.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int stride = image.width() * 4;
    const size_t size = size_t(stride) * size_t(image.height());
    // On any early return the descriptor is closed by UniqueFd; errno comes from memfd_create or
    // ftruncate, whichever failed.
    const UniqueFd file(memfd_create("quillo-overlay", MFD_CLOEXEC));
    if (!file || ftruncate(file.get(), off_t(size)) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (memory == MAP_FAILED) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(static_cast<char*>(memory) + size_t(y) * size_t(stride), image.constScanLine(y),
                    size_t(stride));
    // The compositor reads the memory through the descriptor passed with the pool, so this
    // process's mapping is not needed after the copy.
    munmap(memory, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, file.get(), int32_t(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, image.width(), image.height(), stride, WL_SHM_FORMAT_ARGB8888);
    // The pool can go at once, because the buffer created from it keeps the memory alive on the
    // compositor's side.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer, &bufferListener, nullptr);
    return buffer;
}

} // namespace

std::unique_ptr<LayerShellOverlay> LayerShellOverlay::create(std::shared_ptr<WaylandConnection> connection)
{
    // All three globals are checked before anything is bound, so nothing is bound when one of them
    // is missing.
    if (!connection || !connection->offeredVersion(zwlr_layer_shell_v1_interface.name) ||
        !connection->offeredVersion(wl_shm_interface.name) ||
        !connection->offeredVersion(wl_compositor_interface.name))
        return nullptr;
    uint32_t compositorVersion = 0;
    uint32_t shellVersion = 0;
    auto* compositor =
        static_cast<wl_compositor*>(connection->bind(&wl_compositor_interface, 4, &compositorVersion));
    auto* shm = static_cast<wl_shm*>(connection->bind(&wl_shm_interface, 1));
    auto* shell =
        static_cast<zwlr_layer_shell_v1*>(connection->bind(&zwlr_layer_shell_v1_interface, 4, &shellVersion));
    return std::unique_ptr<LayerShellOverlay>(new LayerShellOverlay(
        std::move(connection), compositor, compositorVersion, shm, shell, shellVersion));
}

LayerShellOverlay::LayerShellOverlay(std::shared_ptr<WaylandConnection> connection, wl_compositor* compositor,
                                     uint32_t compositorVersion, wl_shm* shm, zwlr_layer_shell_v1* shell,
                                     uint32_t shellVersion)
    : m_connection(std::move(connection)), m_compositor(compositor), m_compositorVersion(compositorVersion),
      m_shm(shm), m_shell(shell), m_shellVersion(shellVersion)
{
    // The ✕ of the overlay is clicked with the seat's pointer, where it has one.
    m_connection->seat();
    connect(m_connection.get(), &WaylandConnection::seatCapabilitiesChanged, this,
            &LayerShellOverlay::updatePointer);
    updatePointer(m_connection->seatCapabilities());
}

LayerShellOverlay::~LayerShellOverlay()
{
    destroySurface();
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    // The layer shell's destroy request exists only from version 3; with an older bind just the
    // local proxy is freed.
    if (m_shellVersion >= 3)
        zwlr_layer_shell_v1_destroy(m_shell);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_shell));
    wl_shm_destroy(m_shm);
    wl_compositor_destroy(m_compositor);
    m_connection->flush();
}

void LayerShellOverlay::show(const QImage& image, int bottomMargin)
{
    if (image.isNull() || !m_connection->isAlive())
        return;
    m_image = image;
    // A changed margin on an existing surface is sent here and takes effect with the commit in
    // attach(); a new surface picks it up from m_bottomMargin in createSurface().
    if (m_layerSurface && bottomMargin != m_bottomMargin) {
        m_bottomMargin = bottomMargin;
        zwlr_layer_surface_v1_set_margin(m_layerSurface, 0, 0, m_bottomMargin, 0);
    }
    m_bottomMargin = bottomMargin;
    if (!m_layerSurface)
        createSurface();
    else
        attach();
}

void LayerShellOverlay::hide()
{
    destroySurface();
}

void LayerShellOverlay::createSurface()
{
    m_surface = wl_compositor_create_surface(m_compositor);
    // A null output lets the compositor choose where to show the layer surface; being anchored to
    // the bottom edge alone, it is centred horizontally.
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(m_shell, m_surface, nullptr,
                                                           ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
    static const zwlr_layer_surface_v1_listener listener = {&LayerShellOverlay::configure,
                                                            &LayerShellOverlay::closed};
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    const qreal ratio = std::max<qreal>(1.0, m_image.devicePixelRatio());
    // The requested size is logical: the image's pixels divided by its device pixel ratio, so a
    // 400×100 image at ratio 2 asks for 200×50.
    m_requestedSize = (QSizeF(m_image.size()) / ratio).toSize();
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(m_requestedSize.width()),
                                   uint32_t(m_requestedSize.height()));
    zwlr_layer_surface_v1_set_anchor(m_layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    zwlr_layer_surface_v1_set_margin(m_layerSurface, 0, 0, m_bottomMargin, 0);
    // Without keyboard interactivity the overlay never takes the focus away from the window being
    // typed into.
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    m_configured = false;
    m_attached = false;
    // The first commit carries no buffer: the compositor answers with a configure.
    wl_surface_commit(m_surface);
    m_connection->flush();
}

void LayerShellOverlay::destroySurface()
{
    m_pointerInside = false;
    m_buttonDown = false;
    if (m_layerSurface) {
        zwlr_layer_surface_v1_destroy(m_layerSurface);
        m_layerSurface = nullptr;
    }
    if (m_surface) {
        wl_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    m_configured = false;
    m_attached = false;
    m_connection->flush();
}

void LayerShellOverlay::attach()
{
    if (!m_configured || !m_surface || m_image.isNull())
        return;
    // The buffer scale has to be an integer, so the ratio is rounded. Example: 300×150 at ratio
    // 1.5 was requested as 200×100 by createSurface(), but here the scale is 2 and the size
    // 150×75, so set_size is sent again.
    const int scale = std::max(1, int(std::lround(m_image.devicePixelRatio())));
    const QSize size = m_image.size() / scale;
    if (size != m_requestedSize) {
        m_requestedSize = size;
        zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(size.width()), uint32_t(size.height()));
    }
    // The buffer's size is a whole multiple of its scale.
    const QImage image = m_image.copy(0, 0, size.width() * scale, size.height() * scale);
    QString error;
    wl_buffer* buffer = bufferOf(m_shm, image, &error);
    if (!buffer) {
        Log::warning(LogCategory::desktop(),
                     QStringLiteral("⚠️ Aufnahme-Anzeige ohne Speicher für ihr Bild: ") + error);
        return;
    }
    // set_buffer_scale needs wl_compositor version 3 and damage_buffer version 4; older versions
    // keep scale 1 and damage in surface coordinates.
    if (m_compositorVersion >= 3)
        wl_surface_set_buffer_scale(m_surface, scale);
    wl_surface_attach(m_surface, buffer, 0, 0);
    if (m_compositorVersion >= 4)
        wl_surface_damage_buffer(m_surface, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage(m_surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(m_surface);
    m_attached = true;
    m_connection->flush();
}

void LayerShellOverlay::configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t,
                                  uint32_t)
{
    auto* self = static_cast<LayerShellOverlay*>(data);
    // The ack has to precede the commit in attach(). The size the compositor suggests is ignored,
    // and each configure attaches a fresh buffer of the image.
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    self->m_configured = true;
    self->attach();
}

void LayerShellOverlay::closed(void* data, zwlr_layer_surface_v1*)
{
    // Shown again by the next image, on whatever output the compositor then picks.
    static_cast<LayerShellOverlay*>(data)->destroySurface();
}

void LayerShellOverlay::updatePointer(uint32_t capabilities)
{
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !m_pointer && m_connection->seat()) {
        // A seat of version 1 sends these five events only.
        static const wl_pointer_listener listener = [] {
            wl_pointer_listener events{};
            events.enter = &LayerShellOverlay::pointerEnter;
            events.leave = &LayerShellOverlay::pointerLeave;
            events.motion = &LayerShellOverlay::pointerMotion;
            events.button = &LayerShellOverlay::pointerButton;
            events.axis = &LayerShellOverlay::pointerAxis;
            return events;
        }();
        m_pointer = wl_seat_get_pointer(m_connection->seat());
        wl_pointer_add_listener(m_pointer, &listener, this);
        m_connection->flush();
    } else if (!hasPointer && m_pointer) {
        // Losing the pointer also drops the "inside" state, so a stale one cannot count a later
        // click.
        wl_pointer_destroy(m_pointer);
        m_pointer = nullptr;
        m_pointerInside = false;
    }
}

void LayerShellOverlay::pointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, int32_t x,
                                     int32_t y)
{
    auto* self = static_cast<LayerShellOverlay*>(data);
    // Enter events for any other surface, or for one already gone, leave the pointer counted as
    // outside; coordinates are surface-local.
    self->m_pointerInside = surface && surface == self->m_surface;
    self->m_pointerPosition = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void LayerShellOverlay::pointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*)
{
    auto* self = static_cast<LayerShellOverlay*>(data);
    self->m_pointerInside = false;
    self->m_buttonDown = false;
}

void LayerShellOverlay::pointerMotion(void* data, wl_pointer*, uint32_t, int32_t x, int32_t y)
{
    static_cast<LayerShellOverlay*>(data)->m_pointerPosition =
        QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void LayerShellOverlay::pointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                                      uint32_t state)
{
    auto* self = static_cast<LayerShellOverlay*>(data);
    // Only the left button counts, and only over this surface.
    if (button != BTN_LEFT || !self->m_pointerInside)
        return;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        self->m_buttonDown = true;
        return;
    }
    // A release counts only after a press seen inside, which exchange() also clears, so a press
    // that began elsewhere does not click.
    if (!std::exchange(self->m_buttonDown, false))
        return;
    // Not inside the dispatch of Wayland events: a click may hide (and destroy) the surface.
    QMetaObject::invokeMethod(
        self, [self, position = self->m_pointerPosition] { emit self->clicked(position); },
        Qt::QueuedConnection);
}

// Axis events carry nothing for the overlay, but the listener needs a handler for them.
void LayerShellOverlay::pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, int32_t) {}
