#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The model hub stand-in (hub_server.py) running on 127.0.0.1 for one test: serves the files put
// into its root with the hub's redirect, checksum and range behaviour, with failures chosen by the
// scenario named in the endpoint (see hub_server.py).
class HubServer
{
public:
    struct Options
    {
        bool tls = false; // https with hub_tls.pem (see trustTestCertificate)
        QString bindAddress = QStringLiteral("127.0.0.1"); // where it listens; endpoint() names the host
    };

    HubServer() : HubServer(Options{}) {}
    explicit HubServer(const Options& options);
    ~HubServer();

    // Makes the certificate of the https server trusted by this process's later connections.
    static bool trustTestCertificate();

    bool isRunning() const { return m_port > 0; }
    QString startError() const { return m_error; }

    // The endpoint for HF_ENDPOINT, e.g. endpoint("drop") or endpoint("slow+badsum"); `host`
    // replaces 127.0.0.1.
    QString endpoint(const QString& scenario = QStringLiteral("ok"), const QString& host = QString()) const;

    // Puts a file into the served root; returns its SHA-256 in lower-case hex.
    QString addFile(const QString& name, const QByteArray& content);
    QString addFileFrom(const QString& name, const QString& sourcePath);

    // Requests made so far: {"method", "path", "range"}.
    QList<QJsonObject> requests() const;
    void clearRequests();

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    bool m_tls = false;
    QString m_error;
};

// Random bytes that stand in for model weights.
QByteArray syntheticBytes(qsizetype size, quint32 seed);

// The SHA-256 of a file in lower-case hex, empty when it cannot be read.
QString sha256Of(const QString& path);
