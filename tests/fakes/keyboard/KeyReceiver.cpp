// A program that receives typed keys: one line edit in a window that takes the input focus at
// start. It prints "ready <window id>" once it has the focus and "text:<text>" after every change.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Key receiver"));
    auto* edit = new QLineEdit(&window);
    edit->setObjectName(QStringLiteral("edit"));
    (new QVBoxLayout(&window))->addWidget(edit);
    window.setGeometry(600, 40, 300, 60);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    window.show();
    window.activateWindow();
    edit->setFocus();
    auto* wait = new QTimer(&app);
    QObject::connect(wait, &QTimer::timeout, [&] {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        wait->stop();
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    wait->start(50);
    return app.exec();
}
