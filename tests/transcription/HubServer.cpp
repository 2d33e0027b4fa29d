#include "transcription/HubServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

HubServer::HubServer()
{
    QString python = qEnvironmentVariable("QUILLO_NUMPY_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("python3");
    const QString script =
        qEnvironmentVariable("QUILLO_SOURCE_DIR") + QStringLiteral("/tests/transcription/hub_server.py");
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(python, {script, QStringLiteral("--root"), m_root.path()});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(python, m_process.errorString());
        return;
    }
    QByteArray output;
    while (!output.contains('\n') && m_process.waitForReadyRead(10000))
        output += m_process.readAllStandardOutput();
    if (!output.startsWith("PORT ")) {
        m_error = QStringLiteral("hub server did not start: %1 %2")
                      .arg(QString::fromUtf8(output), QString::fromUtf8(m_process.readAllStandardError()));
        return;
    }
    m_port = output.mid(5).trimmed().toInt();
}

HubServer::~HubServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString HubServer::endpoint(const QString& scenario) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(scenario);
}

QString HubServer::addFile(const QString& name, const QByteArray& content)
{
    QFile file(m_root.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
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
