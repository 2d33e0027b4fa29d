/*
 * Reads key records from every readable keyboard node and hands the resulting events to the
 * handler. The first call to watch opens the devices; each device gets a non-blocking descriptor
 * and a notifier that calls read. read decodes whole input_event records through the shared
 * tracker, and a device that fails or ends is removed and has its held keys released. stop only
 * silences delivery, so the tracker keeps following keys.
 */
#include "platform/linux/evdev/EvdevKeyboardHook.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/evdev/EvdevAccess.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

// A device that types letters and a space bar, unlike a power button or a mouse.
bool isKeyboard(int fd, QString* name)
{
    libevdev* rawDevice = nullptr;
    if (libevdev_new_from_fd(fd, &rawDevice) < 0)
        return false;
    // The unique_ptr frees the libevdev handle on both return paths.
    const std::unique_ptr<libevdev, decltype(&libevdev_free)> device(rawDevice, &libevdev_free);
    *name = QString::fromUtf8(libevdev_get_name(device.get()));
    return libevdev_has_event_code(device.get(), EV_KEY, KEY_A) &&
           libevdev_has_event_code(device.get(), EV_KEY, KEY_SPACE);
}

} // namespace

EvdevKeyboardHook::EvdevKeyboardHook(QString directory) : m_directory(std::move(directory)) {}

// Each device's notifier goes before its descriptor is closed.
EvdevKeyboardHook::~EvdevKeyboardHook() = default;

void EvdevKeyboardHook::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

KeyboardHook::WatchResult EvdevKeyboardHook::watch(qint64, quint64)
{
    // Devices are scanned only on the first call, so a keyboard plugged in later is not picked up.
    // Both arguments are ignored.
    if (!m_opened) {
        m_opened = true;
        openKeyboards();
    }
    WatchResult result;
    if (m_devices.empty()) {
        result.problem = QStringLiteral("keine lesbare Tastatur unter ") + m_directory;
        return result;
    }
    m_active = true;
    result.mode = Mode::Observing;
    return result;
}

void EvdevKeyboardHook::stop()
{
    m_active = false;
}

void EvdevKeyboardHook::openKeyboards()
{
    for (const QString& path : EvdevAccess::readableDevices(m_directory, EvdevAccess::Account::current())) {
        // O_NONBLOCK lets read drain the device until EAGAIN without blocking the event loop.
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            Log::warning(LogCategory::hotkey(), QStringLiteral("⚠️ %1 nicht lesbar: %2")
                                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        QString name;
        // A device that is not a keyboard is closed when fd goes out of scope.
        if (isKeyboard(fd.get(), &name))
            addDevice(std::move(fd), name);
    }
}

void EvdevKeyboardHook::addDevice(UniqueFd fd, const QString& name)
{
    auto device = std::make_unique<Device>();
    // Ids are never reused, so the tracker cannot mix a removed device's keys with those of a new
    // one.
    device->id = m_nextId++;
    device->fd = std::move(fd);
    device->name = name;
    device->notifier = std::make_unique<QSocketNotifier>(device->fd.get(), QSocketNotifier::Read);
    // Each Device lives on the heap, so the captured pointer stays valid while m_devices grows.
    Device* raw = device.get();
    connect(device->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { read(*raw); });
    m_devices.push_back(std::move(device));
    Log::info(LogCategory::hotkey(), QStringLiteral("⌨️ Tastatur wird gelesen: ") + name);
}

void EvdevKeyboardHook::read(Device& device)
{
    char buffer[64 * sizeof(input_event)];
    for (;;) {
        const ssize_t n = ::read(device.fd.get(), buffer, sizeof(buffer));
        if (n > 0) {
            // pending keeps a partial record until the next read. With 24-byte records, 50 bytes
            // give two records and leave 2 bytes waiting.
            device.pending.append(buffer, qsizetype(n));
            qsizetype offset = 0;
            while (device.pending.size() - offset >= qsizetype(sizeof(input_event))) {
                input_event record;
                std::memcpy(&record, device.pending.constData() + offset, sizeof(record));
                offset += qsizetype(sizeof(record));
                deliver(m_tracker.feed(device.id, record.type, record.code, record.value));
            }
            device.pending.remove(0, offset);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of the stream, or ENODEV when the device is unplugged.
        return remove(device.id,
                      n == 0 ? QStringLiteral("Ende") : QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void EvdevKeyboardHook::remove(int id, const QString& reason)
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [id](const std::unique_ptr<Device>& device) { return device->id == id; });
    if (it == m_devices.end())
        return;
    // The Device is destroyed when this call returns, closing its descriptor; read returns right
    // afterwards.
    std::unique_ptr<Device> device = std::move(*it);
    m_devices.erase(it);
    // Called from the notifier's own signal: it goes once the signal has returned.
    device->notifier->setEnabled(false);
    device->notifier.release()->deleteLater();
    Log::info(LogCategory::hotkey(),
              QStringLiteral("⌨️ Tastatur weg: %1 (%2)").arg(device->name, reason));
    deliver(m_tracker.forget(id));
}

void EvdevKeyboardHook::deliver(const std::vector<KeyboardEvent>& events)
{
    // Events are dropped while stopped or without a handler; the tracker has already recorded
    // them.
    if (!m_active || !m_handler)
        return;
    for (const KeyboardEvent& event : events)
        m_handler(event);
}
