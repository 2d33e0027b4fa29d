#include "transcription/ModelDownloadStatus.h"

ModelDownloadStatus ModelDownloadStatus::downloading(double progress)
{
    ModelDownloadStatus status(Kind::downloading);
    status.m_progress = progress;
    return status;
}

ModelDownloadStatus ModelDownloadStatus::failed(const QString& message)
{
    ModelDownloadStatus status(Kind::failed);
    status.m_message = message;
    return status;
}

QString ModelDownloadStatus::displayText() const
{
    switch (m_kind) {
    case Kind::notStarted:
        //% "Not downloaded"
        return qtTrId("status.notStarted");
    case Kind::downloading:
        //% "Downloading…"
        return qtTrId("status.downloading");
    case Kind::downloaded:
        //% "Downloaded"
        return qtTrId("status.downloaded");
    case Kind::loading:
        //% "Loading…"
        return qtTrId("status.loading");
    case Kind::ready:
        //% "Ready"
        return qtTrId("status.ready");
    case Kind::failed:
        //% "Failed:"
        return qtTrId("status.failed") + QLatin1Char(' ') + m_message;
    }
    return QString();
}

bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (a.m_kind == ModelDownloadStatus::Kind::downloading)
        return a.m_progress == b.m_progress;
    if (a.m_kind == ModelDownloadStatus::Kind::failed)
        return a.m_message == b.m_message;
    return true;
}
