/*
 * Resolves the symbol names the views use into QIcons. A fixed table maps each symbol to a
 * freedesktop theme name. Without a tint, icon() prefers the theme's icon. With a tint, or when
 * the theme lacks the icon, it loads the bundled SVG from the resources and recolours its black to
 * the colour. The SVG is wrapped in an icon engine that redraws it at whatever size and device
 * pixel ratio is asked for.
 */
#include "ui/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

static void initIconResources()
{
    // The resources of a static library are only linked in when something refers to them.
    Q_INIT_RESOURCE(icons);
}

namespace {

struct Entry
{
    const char* symbol;
    const char* themeName;
};

// Symbol names as the views use them; theme names from the freedesktop icon naming spec.
constexpr Entry kTable[] = {
    {"mic", "audio-input-microphone-symbolic"},
    {"mic.fill", "audio-input-microphone"},
    {"mic.slash", "microphone-sensitivity-muted-symbolic"},
    {"mic.slash.fill", "microphone-sensitivity-muted"},
    {"stop.fill", "media-playback-stop"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"gear", "preferences-system"},
    {"power", "application-exit"},
    {"checkmark", "object-select"},
    {"xmark", "window-close"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"doc.on.doc", "edit-copy"},
    {"trash", "edit-delete"},
    {"text.bubble", "mail-message-new"},
    {"arrow.down.circle", "folder-download"},
    {"checkmark.circle.fill", "emblem-ok"},
    {"xmark.circle.fill", "dialog-error"},
    {"hand.raised.fill", "input-keyboard"},
    {"hand.raised.slash", "input-keyboard"},
    {"hand.raised.slash.fill", "input-keyboard"},
};

QString resourcePath(const QString& symbol)
{
    return QStringLiteral(":/icons/%1.svg").arg(symbol);
}

// Draws one SVG at any size and device pixel ratio; disabled icons are drawn faded.
class TintedSvgEngine : public QIconEngine
{
public:
    explicit TintedSvgEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The SVG is parsed again on each paint; nothing is cached between calls.
        QSvgRenderer renderer(m_svg);
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.4);
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Example: 14×14 at scale 2 draws into a 28×28 pixmap tagged with ratio 2, so it still
        // lays out as 14×14 logical pixels.
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    // Any requested size is returned unchanged, because the SVG scales freely.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedSvgEngine(m_svg); }
    QString key() const override { return QStringLiteral("QuilloTintedSvg"); }

private:
    QByteArray m_svg;
};

QIcon fallbackIcon(const QString& symbol, const QColor& tint)
{
    initIconResources();
    QFile file(resourcePath(symbol));
    // A symbol without a bundled SVG yields a null icon.
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QByteArray svg = file.readAll();
    // The SVGs are drawn in pure black; that is the colour we replace.
    svg.replace("#000000", tint.name(QColor::HexRgb).toLatin1());
    return QIcon(new TintedSvgEngine(svg));
}

} // namespace

namespace Icons {

QString themeName(const QString& symbol)
{
    // Linear search over the table. Unknown symbols give an empty string.
    for (const Entry& e : kTable) {
        if (symbol == QLatin1String(e.symbol))
            return QString::fromLatin1(e.themeName);
    }
    return QString();
}

bool hasFallback(const QString& symbol)
{
    initIconResources();
    return QFile::exists(resourcePath(symbol));
}

QStringList symbols()
{
    QStringList all;
    for (const Entry& e : kTable)
        all << QString::fromLatin1(e.symbol);
    return all;
}

QIcon icon(const QString& symbol, const QColor& tint)
{
    // A valid tint always wins over the theme, since theme icons keep their own colours.
    if (tint.isValid())
        return fallbackIcon(symbol, tint);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    const QString theme = themeName(symbol);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    // Also reached for symbols missing from the table, whose theme name is empty.
    return fallbackIcon(symbol, text);
}

} // namespace Icons
