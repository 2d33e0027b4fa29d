#pragma once

#include <QDBusConnection>
#include <QString>

// The sending side of the command line: asks the Quillo running on the session bus to do
// something. Needs no display. Main thread.
namespace RemoteClient {

// Calls `method` on the running Quillo and waits for its answer. For "Quit" it also waits, a
// bounded time, until that Quillo has left the bus. Returns true, or false with a sentence for
// the user in `error`.
bool call(QDBusConnection bus, const QString& method, QString* error);

} // namespace RemoteClient
