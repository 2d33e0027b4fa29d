#pragma once

#include "app/ActivationPolicy.h"

#include <QObject>

// The activation policy on a Qt desktop. Windows read activationPolicy() (and follow
// activationPolicyChanged) to decide whether they appear in the taskbar.
class DesktopActivationPolicy : public QObject, public ActivationPolicy
{
    Q_OBJECT

public:
    explicit DesktopActivationPolicy(QObject* parent = nullptr);

    Policy activationPolicy() const override { return m_policy; }
    void setActivationPolicy(Policy policy) override;
    void activateIgnoringOtherApps() override;

signals:
    void activationPolicyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Policy m_policy = Policy::Regular;
    bool m_activationPending = false;
};
