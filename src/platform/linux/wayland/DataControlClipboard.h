#pragma once

#include "platform/ClipboardWriter.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

class WaylandConnection;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;

// ClipboardWriter through the wlroots data-control protocol (Sway, Hyprland, KWin and other
// wlroots-based compositors): sets the seat's selection without keyboard focus. The text is
// offered as text/plain;charset=utf-8, UTF8_STRING, text/plain, TEXT and STRING, and also as the
// primary selection where the compositor's version has it. Each selection is served until another
// client replaces it.
class DataControlClipboard final : public ClipboardWriter
{
public:
    // Null when the compositor offers no data-control manager or no seat.
    static std::unique_ptr<DataControlClipboard> create(std::shared_ptr<WaylandConnection> connection);
    ~DataControlClipboard() override;

    QString name() const override;
    bool setText(const QString& text) override;

    // The data-control version bound (2 and later also set the primary selection).
    uint32_t version() const { return m_version; }

    // Whether one of our sources is still the clipboard's (for tests).
    bool ownsSelection() const { return m_clipboard != nullptr; }

private:
    DataControlClipboard(std::shared_ptr<WaylandConnection> connection, zwlr_data_control_manager_v1* manager,
                         uint32_t version);
    zwlr_data_control_source_v1* offer();
    void cancelled(zwlr_data_control_source_v1* source);

    static void handleSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
    static void handleCancelled(void* data, zwlr_data_control_source_v1* source);

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    uint32_t m_version = 0;
    QByteArray m_text;
    zwlr_data_control_source_v1* m_clipboard = nullptr;
    zwlr_data_control_source_v1* m_primary = nullptr;
};
