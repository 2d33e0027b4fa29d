#pragma once

#include "transcription/ModelDownloadStatus.h"
#include "transcription/WhisperModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class Badge;
class ModelFolderWatcher;
class BusyIndicator;
class QLabel;

class QPushButton;
class QToolButton;
class TranscriptionService;

// One model of the list: selection mark, name with its status badge, description and date, and
// the actions its state allows (load; cancel while loading; on hover, update for the active model
// and delete for a downloaded one). A click on a downloaded model that is neither active nor
// loading activates it.
class ModelRowView : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        bool isDownloaded = false;
        bool isLoaded = false;
        bool isLoading = false;
        std::optional<ModelDownloadStatus> downloadStatus;
        std::optional<QDateTime> downloadDate;
        std::optional<QString> failure; // why the last load of this model failed
    };

    explicit ModelRowView(WhisperModel model, QWidget* parent = nullptr);

    WhisperModel model() const { return m_model; }
    const State& state() const { return m_state; }
    void setState(const State& state);
    bool isHovering() const { return m_hovering; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* selectionMark() const { return m_mark; }
    Badge* badge() const { return m_badge; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* failureLabel() const { return m_failure; }
    BusyIndicator* progressIndicator() const { return m_busy; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* loadButton() const { return m_load; }
    QToolButton* updateButton() const { return m_update; }
    QToolButton* deleteButton() const { return m_delete; }

    // The row's status word as the badge and screen readers read it ("" without a badge).
    QString statusText() const;

signals:
    void activateRequested();
    void deleteRequested();
    void cancelRequested();
    void updateRequested();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void render();

    WhisperModel m_model;
    State m_state;
    bool m_hovering = false;
    bool m_pressed = false;
    QLabel* m_mark;
    QLabel* m_name;
    Badge* m_badge;
    QLabel* m_detail;
    QLabel* m_failure;
    BusyIndicator* m_busy;
    QPushButton* m_cancel;
    QPushButton* m_load;
    QToolButton* m_update;
    QToolButton* m_delete;
};

// The Model tab: one row per offered model, following the transcription service's state at all
// times (also for a load started elsewhere), the delete confirmation, and a footer with the
// number of downloaded models and their size. Keeps no model state of its own. Main thread.
class ModelListPane : public QWidget
{
    Q_OBJECT
public:
    // `service` outlives the pane.
    explicit ModelListPane(TranscriptionService* service, QWidget* parent = nullptr);

    QList<ModelRowView*> rows() const { return m_rows; }
    ModelRowView* row(WhisperModel model) const;
    QLabel* footer() const { return m_footer; }
    QPushButton* importButton() const { return m_import; }
    QLabel* importResult() const { return m_importResult; }
    ModelFolderWatcher* folderWatcher() const { return m_watcher; }

    // Imports a model file as the import button does after its file dialog.
    QCoro::Task<> importModelFile(QString path);

    // The model awaiting the delete confirmation, and the confirmation while it is shown.
    std::optional<WhisperModel> modelToDelete() const { return m_modelToDelete; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

    // The footer text for a count and a size.
    static QString footerText(qsizetype count, qint64 bytes);

signals:
    void importFinished(bool imported);

private:
    void refresh();
    void activate(WhisperModel model);
    void update(WhisperModel model);
    void askToDelete(WhisperModel model);

    QPointer<TranscriptionService> m_service;
    QList<ModelRowView*> m_rows;
    QLabel* m_footer;
    QPushButton* m_import;
    QLabel* m_importResult;
    ModelFolderWatcher* m_watcher;
    std::optional<WhisperModel> m_modelToDelete;
    QPointer<QMessageBox> m_confirmation;
};
