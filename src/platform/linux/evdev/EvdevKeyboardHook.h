#pragma once

#include "core/UniqueFd.h"
#include "platform/KeyboardHook.h"
#include "platform/linux/evdev/EvdevKeyTracker.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

// KeyboardHook that reads the keyboards under /dev/input directly (libevdev tells keyboards from
// other devices): every key typed on the machine is seen, nothing is taken away from anyone, so it
// watches by observing. Opt-in only, for desktops without a shortcut portal whose user is in the
// devices' group (see EvdevAccess). Keyboards plugged in later are not picked up; one that goes
// away lets go of its keys. Each device is read as a stream of struct input_event records on the
// main thread. Main thread.
class EvdevKeyboardHook final : public QObject, public KeyboardHook
{
    Q_OBJECT

public:
    explicit EvdevKeyboardHook(QString directory = QStringLiteral("/dev/input"));
    ~EvdevKeyboardHook() override;

    void setHandler(Handler handler) override;
    // Opens the keyboards on the first call; Inactive when none can be read.
    WatchResult watch(qint64 keyCode, quint64 modifiers) override;
    void stop() override;
    // Escape is seen like every other key, but cannot be taken from the focused window.
    bool grabCancelKey(bool grabbed) override { return !grabbed; }

    // Reads struct input_event records from `fd` (non-blocking) as one more
    // keyboard named `name`. Also how the tests feed a pipe.
    void addDevice(UniqueFd fd, const QString& name);
    int deviceCount() const { return int(m_devices.size()); }

private:
    struct Device
    {
        int id = 0;
        UniqueFd fd;
        QString name;
        QByteArray pending;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void openKeyboards();
    void read(Device& device);
    void remove(int id, const QString& reason);
    void deliver(const std::vector<KeyboardEvent>& events);

    QString m_directory;
    bool m_opened = false;
    bool m_active = false;
    int m_nextId = 1;
    std::vector<std::unique_ptr<Device>> m_devices;
    EvdevKeyTracker m_tracker;
    Handler m_handler;
};
