#pragma once

#include "ui/OnboardingView.h"

#include <QWidget>

// The first-run window ("Welcome", "Willkommen") that holds the onboarding view and takes its size.
// Main thread.
class WelcomeWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeWindow(OnboardingView::Environment environment, QWidget* parent = nullptr);

    OnboardingView* onboardingView() const { return m_onboarding; }

private:
    OnboardingView* m_onboarding;
};
