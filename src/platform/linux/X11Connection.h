#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct _XDisplay;
union _XEvent;

// Quillo's own connection to the X server (separate from Qt's), served on the main thread: a
// socket notifier on the connection reads events as they arrive and hands them to the listeners.
// Nothing here blocks for more than one round trip.
class X11Connection : public QObject
{
    Q_OBJECT

public:
    using Listener = std::function<void(_XEvent&)>;

    // Opens the display named by DISPLAY. Returns null with `error` set when that fails.
    static std::shared_ptr<X11Connection> open(QString* error);
    ~X11Connection() override;

    _XDisplay* display() const { return m_display; }
    unsigned long rootWindow() const;

    void addListener(Listener listener);

    // The items of a property of 32-bit items of `type` on `window` (at most 64); empty when it is
    // missing or of another format. Errors go to an ErrorTrap, when one lives.
    QList<unsigned long> cardinalProperty(unsigned long window, const char* name, unsigned long type) const;

    // Reads and dispatches every event already queued (Xlib queues events while it waits for
    // replies; call this after requests that wait).
    void dispatchPending();

    // Dispatches from the event loop soon (for events read while waiting for a reply).
    void scheduleDispatch();

    // Collects the X errors of the requests made while it lives. The requests are synced (one
    // round trip) when the errors are read: an asynchronous error would be missed otherwise.
    class ErrorTrap
    {
    public:
        explicit ErrorTrap(X11Connection& connection);
        ~ErrorTrap();
        ErrorTrap(const ErrorTrap&) = delete;
        ErrorTrap& operator=(const ErrorTrap&) = delete;

        // Syncs and returns the first error code seen (0 = none); clears it.
        int takeError();

    private:
        X11Connection& m_connection;
        void* m_previousHandler;
    };

private:
    explicit X11Connection(_XDisplay* display);

    _XDisplay* m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Listener> m_listeners;
    bool m_dispatching = false;
};
