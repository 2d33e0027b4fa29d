#pragma once

#include <algorithm>

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification service on a test's own bus: it owns
// org.freedesktop.Notifications and keeps every notification it is asked to show.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString summary;
        QString body;
    };
    QList<Shown> shown;

    // Registers on `bus`; false when the name or the object could not be taken.
    bool serve(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    bool contains(const QString& summary) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.summary == summary; });
    }
    bool containsSummaryEndingWith(const QString& end) const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const Shown& s) { return s.summary.endsWith(end); });
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(appIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        shown.append({summary, body});
        return replacesId ? replacesId : uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint id) { Q_UNUSED(id); }
};
