// A window with one focused text field, for the end-to-end tests and the benchmark: it reports on
// standard output, one line each,
//   READY                       once the field has the keyboard focus,
//   KEY <+|-><Qt key> <text>    for every key event the field receives,
//   TEXT <steady ns> <text>     whenever the field's text changes (steady clock, nanoseconds).
// It quits on "quit" on standard input or when stdin closes.
#include <QApplication>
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
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            say(QStringLiteral("KEY %1%2 %3")
                    .arg(event->type() == QEvent::KeyPress ? QLatin1Char('+') : QLatin1Char('-'))
                    .arg(key->key())
                    .arg(key->text()));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Quillo paste target"));
    field.setMinimumWidth(400);
    KeyReporter reporter;
    field.installEventFilter(&reporter);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        say(QStringLiteral("TEXT %1 %2").arg(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()).arg(text));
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
