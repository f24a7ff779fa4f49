// The on-screen keyboard program: types into the foreground window without taking the focus.
#include "keyboard/flVirtKbdForm.h"
#include "platform/flBrokenPipe.h"

#include <QApplication>

int main(int argc, char** argv)
{
    fl::IgnoreBrokenPipes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("flVirtKbd"));
    return fl::RunVirtualKeyboard(app.arguments().mid(1));
}
