#include "ui/WelcomeWindow.h"

#include <QVBoxLayout>

WelcomeWindow::WelcomeWindow(OnboardingView::Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), m_onboarding(new OnboardingView(std::move(environment), this))
{
    setObjectName(QStringLiteral("WelcomeWindow"));
    setWindowTitle(qtTrId("welcome.windowTitle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_onboarding);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
