// fl_automation_caller unlock <window> | store <window> <files> <encoded> | get <window> <files>
// Calls the client on the session bus and prints "result=<code>" and "password=<encoded>".
#include "automation/flAutomationProxy.h"

#include <QCoreApplication>
#include <QTextStream>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    QTextStream out(stdout);
    try {
        fl::TflApplicationProxy client;
        const QString method = a.value(1);
        const uint32_t window = a.value(2).toUInt();
        int32_t result = 0;
        QString password;
        if (method == QLatin1String("unlock"))
            result = client.UnlockWindow(int32_t(window));
        else if (method == QLatin1String("store"))
            result = client.StorePassword(window, a.value(3), a.value(4));
        else if (method == QLatin1String("get"))
            result = client.GetPassword(window, a.value(3), password);
        else
            return 2;
        out << "result=" << result << "\npassword=" << password << "\n";
        return 0;
    } catch (const std::exception& e) {
        out << "error=" << e.what() << "\n";
        return 1;
    }
}
