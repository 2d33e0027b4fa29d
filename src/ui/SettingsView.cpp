#include "ui/SettingsView.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(RecordingState* state, QWidget* parent) : QWidget(parent, Qt::Window), m_state(state)
{
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(qtTrId("settings.title"));
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    for (const char* key : {"settings.general", "settings.model", "settings.advanced", "settings.about"}) {
        auto* page = new QWidget(m_tabs);
        page->setObjectName(QString::fromLatin1(key));
        m_tabs->addTab(page, qtTrId(key));
    }
    layout->addWidget(m_tabs);
}

void SettingsView::present()
{
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}
