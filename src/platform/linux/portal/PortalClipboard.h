#pragma once

#include "platform/ClipboardWriter.h"

#include <QByteArray>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <memory>

class RemoteDesktopSession;

// ClipboardWriter through the Clipboard portal inside a RemoteDesktop session (GNOME 45 and later,
// KDE 6.4 and later): SetSelection announces the text's types, and each SelectionTransfer the
// desktop sends when a window pastes is answered with SelectionWrite (the portal hands out a file
// descriptor, the text is written into it) and SelectionWriteDone. A text set while the session
// is still starting is announced once it runs. Main thread.
class PortalClipboard final : public QObject, public ClipboardWriter
{
    Q_OBJECT

public:
    explicit PortalClipboard(std::shared_ptr<RemoteDesktopSession> session);
    ~PortalClipboard() override;

    QString name() const override;
    // False once the session has failed or started without the clipboard.
    bool setText(const QString& text) override;

    // Whether the desktop's clipboard holds our text (for tests).
    bool ownsSelection() const { return m_owner; }

signals:
    // A window received the text (`ok` false: the transfer failed or asked for another type).
    void transferred(const QString& mimeType, bool ok);

private slots:
    void handleSelectionTransfer(const QDBusObjectPath& session, const QString& mimeType, uint serial);
    void handleSelectionOwnerChanged(const QDBusObjectPath& session, const QVariantMap& options);

private:
    void announce();
    void writeSelection(const QString& mimeType, uint serial);
    void finishTransfer(const QString& mimeType, uint serial, bool ok);

    std::shared_ptr<RemoteDesktopSession> m_session;
    QByteArray m_text;
    bool m_pending = false;
    bool m_owner = false;
};
