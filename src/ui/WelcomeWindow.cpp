#include "ui/WelcomeWindow.h"

#include <QVBoxLayout>

WelcomeWindow::WelcomeWindow(OnboardingView::Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), m_onboarding(new OnboardingView(std::move(environment), this))
{
    setObjectName(QStringLiteral("WelcomeWindow"));
    // The title is also how the window is found to be closed, so it must read "Willkommen".
    setWindowTitle(qtTrId("Willkommen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_onboarding);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
