#include "ui/WelcomeWindow.h"

#include "ui/ScreenFit.h"

#include <QVBoxLayout>

WelcomeWindow::WelcomeWindow(OnboardingView::Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), m_onboarding(new OnboardingView(std::move(environment), this))
{
    setObjectName(QStringLiteral("WelcomeWindow"));
    setWindowTitle(qtTrId("welcome.windowTitle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_onboarding);
    // The onboarding's full height where the screen has room for it; on a smaller screen as tall
    // as fits, its steps scrolling above the final button. The width is the onboarding's.
    setFixedWidth(m_onboarding->width());
    setMinimumHeight(std::min(320, ScreenFit::room(screen()).height()));
    resize(width(), ScreenFit::fitted(m_onboarding->sizeHint(), screen()).height());
}
