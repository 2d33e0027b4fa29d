#include "platform/linux/wayland/DataControlClipboard.h"

#include "platform/linux/wayland/WaylandConnection.h"
#include "wayland/protocols/wlr-data-control-unstable-v1-client.h"

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kMimeTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                      "STRING"};

// Writes the whole text and closes the descriptor. A slow reader must not stall the main thread,
// so large texts are written on a thread of their own.
void writeAndClose(int fd, QByteArray bytes)
{
    auto write = [fd, bytes] {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    };
    // A pipe takes 64 KiB without blocking.
    if (bytes.size() <= 16 * 1024)
        write();
    else
        std::thread(write).detach();
}

} // namespace

std::unique_ptr<DataControlClipboard>
DataControlClipboard::create(std::shared_ptr<WaylandConnection> connection)
{
    if (!connection || !connection->seat())
        return nullptr;
    uint32_t version = 0;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        connection->bind(&zwlr_data_control_manager_v1_interface, 2, &version));
    if (!manager)
        return nullptr;
    // A reader that goes away mid-transfer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return std::unique_ptr<DataControlClipboard>(
        new DataControlClipboard(std::move(connection), manager, version));
}

DataControlClipboard::DataControlClipboard(std::shared_ptr<WaylandConnection> connection,
                                           zwlr_data_control_manager_v1* manager, uint32_t version)
    : m_connection(std::move(connection)), m_manager(manager), m_version(version)
{
    static const zwlr_data_control_device_v1_listener listener = {
        // We never read the clipboard: offers are dropped as they come.
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            zwlr_data_control_offer_v1_destroy(offer);
        },
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
        [](void* data, zwlr_data_control_device_v1* device) {
            // The seat is gone; the device is inert.
            auto* self = static_cast<DataControlClipboard*>(data);
            zwlr_data_control_device_v1_destroy(device);
            self->m_device = nullptr;
        },
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
    };
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    m_connection->flush();
}

DataControlClipboard::~DataControlClipboard()
{
    if (m_clipboard)
        zwlr_data_control_source_v1_destroy(m_clipboard);
    if (m_primary)
        zwlr_data_control_source_v1_destroy(m_primary);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    zwlr_data_control_manager_v1_destroy(m_manager);
    m_connection->flush();
}

QString DataControlClipboard::name() const
{
    return QStringLiteral("Wayland data-control v%1").arg(m_version);
}

bool DataControlClipboard::setText(const QString& text)
{
    if (!m_connection->isAlive() || !m_device)
        return false;
    m_text = text.toUtf8();
    // A source serves one selection only, so the primary selection gets a second one.
    zwlr_data_control_source_v1* clipboard = offer();
    zwlr_data_control_device_v1_set_selection(m_device, clipboard);
    if (m_clipboard)
        zwlr_data_control_source_v1_destroy(m_clipboard);
    m_clipboard = clipboard;
    if (m_version >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION) {
        zwlr_data_control_source_v1* primary = offer();
        zwlr_data_control_device_v1_set_primary_selection(m_device, primary);
        if (m_primary)
            zwlr_data_control_source_v1_destroy(m_primary);
        m_primary = primary;
    }
    m_connection->flush();
    return m_connection->isAlive();
}

zwlr_data_control_source_v1* DataControlClipboard::offer()
{
    static const zwlr_data_control_source_v1_listener listener = {&handleSend, &handleCancelled};
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    for (const char* mimeType : kMimeTypes)
        zwlr_data_control_source_v1_offer(source, mimeType);
    return source;
}

void DataControlClipboard::handleSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
{
    // Every offered type is the same UTF-8 text.
    writeAndClose(fd, static_cast<DataControlClipboard*>(data)->m_text);
}

void DataControlClipboard::handleCancelled(void* data, zwlr_data_control_source_v1* source)
{
    static_cast<DataControlClipboard*>(data)->cancelled(source);
}

void DataControlClipboard::cancelled(zwlr_data_control_source_v1* source)
{
    // Another client owns the selection now.
    if (source == m_clipboard)
        m_clipboard = nullptr;
    if (source == m_primary)
        m_primary = nullptr;
    zwlr_data_control_source_v1_destroy(source);
}
