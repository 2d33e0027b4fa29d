/*
 * Carries Unix signals from the handler to the event loop: the handler writes the signal number as
 * one byte into a nonblocking socket pair, and a QSocketNotifier on the read end emits received
 * for each byte. The file-scope writeFd is the only state the handler shares; watch sets it once
 * the pair exists, and the destructor clears it.
 */
#include "app/TerminationSignals.h"

#include "core/Log.h"
#include "core/LogCategories.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t writeFd = -1;

void handleSignal(int signalNumber)
{
    // write may change errno; restoring it leaves the interrupted code's errno as it was.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (writeFd >= 0) {
        // A full socket already holds a pending signal, which is all the reader needs.
        const ssize_t written = ::write(writeFd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals()
{
    if (m_fds[0] < 0)
        return;
    // Cleared before closing, so a handler that runs afterwards writes nowhere rather than to a
    // closed descriptor.
    writeFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

bool TerminationSignals::watch(std::initializer_list<int> signalNumbers)
{
    if (m_fds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
            Log::warning(LogCategory::app(),
                         QStringLiteral("⚠️ Signale können nicht empfangen werden: ") +
                             QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        writeFd = m_fds[1];
        m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    }

    for (int signalNumber : signalNumbers) {
        struct sigaction action = {};
        action.sa_handler = handleSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls the signal interrupts instead of failing them with
        // EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            Log::warning(LogCategory::app(),
                         QStringLiteral("⚠️ Signal %1 kann nicht abgefangen werden: ").arg(signalNumber) +
                             QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    // Reads until the nonblocking socket is empty, so each pending signal emits once.
    while (::read(m_fds[0], &byte, 1) == 1)
        emit received(byte);
}
