#pragma once

#include "platform/DesktopNotifications.h"

#include <QHash>
#include <QObject>

// DesktopNotifications through org.freedesktop.Notifications on the session bus. The calls are
// asynchronous; a tag remembers the id the server gave its last message, to replace it.
class DBusNotifications final : public QObject, public DesktopNotifications
{
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

    explicit DBusNotifications(QObject* parent = nullptr);

    void notify(const QString& tag, const QString& summary, const QString& body) override;
    void notifyWithFallback(const QString& tag, const QString& summary, const QString& body,
                            std::function<void()> unshown) override;

private:
    QHash<QString, uint> m_idByTag;
};
