/*
 * Each notify() call is appended in order to the public shown list, so a test can inspect its tag,
 * summary and body.
 */
#pragma once

#include "platform/DesktopNotifications.h"

#include <QList>
#include <QString>

// Records every notification instead of showing it.
class FakeNotifications : public DesktopNotifications
{
public:
    struct Shown
    {
        QString tag;
        QString summary;
        QString body;
    };
    QList<Shown> shown;

    void notify(const QString& tag, const QString& summary, const QString& body) override
    {
        shown.append({tag, summary, body});
    }
};
