// A window with one focused text field, for the end-to-end tests and the benchmark: it reports on
// standard output, one line each,
//   READY                       once the field has the keyboard focus,
//   KEY <+|-><Qt key> <text>    for every key event the field receives,
//   TEXT <steady ns> <text>     whenever the field's text changes (steady clock, nanoseconds).
//   PASTED <chord>              when a paste chord was taken (only with --paste-on).
// It quits on "quit" on standard input or when stdin closes.
//
// Options, to stand in for a terminal:
//   --class NAME        the window's class (WM_CLASS on X11, the app id on Wayland)
//   --paste-on CHORD    "ctrl+shift+v" or "shift+insert": the field pastes on this chord only (the
//                       clipboard, or for shift+insert the primary selection, as xterm does), and
//                       ignores its usual paste keys
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class KeyReporter : public QObject
{
public:
    QString pasteOn; // empty: the field's own paste keys

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            say(QStringLiteral("KEY %1%2 %3")
                    .arg(event->type() == QEvent::KeyPress ? QLatin1Char('+') : QLatin1Char('-'))
                    .arg(key->key())
                    .arg(key->text()));
        }
        if (event->type() == QEvent::KeyPress && !pasteOn.isEmpty())
            return takePaste(static_cast<QLineEdit*>(watched), static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    bool takePaste(QLineEdit* field, const QKeyEvent* key)
    {
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QString chord;
        if (key->key() == Qt::Key_V && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
            chord = QStringLiteral("ctrl+shift+v");
        else if (key->key() == Qt::Key_Insert && modifiers == Qt::ShiftModifier)
            chord = QStringLiteral("shift+insert");
        else if (key->key() == Qt::Key_V && modifiers == Qt::ControlModifier)
            chord = QStringLiteral("ctrl+v");
        if (chord.isEmpty())
            return key->matches(QKeySequence::Paste); // not this field's paste key
        if (chord == pasteOn) {
            say(QStringLiteral("PASTED ") + chord);
            field->insert(QGuiApplication::clipboard()->text(
                chord == QStringLiteral("shift+insert") ? QClipboard::Selection : QClipboard::Clipboard));
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("class"), QStringLiteral("window class"), QStringLiteral("name")});
    options.addOption({QStringLiteral("paste-on"), QStringLiteral("paste chord"), QStringLiteral("chord")});
    options.process(app);
    if (options.isSet(QStringLiteral("class"))) {
        QApplication::setApplicationName(options.value(QStringLiteral("class")));
        QGuiApplication::setDesktopFileName(options.value(QStringLiteral("class")));
    }
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Quillo paste target"));
    field.setMinimumWidth(400);
    KeyReporter reporter;
    reporter.pasteOn = options.value(QStringLiteral("paste-on"));
    field.installEventFilter(&reporter);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        say(QStringLiteral("TEXT %1 %2")
                .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())
                .arg(text));
    });
    field.show();
    field.activateWindow();
    field.setFocus();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            say(QStringLiteral("READY"));
        } else {
            field.activateWindow();
        }
    });
    readiness.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0 || QByteArray(buffer, int(n)).contains("quit"))
            app.quit();
    });
    return app.exec();
}
