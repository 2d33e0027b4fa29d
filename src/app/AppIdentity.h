#pragma once

#include <QString>

// The names under which the desktop knows Quillo: the desktop file, the icon, the D-Bus service.
namespace AppIdentity {

inline const QString id = QStringLiteral("org.quillo.Quillo");
inline const QString objectPath = QStringLiteral("/org/quillo/Quillo");
inline const QString interfaceName = QStringLiteral("org.quillo.Quillo");

} // namespace AppIdentity
