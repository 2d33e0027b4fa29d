#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

// Holds coroutines that wait on it until open() is called, so a test decides when a step of the
// code under test (a download, a load, a recording) ends. Open gates let everything through.
class Gate : public QObject
{
    Q_OBJECT
public:
    explicit Gate(bool open = false) : m_open(open) {}

    bool isOpen() const { return m_open; }
    bool isWaiting() const { return m_waiting > 0; }
    int waiting() const { return m_waiting; }

    void open()
    {
        m_open = true;
        emit opened();
    }
    void close() { m_open = false; }

    QCoro::Task<> pass()
    {
        if (m_open)
            co_return;
        ++m_waiting;
        auto opening = qCoro(this, &Gate::opened);
        co_await opening;
        --m_waiting;
    }

signals:
    void opened();

private:
    bool m_open;
    int m_waiting = 0;
};
