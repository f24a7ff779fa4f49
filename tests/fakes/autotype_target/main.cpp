// A sign-in form in a process of its own, as auto-type meets it: user name, password and one
// more field. It prints "ready <window id> <x> <y>" (the third field's centre) once shown with the
// focus in the first field. On "peek" (standard input) it prints what the fields hold and how often
// Enter was pressed, as one JSON line; on "quit" the same, and it ends; "stall <ms>" answers
// "stalled" and then takes no events for that long.
#include <QApplication>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget form;
    // A title of the caller's choosing as the first argument.
    form.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Sign in - Target"));
    auto* user = new QLineEdit(&form);
    auto* pass = new QLineEdit(&form);
    auto* extra = new QLineEdit(&form);
    pass->setEchoMode(QLineEdit::Password);
    auto* layout = new QFormLayout(&form);
    layout->addRow(QStringLiteral("User"), user);
    layout->addRow(QStringLiteral("Password"), pass);
    layout->addRow(QStringLiteral("Field"), extra);
    int enters = 0;
    for (QLineEdit* e : {user, pass, extra}) QObject::connect(e, &QLineEdit::returnPressed, [&enters] { ++enters; });

    auto report = [&] {
        const QJsonObject values{{QStringLiteral("user"), user->text()},
                                 {QStringLiteral("pass"), pass->text()},
                                 {QStringLiteral("field"), extra->text()},
                                 {QStringLiteral("enters"), enters},
                                 {QStringLiteral("focus"), user->hasFocus()    ? 0
                                                           : pass->hasFocus()  ? 1
                                                           : extra->hasFocus() ? 2
                                                                               : -1}};
        std::printf("%s\n", QJsonDocument(values).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        const QByteArray command(buffer, int(qMax<ssize_t>(n, 0)));
        if (command.contains("quit")) {
            report();
            app.quit();
        } else if (command.contains("peek")) {
            report();
        } else if (command.startsWith("stall ")) {
            // A busy program: what comes meanwhile waits in its queue.
            std::printf("stalled\n");
            std::fflush(stdout);
            QThread::msleep(command.mid(6).trimmed().toULong());
        } else if (n <= 0) {
            app.quit();
        }
    });

    form.resize(320, 120);
    form.move(40, 40);
    form.show();
    user->setFocus();
    QTimer::singleShot(100, [&] {
        const QPoint third = extra->mapToGlobal(extra->rect().center());
        std::printf("ready %llu %d %d\n", static_cast<unsigned long long>(form.winId()), third.x(), third.y());
        std::fflush(stdout);
    });
    return app.exec();
}
