#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

// Small building blocks shared by the tray panel and the windows.

// A one-pixel horizontal rule in the palette's mid colour.
class Divider : public QFrame
{
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);
};

// A filled circle of a given diameter and colour (the panel's status light, the onboarding badges).
class StatusDot : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit StatusDot(int diameter, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // Text drawn centred in the circle (the onboarding step numbers).
    void setText(const QString& text);
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_diameter;
    QColor m_color;
    QString m_text;
};

// A flat, full-width action row: icon, title, a trailing secondary label (a shortcut), with a
// rounded highlight under the pointer or keyboard focus. The whole row is clickable.
class PanelActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PanelActionButton(QWidget* parent = nullptr);

    void setTrailingText(const QString& text);
    QString trailingText() const { return m_trailing; }

    // The name of the icon symbol shown (kept for tests and accessibility checks).
    void setSymbol(const QString& symbol, const QColor& tint = QColor());
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_trailing;
    QString m_symbol;
    bool m_hovered = false;
};
