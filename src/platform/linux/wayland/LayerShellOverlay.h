#pragma once

#include "platform/OverlaySurface.h"

#include <QImage>

#include <cstdint>
#include <memory>

class WaylandConnection;
struct wl_buffer;
struct wl_compositor;
struct wl_pointer;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// OverlaySurface as a layer surface of the wlroots layer shell (Sway, Hyprland, KDE, labwc, ...)
// on Quillo's own Wayland connection: the overlay layer, anchored to the bottom edge, keyboard
// interactivity none, no exclusive zone. The image goes to the compositor in a shared-memory
// buffer; a new one per image, released by the compositor when it has read it. Hidden, the
// surface is destroyed; shown again, it is made anew. Main thread.
class LayerShellOverlay final : public OverlaySurface
{
    Q_OBJECT

public:
    // Null when the compositor offers no layer shell (or no shared memory).
    static std::unique_ptr<LayerShellOverlay> create(std::shared_ptr<WaylandConnection> connection);
    ~LayerShellOverlay() override;

    void show(const QImage& image, int bottomMargin) override;
    void hide() override;
    bool isShown() const override { return m_layerSurface != nullptr; }

    // The compositor has configured the surface and shows the last image.
    bool isMapped() const { return m_configured && m_attached; }

private:
    LayerShellOverlay(std::shared_ptr<WaylandConnection> connection, wl_compositor* compositor,
                      uint32_t compositorVersion, wl_shm* shm, zwlr_layer_shell_v1* shell,
                      uint32_t shellVersion);
    void createSurface();
    void destroySurface();
    void attach();
    void updatePointer(uint32_t capabilities);

    static void configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                          uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* surface);
    static void pointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, int32_t x,
                             int32_t y);
    static void pointerLeave(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface);
    static void pointerMotion(void* data, wl_pointer* pointer, uint32_t time, int32_t x, int32_t y);
    static void pointerButton(void* data, wl_pointer* pointer, uint32_t serial, uint32_t time,
                              uint32_t button, uint32_t state);
    static void pointerAxis(void* data, wl_pointer* pointer, uint32_t time, uint32_t axis, int32_t value);

    std::shared_ptr<WaylandConnection> m_connection;
    wl_compositor* m_compositor = nullptr;
    uint32_t m_compositorVersion = 0;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    uint32_t m_shellVersion = 0;
    wl_pointer* m_pointer = nullptr;

    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layerSurface = nullptr;
    bool m_configured = false;
    bool m_attached = false;
    QImage m_image;
    int m_bottomMargin = 0;
    QSize m_requestedSize;

    bool m_pointerInside = false;
    bool m_buttonDown = false;
    QPointF m_pointerPosition;
};
