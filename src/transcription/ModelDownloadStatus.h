#pragma once

#include <QMetaType>
#include <QString>

// Progress of the current or last model load, as the user interface shows it.
class ModelDownloadStatus
{
public:
    enum class Kind
    {
        NotStarted,
        Downloading,
        Downloaded,
        Loading,
        Ready,
        Failed
    };

    ModelDownloadStatus() = default;

    static ModelDownloadStatus notStarted() { return ModelDownloadStatus(Kind::NotStarted); }
    static ModelDownloadStatus downloading(double progress);
    static ModelDownloadStatus downloaded() { return ModelDownloadStatus(Kind::Downloaded); }
    static ModelDownloadStatus loading() { return ModelDownloadStatus(Kind::Loading); }
    static ModelDownloadStatus ready() { return ModelDownloadStatus(Kind::Ready); }
    static ModelDownloadStatus failed(const QString& message);

    Kind kind() const { return m_kind; }
    double progress() const { return m_progress; } // downloading only
    QString message() const { return m_message; }  // failed only

    bool isDownloading() const { return m_kind == Kind::Downloading; }
    bool isReady() const { return m_kind == Kind::Ready; }

    // The localized status text; for failed it is followed by one space and the message.
    QString displayText() const;

    // Same case, and the same progress (downloading) or message (failed).
    friend bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b);
    friend bool operator!=(const ModelDownloadStatus& a, const ModelDownloadStatus& b) { return !(a == b); }

private:
    explicit ModelDownloadStatus(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::NotStarted;
    double m_progress = 0.0;
    QString m_message;
};

Q_DECLARE_METATYPE(ModelDownloadStatus)
