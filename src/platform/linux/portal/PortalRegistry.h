#pragma once

#include <QDBusConnection>

// Registers this process with the portal's host Registry as org.quillo.Quillo. From 1.21 on the
// portal knows an application outside a sandbox only once it has registered, and only when that is
// its first call on the connection: call this once per connection before any other portal call
// (version probes included). Portals without a Registry (older than 1.19.4) answer with an unknown
// method, which is no error. Main thread.
namespace PortalRegistry {

inline const QString appId = QStringLiteral("org.quillo.Quillo");

// Blocks for one round trip (at most `timeoutMs`). Logs the outcome; true when registered.
bool registerApplication(QDBusConnection bus, int timeoutMs = 3000);

} // namespace PortalRegistry
