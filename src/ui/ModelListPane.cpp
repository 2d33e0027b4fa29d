/*
 * Builds the Model tab. Each offered model gets one ModelRowView in a settings section, followed
 * by a footer with the count and size and an import row. The pane keeps no model state: refresh()
 * reads the downloaded set, the current name and the download status from the service, then pushes
 * a State into each row. render() turns that State into mark, badge, labels and visible buttons.
 * Row signals come back to the pane, which starts service coroutines for them. Deletion goes
 * through a window-modal confirmation that remembers the pending model.
 */
#include "ui/ModelListPane.h"

#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"
#include "ui/Icons.h"
#include "ui/ModelFolderWatcher.h"
#include "ui/ModelImportAction.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

// Borderless, transparent icon button. The tooltip is also the accessible name, since the button
// shows no text.
QToolButton* hoverIconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol, Theme::secondaryText()));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}"));
    return button;
}

// Auto-default is off, so the button never becomes the one Enter presses in a surrounding dialog.
QPushButton* smallBorderedButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(Theme::scaledFont(0.85));
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Activation and update run as tasks on the main thread; failures show in the service's status.
QCoro::Task<> switchAndRefresh(QPointer<TranscriptionService> service, QString name)
{
    // The QPointer is checked before and after the await, because the service can be destroyed
    // while the switch is suspended. refreshCache runs whatever switchModel returned.
    if (!service)
        co_return;
    co_await service->switchModel(name);
    if (service)
        service->refreshCache();
}

QCoro::Task<> updateInBackground(QPointer<TranscriptionService> service, QString name)
{
    if (!service)
        co_return;
    // The update's Result is dropped here; nothing runs after it.
    co_await service->updateModel(name);
}

} // namespace

// Builds the widgets once. render() afterwards only changes their texts, colours, pixmaps and
// visibility. The object name is "modelRow." followed by the model's raw value, so each row has a
// distinct name.
ModelRowView::ModelRowView(WhisperModel model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("modelRow.") + model.rawValue());
    // Hover attributes and mouse tracking let enterEvent and leaveEvent drive the hover-only
    // buttons and the tinted background.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);

    m_mark = new QLabel(this);
    m_mark->setFixedSize(18, 18);
    layout->addWidget(m_mark);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_name = new QLabel(model.displayName(), this);
    titleRow->addWidget(m_name);
    m_badge = new Badge(this);
    titleRow->addWidget(m_badge);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    m_detail = captionLabel(QString(), this);
    m_detail->setWordWrap(true);
    text->addWidget(m_detail);
    m_failure = captionLabel(QString(), this);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setWordWrap(true);
    // Selectable by mouse so the failure message can be copied.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setTextColor(m_failure, Theme::red());
    text->addWidget(m_failure);
    layout->addLayout(text, 1);

    m_busy = new BusyIndicator(16, this);
    layout->addWidget(m_busy);
    m_cancel = smallBorderedButton(qtTrId("settings.cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(m_cancel);
    m_load = smallBorderedButton(qtTrId("settings.load"), this);
    m_load->setObjectName(QStringLiteral("load"));
    layout->addWidget(m_load);
    m_update =
        hoverIconButton(QStringLiteral("arrow.clockwise.circle.fill"), qtTrId("settings.updateModel"), this);
    m_update->setObjectName(QStringLiteral("update"));
    layout->addWidget(m_update);
    m_delete = hoverIconButton(QStringLiteral("xmark.circle.fill"), qtTrId("settings.deleteModel"), this);
    m_delete->setObjectName(QStringLiteral("delete"));
    layout->addWidget(m_delete);

    connect(m_cancel, &QPushButton::clicked, this, &ModelRowView::cancelRequested);
    connect(m_load, &QPushButton::clicked, this, &ModelRowView::activateRequested);
    connect(m_update, &QToolButton::clicked, this, &ModelRowView::updateRequested);
    connect(m_delete, &QToolButton::clicked, this, &ModelRowView::deleteRequested);
    // First render with a default State: not downloaded, not loaded, not loading, no date and no
    // failure.
    render();
}

void ModelRowView::setState(const State& state)
{
    // The whole State is replaced and everything re-rendered; there is no partial update.
    m_state = state;
    render();
}

QString ModelRowView::statusText() const
{
    // Loading comes first, then loaded, then downloaded, so a loaded model reads active, not
    // ready. While loading, a running download reads "downloading" instead of "loading". Empty
    // means no badge.
    if (m_state.isLoading)
        return m_state.downloadStatus && m_state.downloadStatus->isDownloading()
                   ? qtTrId("settings.statusDownloading")
                   : qtTrId("settings.statusLoading");
    if (m_state.isLoaded)
        return qtTrId("settings.statusActive");
    if (m_state.isDownloaded)
        return qtTrId("settings.statusReady");
    return QString();
}

void ModelRowView::render()
{
    const State& s = m_state;
    m_mark->setPixmap(
        s.isLoaded ? Icons::icon(QStringLiteral("circle.inset.filled"), Theme::accent()).pixmap(QSize(18, 18))
                   : Icons::icon(QStringLiteral("circle"), Theme::secondaryText()).pixmap(QSize(18, 18)));

    QFont nameFont = font();
    nameFont.setWeight(s.isLoaded ? QFont::DemiBold : QFont::Normal);
    m_name->setFont(nameFont);

    // Same precedence as statusText: orange while loading, green when loaded, blue otherwise.
    const QColor badgeColor = s.isLoading ? Theme::orange() : s.isLoaded ? Theme::green() : Theme::blue();
    m_badge->setBadge(statusText(), badgeColor);

    QString detail = m_model.descriptionText();
    // The date is appended only for a downloaded model that has a date, formatted in the short
    // local format.
    if (s.downloadDate && s.isDownloaded)
        detail += QStringLiteral("  •  ") +
                  QLocale().toString(s.downloadDate->toLocalTime().date(), QLocale::ShortFormat);
    m_detail->setText(detail);

    // The failure shows only when it is non-empty and the row is not loading, so a retry hides the
    // old message as soon as the row enters loading.
    const bool failed = !s.isLoading && s.failure && !s.failure->isEmpty();
    m_failure->setText(failed ? *s.failure : QString());
    m_failure->setVisible(failed);

    m_busy->setVisible(s.isLoading);
    m_cancel->setVisible(s.isLoading);
    // After a failure the same action tries again.
    m_load->setText(failed ? qtTrId("settings.retry") : qtTrId("settings.load"));
    // Load shows for a model not downloaded yet, or as Retry after a failure. A downloaded model
    // without a failure is activated by clicking the row instead.
    m_load->setVisible(!s.isLoading && (!s.isDownloaded || failed));
    // Update appears only for the active model and delete only for a downloaded inactive one. Both
    // need the pointer over the row and neither shows while loading, so the loaded model cannot be
    // deleted from its row.
    m_update->setVisible(m_hovering && s.isLoaded && !s.isLoading);
    m_delete->setVisible(m_hovering && s.isDownloaded && !s.isLoading && !s.isLoaded);

    // Screen readers get the display name, then the status word. When statusText is empty, the
    // not-downloaded word takes its place.
    QString status = statusText();
    if (status.isEmpty())
        status = qtTrId("accessibility.notDownloaded");
    setAccessibleName(m_model.displayName() + QStringLiteral(", ") + status);
    setAccessibleDescription(s.isDownloaded && !s.isLoaded ? qtTrId("accessibility.tapToActivate")
                                                           : QString());
    // The pointing hand shows exactly when mouseReleaseEvent would emit activateRequested.
    setCursor(s.isDownloaded && !s.isLoaded && !s.isLoading ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ModelRowView::enterEvent(QEnterEvent*)
{
    // render() updates the hover-only buttons; update() repaints the background tint.
    m_hovering = true;
    render();
    update();
}

void ModelRowView::leaveEvent(QEvent*)
{
    m_hovering = false;
    render();
    update();
}

void ModelRowView::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms a click; any other press disarms it.
    m_pressed = event->button() == Qt::LeftButton;
}

void ModelRowView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the row. Releasing after dragging out
    // of the row does nothing.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_state.isDownloaded && !m_state.isLoaded && !m_state.isLoading)
        emit activateRequested();
}

void ModelRowView::paintEvent(QPaintEvent*)
{
    // Without hover nothing is painted, so the row stays transparent.
    if (!m_hovering)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor hover = palette().color(QPalette::WindowText);
    hover.setAlphaF(0.04);
    p.setPen(Qt::NoPen);
    p.setBrush(hover);
    // The text colour at 4% opacity gives a faint tint in light and dark palettes. The rectangle
    // is inset 3 px at the sides and 1 px at top and bottom, with 6 px corners.
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 1, -3, -1), 6, 6);
}

ModelListPane::ModelListPane(TranscriptionService* service, QWidget* parent)
    : QWidget(parent), m_service(service)
{
    setObjectName(QStringLiteral("ModelListPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage(this);
    outer->addWidget(page);

    auto* section = new SettingsSection(qtTrId("settings.selectModel"), page);
    // One row for each case in WhisperModel::allCases(), in that order. Each lambda captures its
    // model by value.
    for (WhisperModel model : WhisperModel::allCases()) {
        auto* row = new ModelRowView(model, section);
        connect(row, &ModelRowView::activateRequested, this, [this, model] { activate(model); });
        connect(row, &ModelRowView::deleteRequested, this, [this, model] { askToDelete(model); });
        // Cancel is not tied to the row's model: it stops whatever load the service is running.
        connect(row, &ModelRowView::cancelRequested, this, [this] {
            if (m_service)
                m_service->cancelLoading();
        });
        connect(row, &ModelRowView::updateRequested, this, [this, model] { update(model); });
        section->addRow(row);
        m_rows << row;
    }
    m_footer = section->addFooterText();
    m_footer->setObjectName(QStringLiteral("modelsFooter"));

    // A model file the user already has, for machines without a network.
    auto* importRow = new QHBoxLayout;
    m_import =
        new QPushButton(Icons::icon(QStringLiteral("arrow.down.circle")), qtTrId("models.import"), this);
    m_import->setObjectName(QStringLiteral("importModel"));
    m_import->setAutoDefault(false);
    // An empty path means the dialog was cancelled, and nothing happens.
    connect(m_import, &QPushButton::clicked, this, [this] {
        const QString path = ModelImportAction::chooseFile(this);
        if (!path.isEmpty())
            importModelFile(path);
    });
    importRow->addWidget(m_import);
    m_importResult = captionLabel(QString(), this);
    m_importResult->setObjectName(QStringLiteral("importResult"));
    m_importResult->setWordWrap(true);
    m_importResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_importResult->hide();
    importRow->addWidget(m_importResult, 1);
    importRow->setContentsMargins(0, 6, 0, 0);
    section->footerLayout()->addLayout(importRow);
    page->addSection(section);
    page->addStretch();

    // Each of these service signals rebuilds the State of every row and the footer.
    for (auto signal :
         {&TranscriptionService::downloadStatusChanged, &TranscriptionService::currentModelNameChanged,
          &TranscriptionService::cachedDownloadedModelsChanged, &TranscriptionService::cachedTotalSizeChanged,
          &TranscriptionService::cacheRefreshed})
        connect(m_service, signal, this, &ModelListPane::refresh);
    // Changes on disk do not touch the rows directly. They ask the service to rescan, so the list
    // shows only what the service reports.
    m_watcher = new ModelFolderWatcher(ModelStore::modelsDirectory(), this);
    connect(m_watcher, &ModelFolderWatcher::changed, this, [this] {
        if (m_service)
            m_service->refreshCache();
    });
    // First fill from the service's current state.
    refresh();
}

// The button is disabled for the duration, so this pane runs one import at a time. If the pane is
// destroyed during the import, the self guard returns before any widget is touched.
QCoro::Task<> ModelListPane::importModelFile(QString path)
{
    QPointer<ModelListPane> self(this);
    m_import->setEnabled(false);
    m_importResult->setText(qtTrId("models.importing"));
    m_importResult->show();
    QCoro::Task<Result<WhisperModel>> running = ModelImportAction::run(m_service, path);
    const Result<WhisperModel> result = co_await running;
    if (!self)
        co_return;
    m_import->setEnabled(true);
    m_importResult->setText(ModelImportAction::resultText(result));
    // Success is shown in secondary text and a failure in red. importFinished carries the result's
    // ok flag after the label is set.
    Theme::setTextColor(m_importResult, result ? Theme::secondaryText() : Theme::red());
    emit importFinished(result.ok());
}

ModelRowView* ModelListPane::row(WhisperModel model) const
{
    // Linear search over the rows. Returns nullptr for a model that has no row.
    for (ModelRowView* row : m_rows) {
        if (row->model() == model)
            return row;
    }
    return nullptr;
}

QString ModelListPane::footerText(qsizetype count, qint64 bytes)
{
    // Decimal units, as file managers show file sizes.
    const QString size = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // The count goes to qtTrId as the plural number, and the formatted size fills %1.
    return qtTrId("settings.modelsDownloadedCount", int(count)).arg(size);
}

void ModelListPane::refresh()
{
    if (!m_service)
        return;
    const QSet<QString> downloaded = m_service->cachedDownloadedModels();
    const QString current = m_service->currentModelName();
    const ModelDownloadStatus status = m_service->downloadStatus();
    // Busy covers both downloading and loading.
    const bool busy = status.isDownloading() || status.kind() == ModelDownloadStatus::Kind::Loading;
    for (ModelRowView* row : m_rows) {
        const QString name = row->model().rawValue();
        ModelRowView::State state;
        state.isDownloaded = downloaded.contains(name);
        // Only the current model can be loading, loaded or failed; every other row gets just its
        // downloaded flag and date. For example, with model A current and a Failed status, only
        // A's row carries the message, and no row reads as loaded.
        state.isLoading = current == name && busy;
        state.isLoaded = current == name && status.isReady();
        // The status is attached only while loading, so statusText's "downloading" word appears
        // only on the busy row.
        if (state.isLoading)
            state.downloadStatus = status;
        if (current == name && status.kind() == ModelDownloadStatus::Kind::Failed)
            state.failure = status.message();
        state.downloadDate = m_service->downloadDate(name);
        row->setState(state);
    }
    // The footer uses the service's cached count and total size.
    m_footer->setText(footerText(downloaded.size(), m_service->cachedTotalSize()));
}

void ModelListPane::activate(WhisperModel model)
{
    // The task is started and not awaited, so the click returns at once.
    switchAndRefresh(m_service, model.rawValue());
}

void ModelListPane::update(WhisperModel model)
{
    updateInBackground(m_service, model.rawValue());
}

void ModelListPane::askToDelete(WhisperModel model)
{
    // The pending model is overwritten first. An open earlier confirmation is scheduled for
    // deletion, so the newest request wins.
    m_modelToDelete = model;
    if (m_confirmation)
        m_confirmation->deleteLater();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteModelConfirmation"));
    box->setIconPixmap(Icons::icon(QStringLiteral("trash"), Theme::red()).pixmap(QSize(36, 36)));
    box->setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 300px; }"));
    box->setWindowTitle(qtTrId("settings.deleteModelTitle"));
    box->setText(qtTrId("settings.deleteModelTitle"));
    box->setInformativeText(qtTrId("settings.deleteModelMessage").arg(model.displayName()));
    QPushButton* cancel = box->addButton(qtTrId("settings.cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(qtTrId("settings.delete"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    remove->setObjectName(QStringLiteral("delete"));
    Theme::setTextColor(remove, Theme::red());
    // Cancel is both default and escape button, so Enter and Esc both keep the model.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Window-modal and opened with open(), so the call returns at once. WA_DeleteOnClose frees the
    // box, and m_confirmation then turns null.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        // Deletion happens only through the destructive button, with a pending model and a live
        // service. The cache refresh then updates the rows. Any button clears the pending model.
        if (clicked == remove && m_modelToDelete && m_service) {
            ModelStore::deleteModel(m_modelToDelete->rawValue());
            m_service->refreshCache();
        }
        m_modelToDelete.reset();
    });
    // finished also fires when the box closes without a button, so the pending model never
    // outlives the dialog.
    connect(box, &QDialog::finished, this, [this] { m_modelToDelete.reset(); });
    m_confirmation = box;
    box->open();
}
