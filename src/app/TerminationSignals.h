#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns Unix termination signals (SIGINT, SIGTERM) into a Qt signal on the main thread. The
// signal handler only writes the signal number into a socket pair; the event loop reads it, so no
// Qt code ever runs inside the handler. One instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers. Returns false (after logging why) when that is impossible.
    bool watch(std::initializer_list<int> signalNumbers);

signals:
    void received(int signalNumber);

private:
    void readPending();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
