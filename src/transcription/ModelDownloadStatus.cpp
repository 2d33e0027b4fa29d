/*
 * Holds a model's download or load state as a kind, plus a progress for Downloading or a message
 * for Failed. The factories set that extra field. displayText localizes the kind, and equality
 * compares only the field that belongs to the kind.
 */
#include "transcription/ModelDownloadStatus.h"

ModelDownloadStatus ModelDownloadStatus::downloading(double progress)
{
    ModelDownloadStatus status(Kind::Downloading);
    status.m_progress = progress;
    return status;
}

ModelDownloadStatus ModelDownloadStatus::failed(const QString& message)
{
    ModelDownloadStatus status(Kind::Failed);
    status.m_message = message;
    return status;
}

QString ModelDownloadStatus::displayText() const
{
    switch (m_kind) {
    case Kind::NotStarted:
        //% "Not downloaded"
        return qtTrId("status.notStarted");
    case Kind::Downloading:
        //% "Downloading…"
        return qtTrId("status.downloading");
    case Kind::Downloaded:
        //% "Downloaded"
        return qtTrId("status.downloaded");
    case Kind::Loading:
        //% "Loading…"
        return qtTrId("status.loading");
    case Kind::Ready:
        //% "Ready"
        return qtTrId("status.ready");
    case Kind::Failed:
        //% "Failed:"
        return qtTrId("status.failed") + QLatin1Char(' ') + m_message;
    }
    return QString();
}

bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // Progress is compared exactly, so 0.5 and 0.5000001 differ. For kinds other than Downloading
    // and Failed, the extra fields are ignored.
    if (a.m_kind == ModelDownloadStatus::Kind::Downloading)
        return a.m_progress == b.m_progress;
    if (a.m_kind == ModelDownloadStatus::Kind::Failed)
        return a.m_message == b.m_message;
    return true;
}
