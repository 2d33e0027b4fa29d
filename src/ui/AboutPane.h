#pragma once

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

// The application's logo as a link: rounded, with a soft shadow, growing a little under the pointer.
class LogoButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit LogoButton(QWidget* parent = nullptr);
    bool isHovering() const { return m_hovering; }
    qreal scale() const { return m_scale; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void animateTo(qreal scale);

    bool m_hovering = false;
    qreal m_scale = 1.0;
    QVariantAnimation* m_animation;
};

// The About tab: logo, name, tagline, the version of this build, the credits with their links and
// the speech component's link. Links open in the desktop's default handler. Main thread.
class AboutPane : public QWidget
{
    Q_OBJECT
public:
    // `openUrl` defaults to QDesktopServices::openUrl.
    explicit AboutPane(std::function<void(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);

    // "Version <application version>", "?" when the build set none.
    static QString versionLine();

    LogoButton* logo() const { return m_logo; }
    QLabel* versionLabel() const { return m_version; }

    static QUrl videoPage();
    static QUrl website();
    static QUrl mail();
    static QUrl donationPage();
    static QUrl speechComponentPage();

private:
    std::function<void(const QUrl&)> m_openUrl;
    LogoButton* m_logo;
    QLabel* m_version;
};
