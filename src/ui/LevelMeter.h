#pragma once

#include <QWidget>

// A row of bars that light up with the input level (0..1) — the overlay's sign that the
// microphone hears something.
class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget* parent = nullptr);

    double level() const { return m_level; }
    // Clamped to 0..1; values outside, and NaN, read as the nearest bound (NaN as 0).
    void setLevel(double level);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level = 0.0;
};
