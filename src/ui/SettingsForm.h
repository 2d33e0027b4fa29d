#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// The building blocks of the settings window's grouped forms: sections with a header, a rounded
// box of rows and a footer; a switch; a stepper; a coloured badge; a busy indicator.

// One group of a form: a small header, a rounded box holding rows separated by hairlines, and
// an optional footer below the box.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSection(const QString& header = QString(), QWidget* parent = nullptr);

    // Adds a row (any widget) to the box; rows after the first get a hairline above them.
    void addRow(QWidget* row);

    // A row of a leading title and a trailing control.
    QWidget* addLabelledRow(const QString& title, QWidget* control);

    // The footer area below the box, created on first use (hidden until something is added).
    QVBoxLayout* footerLayout();
    QLabel* addFooterText(const QString& text = QString());

    QLabel* headerLabel() const { return m_header; }

private:
    QLabel* m_header = nullptr;
    QFrame* m_box;
    QVBoxLayout* m_boxLayout;
    QWidget* m_footer = nullptr;
    QVBoxLayout* m_footerLayout = nullptr;
};

// A vertical stack of sections on a scrollable page with the form's margins.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    void addSection(SettingsSection* section);
    void addStretch();

private:
    QVBoxLayout* m_layout;
};

// A caption-sized label in the secondary text colour, word-wrapped.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr, qreal scale = 0.85);

// An on/off switch; checkable, toggled by a click or the space key.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Minus and plus buttons over an integer range with a step of 1; a button is disabled at its
// bound. Arrow keys step as well.
class Stepper : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    Stepper(int minimum, int maximum, QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // Clamped to the range; notifies only on change. Does not emit stepped().
    void setValue(int value);

    QToolButton* decrementButton() const { return m_minus; }
    QToolButton* incrementButton() const { return m_plus; }

signals:
    void valueChanged(int value);
    // The user stepped to `value`.
    void stepped(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(int delta);
    void updateButtons();

    int m_minimum;
    int m_maximum;
    int m_value;
    QToolButton* m_minus;
    QToolButton* m_plus;
};

// A small rounded label: text in a colour on a faint fill of the same colour.
class Badge : public QLabel
{
    Q_OBJECT
public:
    explicit Badge(QWidget* parent = nullptr);
    void setBadge(const QString& text, const QColor& color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

// An indeterminate progress indicator: a rotating arc while visible.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    int m_angle = 0;
    int m_timer = 0;
};
