/*
 * Builds the About tab as one centred column: a clickable logo, the application name, tagline and
 * version, a rounded credits panel with three link buttons, and a footer link to the speech
 * component. The logo and every link go through the one opener held in m_openUrl, so the pane can
 * be driven without starting a browser. Stretches above and below the version block keep the
 * heading centred in whatever height the tab gets. LogoButton animates its own scale with a
 * QVariantAnimation and paints its shadow, clip and SVG at that scale on each frame.
 */
#include "ui/AboutPane.h"

#include "ui/Icons.h"
#include "ui/SettingsForm.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/SettingsResources.h"

namespace {

// Side of the logo square at scale 1.0; both sizeHint and paintEvent derive their geometry from
// it.
constexpr int logoSize = 100;

// A flat, accent-coloured tool button with a small icon left of its text. The stylesheet removes
// frame and background so it reads as a link. The footer caller passes no symbol and clears the
// icon afterwards.
QToolButton* linkButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(Icons::icon(symbol, Theme::accent()));
    button->setIconSize(QSize(13, 13));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::scaledFont(0.85));
    Theme::setTextColor(button, Theme::accent());
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:1px;}"));
    return button;
}

// The credits panel's faint rounded background.
class CreditsPanel : public QWidget
{
public:
    explicit CreditsPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        // Three percent of the text colour, so the panel shows as a faint tint on light and dark
        // palettes alike.
        fill.setAlphaF(0.03);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// The animation is parented to the button and is deleted with it. The fixed size taken from
// sizeHint keeps layouts from squeezing the logo. initSettingsResources runs before the first
// paint loads the logo from its resource path.
LogoButton::LogoButton(QWidget* parent) : QAbstractButton(parent), m_animation(new QVariantAnimation(this))
{
    initSettingsResources();
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation frame stores the interpolated scale and repaints, so the paint code only ever
    // reads m_scale.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toReal();
        update();
    });
}

// With logoSize 100 this is 112 by 114; at the hover scale of 1.05 the logo spans 105, which
// leaves the remainder for the shadow's spread and its downward offset.
QSize LogoButton::sizeHint() const
{
    // Room for the grown logo and its shadow.
    return QSize(logoSize + 12, logoSize + 14);
}

// Starting from the current m_scale rather than a fixed value means that leaving the button
// halfway through growing reverses from where the logo is. The animation is stopped first so it no
// longer runs toward the old target.
void LogoButton::animateTo(qreal scale)
{
    m_animation->stop();
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(scale);
    m_animation->start();
}

void LogoButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    animateTo(1.05);
}

void LogoButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    animateTo(1.0);
}

void LogoButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre sits at logoSize/2 + 5 = 55 vertically, above the widget's middle of 57, which
    // keeps the extra height below the logo for the shadow. Translating before scaling makes the
    // growth happen about the logo's centre.
    const QPointF centre(width() / 2.0, logoSize / 2.0 + 5);
    p.translate(centre);
    p.scale(m_scale, m_scale);
    const QRectF box(-logoSize / 2.0, -logoSize / 2.0, logoSize, logoSize);

    // A soft shadow: a few widening, fading rounded rectangles two points down.
    for (int i = 4; i >= 1; --i) {
        // The loop runs for i = 4, 3, 2, 1, each pass at alpha 0.025. The rectangles overlap, so
        // the area just under the logo stacks up to 0.1, while the outermost ring, 4 points wider,
        // stays at 0.025.
        QColor shadow(0, 0, 0);
        shadow.setAlphaF(0.1 / 4);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(box.translated(0, 2).adjusted(-i, -i + 1, i, i), 22 + i, 22 + i);
    }
    // The clip uses the same 22-point radius as the shadow, so the SVG's corners are cut to that
    // shape.
    QPainterPath clip;
    clip.addRoundedRect(box, 22, 22);
    p.setClipPath(clip);
    // The SVG is loaded from the resource file again on every paint.
    QSvgRenderer logo(QStringLiteral(":/settings/logo.svg"));
    logo.render(&p, box);
}

// An empty function object falls back to the desktop's default handler. A supplied function
// receives every URL the pane would open.
AboutPane::AboutPane(std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QWidget(parent),
      m_openUrl(openUrl ? std::move(openUrl) : [](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("AboutPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(0);
    layout->addStretch(1);

    m_logo = new LogoButton(this);
    m_logo->setAccessibleName(qtTrId("accessibility.appIcon"));
    connect(m_logo, &QAbstractButton::clicked, this, [this] { m_openUrl(videoPage()); });
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    layout->addSpacing(14);

    auto* name = new QLabel(QStringLiteral("Quillo"), this);
    QFont nameFont = Theme::scaledFont(1.0, true);
    // The name is 28/13 of the widget's font size: with a 13 pt base it is 28 pt, and it scales
    // with the user's font.
    nameFont.setPointSizeF(QFontInfo(font()).pointSizeF() * 28.0 / 13.0);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addSpacing(2);

    auto* tagline = new QLabel(qtTrId("about.tagline"), this);
    tagline->setFont(Theme::scaledFont(0.95));
    tagline->setAlignment(Qt::AlignCenter);
    Theme::setTextColor(tagline, Theme::secondaryText());
    layout->addWidget(tagline);
    layout->addSpacing(8);

    // The label is kept in m_version for versionLabel, and it is mouse-selectable so the version
    // can be copied.
    m_version = new QLabel(versionLine(), this);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setFont(Theme::scaledFont(0.85));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QColor versionColour = Theme::secondaryText();
    versionColour.setAlphaF(0.6);
    Theme::setTextColor(m_version, versionColour);
    layout->addWidget(m_version);
    layout->addStretch(1);

    auto* credits = new CreditsPanel(this);
    auto* creditsLayout = new QVBoxLayout(credits);
    creditsLayout->setContentsMargins(24, 16, 24, 16);
    creditsLayout->setSpacing(12);
    auto* author = new QLabel(qtTrId("about.author"), credits);
    QFont authorFont = font();
    authorFont.setWeight(QFont::Medium);
    author->setFont(authorFont);
    author->setAlignment(Qt::AlignCenter);
    auto* madeIn = captionLabel(qtTrId("about.madeIn"), credits);
    madeIn->setAlignment(Qt::AlignCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    who->addWidget(author);
    who->addWidget(madeIn);
    creditsLayout->addLayout(who);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    // Each entry gives an icon symbol, a translation key that also becomes the button's object
    // name, and the target URL.
    const struct
    {
        const char* symbol;
        const char* key;
        QUrl url;
    } entries[] = {{"globe", "about.website", website()},
                   {"envelope", "about.email", mail()},
                   {"cup.and.saucer.fill", "about.coffee", donationPage()}};
    for (const auto& entry : entries) {
        QToolButton* link = linkButton(QString::fromLatin1(entry.symbol), qtTrId(entry.key), credits);
        link->setObjectName(QString::fromLatin1(entry.key));
        link->setToolTip(entry.url.toString());
        // The URL is copied into the lambda because entries is a local array that is gone once the
        // constructor returns.
        const QUrl url = entry.url;
        connect(link, &QToolButton::clicked, this, [this, url] { m_openUrl(url); });
        links->addWidget(link);
    }
    links->addStretch(1);
    creditsLayout->addLayout(links);
    layout->addWidget(credits, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(4);
    footer->addStretch(1);
    QLabel* poweredBy = captionLabel(qtTrId("about.poweredBy"), this, 0.78);
    poweredBy->setWordWrap(false);
    QColor faint = Theme::secondaryText();
    faint.setAlphaF(0.5);
    Theme::setTextColor(poweredBy, faint);
    footer->addWidget(poweredBy);
    // The footer link borrows linkButton's styling, then drops the icon and matches the 0.78
    // caption size beside it.
    QToolButton* component = linkButton(QString(), QStringLiteral("Whisper"), this);
    component->setObjectName(QStringLiteral("about.poweredByLink"));
    component->setIcon(QIcon());
    component->setToolButtonStyle(Qt::ToolButtonTextOnly);
    component->setFont(Theme::scaledFont(0.78));
    component->setToolTip(speechComponentPage().toString());
    connect(component, &QToolButton::clicked, this, [this] { m_openUrl(speechComponentPage()); });
    footer->addWidget(component);
    footer->addStretch(1);
    layout->addLayout(footer);
    layout->addSpacing(8);
}

QString AboutPane::versionLine()
{
    // An empty application version becomes "?", which is put in place of %1 in the translated
    // line.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("?");
    return qtTrId("about.version").arg(version);
}

// These static getters supply every link target. The constructor reads the same getter for a
// link's tooltip and for its click, so what is shown always matches what is opened.
QUrl AboutPane::videoPage()
{
    return QUrl(QStringLiteral("https://quillo.app/#demo"));
}

QUrl AboutPane::website()
{
    return QUrl(QStringLiteral("https://quillo.app"));
}

QUrl AboutPane::mail()
{
    return QUrl(QStringLiteral("mailto:hello@quillo.app"));
}

QUrl AboutPane::donationPage()
{
    return QUrl(QStringLiteral("https://quillo.app/support"));
}

QUrl AboutPane::speechComponentPage()
{
    return QUrl(QStringLiteral("https://github.com/openai/whisper"));
}
