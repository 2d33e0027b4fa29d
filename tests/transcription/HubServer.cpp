/*
 * Runs a Python hub server script as a child process over a temporary root folder and reads the
 * port it announces. Tests can then place files in that root, build endpoint URLs, and read back
 * the JSON lines of requests.log found there. Construction records a startup error rather than
 * throwing. Helpers for seeded random bytes and a file's SHA-256 are also provided.
 */
#include "transcription/HubServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

QString sourcePath(const QString& relative)
{
    // If QUILLO_SOURCE_DIR is unset, the result starts with '/'.
    return qEnvironmentVariable("QUILLO_SOURCE_DIR") + QLatin1Char('/') + relative;
}

const char* const kCertificate = "tests/transcription/hub_tls.pem";

} // namespace

HubServer::HubServer(const Options& options) : m_tls(options.tls)
{
    QString python = qEnvironmentVariable("QUILLO_NUMPY_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("python3");
    QStringList arguments{sourcePath(QStringLiteral("tests/transcription/hub_server.py")),
                          QStringLiteral("--root"), m_root.path(), QStringLiteral("--bind"),
                          options.bindAddress};
    if (options.tls)
        arguments << QStringLiteral("--tls") << sourcePath(QLatin1String(kCertificate));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(python, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(python, m_process.errorString());
        return;
    }
    QByteArray output;
    // Loops until a whole line is buffered, stopping early if ten seconds pass without new output.
    while (!output.contains('\n') && m_process.waitForReadyRead(10000))
        output += m_process.readAllStandardOutput();
    if (!output.startsWith("PORT ")) {
        m_error = QStringLiteral("hub server did not start: %1 %2")
                      .arg(QString::fromUtf8(output), QString::fromUtf8(m_process.readAllStandardError()));
        return;
    }
    // mid(5) drops "PORT "; for example "PORT 8123\n" gives 8123.
    m_port = output.mid(5).trimmed().toInt();
}

HubServer::~HubServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HubServer::trustTestCertificate()
{
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(sourcePath(QLatin1String(kCertificate)), QSsl::Pem);
    // Fails without touching the default configuration when the file holds no certificate or TLS
    // is unsupported.
    if (certificates.isEmpty() || !QSslSocket::supportsSsl())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    // Replaces the process-wide default, so every later connection that uses the default
    // configuration trusts the test certificate.
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

QString HubServer::endpoint(const QString& scenario, const QString& host) const
{
    return QStringLiteral("%1://%2:%3/%4")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"),
             host.isEmpty() ? QStringLiteral("127.0.0.1") : host)
        .arg(m_port)
        .arg(scenario);
}

QString HubServer::addFile(const QString& name, const QByteArray& content)
{
    QFile file(m_root.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    // The hash is of the given content, even if the file could not be written.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QString HubServer::addFileFrom(const QString& name, const QString& sourcePath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    return addFile(name, source.readAll());
}

QList<QJsonObject> HubServer::requests() const
{
    QList<QJsonObject> entries;
    QFile log(m_root.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return entries;
    // Each non-blank line is one JSON object; a line that does not parse yields an empty object
    // and is not skipped.
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    return entries;
}

void HubServer::clearRequests()
{
    QFile::remove(m_root.filePath(QStringLiteral("requests.log")));
}

QByteArray syntheticBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}
