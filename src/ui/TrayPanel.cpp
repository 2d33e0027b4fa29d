/*
 * Builds the panel's widgets once in the constructor and keeps them in step with the
 * RecordingState. Each state signal is wired to an update method that re-reads the relevant state,
 * rewrites labels, visibility and focus, and then calls adjustSize so the fixed-width panel's
 * height follows what is shown. Button clicks either re-emit as the panel's own request signals
 * or, for start/stop and cancel, emit recordingActionTaken and queue the command for the next
 * event-loop turn through a guarded pointer. The read-only accessors judge visibility relative to
 * the panel itself, so they answer the same whether or not the panel is on screen.
 */
#include "ui/TrayPanel.h"

#include "dictation/DictationCommands.h"
#include "dictation/RecordingService.h"
#include "dictation/RecordingState.h"
#include "ui/Icons.h"
#include "ui/PanelWidgets.h"
#include "ui/Theme.h"
#include "ui/TranscriptionRow.h"
#include "ui/TrayIconImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

TrayPanel::TrayPanel(RecordingState* state, DictationCommands* commands, QWidget* parent)
    : QWidget(parent), m_state(state), m_commands(commands)
{
    setObjectName(QStringLiteral("TrayPanel"));
    // Only the width is fixed; the height comes from the layout through the adjustSize calls in
    // the update methods, so it grows and shrinks with the sections shown.
    setFixedWidth(panelWidth);
    setAccessibleName(qtTrId("menu.windowTitle"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 12);
    outer->setSpacing(12);

    // Header: status light, status text, duration while recording.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_dot = new StatusDot(8, this);
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel(this);
    m_status->setFont(Theme::scaledFont(1.0, true));
    header->addWidget(m_status, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_duration = new QLabel(this);
    m_duration->setFont(Theme::monospaceFont());
    Theme::setTextColor(m_duration, Theme::secondaryText());
    header->addWidget(m_duration, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    outer->addWidget(new Divider(this));

    // Recent transcriptions, newest first.
    m_recentSection = new QWidget(this);
    // The section is a widget of its own so that one setVisible in updateRecentItems hides the
    // caption, the rows and the section's divider together.
    auto* recent = new QVBoxLayout(m_recentSection);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->setSpacing(12);
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    m_recentCaption = new QLabel(qtTrId("menu.recentTranscriptions"), m_recentSection);
    m_recentCaption->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_recentCaption, Theme::secondaryText());
    list->addWidget(m_recentCaption);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(2);
    list->addLayout(m_rowsLayout);
    recent->addLayout(list);
    recent->addWidget(new Divider(m_recentSection));
    outer->addWidget(m_recentSection);

    // The current error.
    m_errorSection = new QWidget(this);
    // Like the recent section, the error row and its divider live in one widget that updateError
    // shows or hides as a unit.
    auto* errorBox = new QVBoxLayout(m_errorSection);
    errorBox->setContentsMargins(0, 0, 0, 0);
    errorBox->setSpacing(12);
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(6);
    m_errorIcon = new QLabel(m_errorSection);
    m_errorIcon->setPixmap(Icons::icon(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange())
                               .pixmap(QSize(14, 14), devicePixelRatioF()));
    errorRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorSection);
    m_errorText->setWordWrap(true);
    // Plain text, so an error message containing angle brackets or ampersands is shown as written
    // rather than interpreted as rich text.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(m_errorText, Theme::orange());
    errorRow->addWidget(m_errorText, 1);
    errorBox->addLayout(errorRow);
    errorBox->addWidget(new Divider(m_errorSection));
    outer->addWidget(m_errorSection);

    // Actions.
    auto* actions = new QVBoxLayout;
    actions->setSpacing(2);
    m_startStop = new PanelActionButton(this);
    m_startStop->setAccessibleDescription(qtTrId("accessibility.recordingButtonHint"));
    connect(m_startStop, &QAbstractButton::clicked, this, &TrayPanel::toggleRecording);
    actions->addWidget(m_startStop);
    m_cancel = new PanelActionButton(this);
    m_cancel->setObjectName(QStringLiteral("panelCancel"));
    m_cancel->setText(qtTrId("menu.cancel"));
    m_cancel->setSymbol(QStringLiteral("xmark"));
    m_cancel->setTrailingText(qtTrId("menu.cancelShortcut"));
    connect(m_cancel, &QAbstractButton::clicked, this, &TrayPanel::cancelRecording);
    actions->addWidget(m_cancel);
    actions->addSpacing(3);
    actions->addWidget(new Divider(this));
    actions->addSpacing(3);
    m_history = new PanelActionButton(this);
    m_history->setText(qtTrId("menu.history"));
    m_history->setSymbol(QStringLiteral("clock.arrow.circlepath"));
    connect(m_history, &QAbstractButton::clicked, this, &TrayPanel::historyRequested);
    actions->addWidget(m_history);
    m_settings = new PanelActionButton(this);
    m_settings->setText(qtTrId("menu.settings"));
    m_settings->setSymbol(QStringLiteral("gear"));
    m_settings->setTrailingText(qtTrId("menu.settingsShortcut"));
    connect(m_settings, &QAbstractButton::clicked, this, &TrayPanel::settingsRequested);
    actions->addWidget(m_settings);
    m_quit = new PanelActionButton(this);
    m_quit->setText(qtTrId("menu.quit"));
    m_quit->setSymbol(QStringLiteral("power"));
    m_quit->setTrailingText(qtTrId("menu.quitShortcut"));
    connect(m_quit, &QAbstractButton::clicked, this, &TrayPanel::quitRequested);
    actions->addWidget(m_quit);
    outer->addLayout(actions);

    // The two shortcuts the entries show work while the panel has the keyboard.
    auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settingsKey, &QShortcut::activated, this, &TrayPanel::settingsRequested);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, this, &TrayPanel::quitRequested);

    // Without a state nothing is connected: the updates below still run once and show Ready, no
    // duration, no recent section and no error.
    if (m_state) {
        // A change in recording, transcribing or starting can alter both the header and which of
        // start/stop and cancel are usable, so each of these signals refreshes both.
        connect(m_state, &RecordingState::isRecordingChanged, this, [this] {
            updateHeader();
            updateStartStop();
        });
        connect(m_state, &RecordingState::isTranscribingChanged, this, [this] {
            updateHeader();
            updateStartStop();
        });
        connect(m_state, &RecordingState::isStartingChanged, this, [this] {
            updateHeader();
            updateStartStop();
        });
        connect(m_state, &RecordingState::durationChanged, this, &TrayPanel::updateHeader);
        connect(m_state, &RecordingState::transcriptionHistoryChanged, this, &TrayPanel::updateRecentItems);
        connect(m_state, &RecordingState::errorMessageChanged, this, &TrayPanel::updateError);
    }
    // One pass of every update fills the panel before any signal arrives; updateStartStop must run
    // before focusFirstEntry, which reads the buttons' enabled and visible states.
    updateHeader();
    updateRecentItems();
    updateError();
    updateStartStop();
    focusFirstEntry();
}

void TrayPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is placed on every show, not only at construction, so the keyboard starts at the first
    // usable entry each time the panel opens.
    focusFirstEntry();
    emit appeared();
}

void toggleRecordingLater(QObject* context, DictationCommands* commands)
{
    // The decision is taken when the task runs, not when the click arrived.
    QTimer::singleShot(0, context, [commands = QPointer<DictationCommands>(commands)] {
        if (commands)
            commands->toggle();
    });
}

void TrayPanel::toggleRecording()
{
    // Emitted before the toggle is queued, so connected slots run before the command does.
    emit recordingActionTaken();
    toggleRecordingLater(this, m_commands);
}

void TrayPanel::cancelRecording()
{
    emit recordingActionTaken();
    // Captures a copy of the guarded pointer, so a commands object deleted before the task runs is
    // skipped rather than called.
    QTimer::singleShot(0, this, [commands = m_commands] {
        if (commands)
            commands->cancel();
    });
}

void TrayPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Only the popup form draws an edge; for any other window type painting ends after the base
    // class.
    if (windowType() != Qt::Popup)
        return;
    // A popup has no window frame: draw its edge.
    QPainter p(this);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.22);
    p.setPen(edge);
    // Drawing the full rect with a one-pixel pen would put the right and bottom lines one pixel
    // outside the widget; the adjustment keeps the whole outline visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TrayPanel::updateHeader()
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    // Recording takes precedence over transcribing: if both were true, the header shows red and
    // the recording text.
    if (recording) {
        m_dot->setColor(Theme::red());
        m_status->setText(qtTrId("menu.recording"));
    } else if (transcribing) {
        m_dot->setColor(Theme::orange());
        m_status->setText(qtTrId("menu.transcribing"));
    } else {
        m_dot->setColor(Theme::green());
        m_status->setText(qtTrId("menu.ready"));
    }
    m_status->setAccessibleName(m_status->text());
    m_duration->setVisible(recording);
    // duration() is read only while recording, which already implies m_state is set; otherwise the
    // label is emptied as well as hidden.
    m_duration->setText(recording ? formatDuration(m_state->duration()) : QString());
}

void TrayPanel::updateRecentItems()
{
    const QList<TranscriptionItem> items =
        m_state ? m_state->transcriptionHistory() : QList<TranscriptionItem>();
    // A row may be in the middle of its own click (its delete button): let it go on the next turn.
    for (TranscriptionRow* row : std::as_const(m_rows)) {
        // Taken out of the layout and hidden at once so that adjustSize below already ignores it,
        // although the object lives on until the event loop deletes it.
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Every history change rebuilds all rows in the history's order; no row is reused.
    for (const TranscriptionItem& item : items) {
        auto* row = new TranscriptionRow(item, m_recentSection);
        // A row's delete button only asks the state; the rows are rebuilt only if the state then
        // emits transcriptionHistoryChanged.
        connect(row, &TranscriptionRow::deleteRequested, this, [this](const QUuid& id) {
            if (m_state)
                m_state->removeTranscription(id);
        });
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // An empty history hides the caption and the section's divider as well.
    m_recentSection->setVisible(!items.isEmpty());
    adjustSize();
}

void TrayPanel::updateError()
{
    const QString message = m_state ? m_state->errorMessage() : QString();
    m_errorText->setText(message);
    m_errorSection->setVisible(!message.isEmpty());
    adjustSize();
}

void TrayPanel::updateStartStop()
{
    const bool recording = m_state && m_state->isRecording();
    const bool transcribing = m_state && m_state->isTranscribing();
    if (recording) {
        m_startStop->setText(qtTrId("menu.stop"));
        m_startStop->setSymbol(QStringLiteral("stop.fill"), Theme::red());
    } else {
        m_startStop->setText(qtTrId("menu.startRecording"));
        m_startStop->setSymbol(QStringLiteral("mic.fill"));
    }
    m_startStop->setAccessibleName(m_startStop->text());
    // The first entry keeps the keyboard: cancel while start/stop is disabled, start/stop again
    // afterwards. Without this, a cancel that goes away hands the focus on to History, and Tab
    // from there lands on Settings.
    const bool firstHasFocus = focusWidget() == m_startStop || focusWidget() == m_cancel;
    // Start/stop is disabled only while transcribing; cancel is shown while starting, recording or
    // transcribing. During transcription, for example, start/stop is greyed out and cancel is the
    // only recording entry left.
    m_startStop->setEnabled(!transcribing);
    m_cancel->setVisible(recording || transcribing || (m_state && m_state->isStarting()));
    if (firstHasFocus)
        focusFirstEntry();
    adjustSize();
}

void TrayPanel::focusFirstEntry()
{
    // isVisibleTo judges visibility relative to the panel, so this also works from the constructor
    // while the panel is hidden; if neither entry qualifies, focus stays where it was.
    if (m_startStop->isEnabled())
        m_startStop->setFocus();
    else if (m_cancel->isVisibleTo(this))
        m_cancel->setFocus();
}

QString TrayPanel::statusText() const
{
    return m_status->text();
}

QColor TrayPanel::statusColor() const
{
    return m_dot->color();
}

QString TrayPanel::durationText() const
{
    // Answers as if the panel were shown, so a hidden panel can still be queried.
    return m_duration->isVisibleTo(this) ? m_duration->text() : QString();
}

bool TrayPanel::isDurationVisible() const
{
    return m_duration->isVisibleTo(this);
}

QList<TranscriptionRow*> TrayPanel::rows() const
{
    return m_rows;
}

bool TrayPanel::isRecentSectionVisible() const
{
    return m_recentSection->isVisibleTo(this);
}

bool TrayPanel::isErrorVisible() const
{
    return m_errorSection->isVisibleTo(this);
}

QString TrayPanel::errorText() const
{
    return isErrorVisible() ? m_errorText->text() : QString();
}

int TrayPanel::visibleDividerCount() const
{
    int count = 0;
    // findChildren searches recursively, so dividers inside the recent and error sections count
    // only while their section is visible: 2 when both sections are hidden, 4 when both are shown.
    for (const Divider* divider : findChildren<Divider*>()) {
        if (divider->isVisibleTo(this))
            ++count;
    }
    return count;
}
