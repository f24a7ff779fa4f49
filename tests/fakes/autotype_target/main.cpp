// A sign-in form in a process of its own, as auto-type meets it: user name, password and one
// more field. It prints "ready <window id> <x> <y>" (the third field's centre) once shown with the
// focus in the first field. On "peek" (standard input) it prints what the fields hold and how often
// Enter was pressed, as one JSON line; on "quit" the same, and it ends; "stall <ms>" answers
// "stalled" and then takes no events for that long; "stall" alone answers "stalled" and takes none
// until "resume", which it answers "resumed"; "handover <window> <n>" answers "armed" and, once
// the user name field holds n characters, gives the keyboard focus to that window, as a user's
// click elsewhere in the middle of a typing; "focusafter <ms>" answers "armed" and takes the
// keyboard focus itself that long after, as a program the user clicks into (the report's "took"
// tells that it has); "activeat <n>" answers "armed" and, once the fields hold n characters in all,
// names the form the active window on the root window, as a late window manager. Arguments: the
// window title; "--no-ping" leaves _NET_WM_PING out of the window's protocols, as many X programs do;
// "--at=X,Y" places the window there (40,40 without it).
#include <QApplication>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include "../../support/X11Atom.h"
#include "../../support/X11Focus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Names the window active on the root window, as a window manager does.
void NameActive(uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, InternAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The window's WM_PROTOCOLS without _NET_WM_PING: a window manager or a typer asks no pings of it.
void DropPingProtocol(uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_atom_t protocols = InternAtom(c, "WM_PROTOCOLS"), ping = InternAtom(c, "_NET_WM_PING");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<xcb_atom_t> kept;
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            if (atoms[i] != ping) kept.push_back(atoms[i]);
    }
    std::free(r);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, uint32_t(kept.size()),
                        kept.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool noPing = arguments.removeAll(QStringLiteral("--no-ping")) > 0;
    QPoint at(40, 40);
    for (const QString& a : QStringList(arguments))
        if (a.startsWith(QStringLiteral("--at="))) {
            const QStringList xy = a.mid(5).split(QLatin1Char(','));
            if (xy.size() == 2) at = QPoint(xy[0].toInt(), xy[1].toInt());
            arguments.removeAll(a);
        }
    QWidget form;
    // A title of the caller's choosing as the first argument.
    form.setWindowTitle(!arguments.isEmpty() ? arguments.first() : QStringLiteral("Sign in - Target"));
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
    bool took = false; // "focusafter" has taken the focus
    uint32_t handoverWindow = 0;
    int handoverAt = 0;
    QObject::connect(user, &QLineEdit::textChanged, [&](const QString& text) {
        if (handoverWindow && text.size() >= handoverAt) {
            RaiseAndFocus(handoverWindow);
            handoverWindow = 0;
        }
    });
    int activeAt = 0;
    for (QLineEdit* e : {user, pass, extra})
        QObject::connect(e, &QLineEdit::textChanged, [&] {
            if (activeAt && user->text().size() + pass->text().size() + extra->text().size() >= activeAt) {
                NameActive(uint32_t(form.winId()));
                activeAt = 0;
            }
        });

    auto report = [&] {
        const QJsonObject values{{QStringLiteral("user"), user->text()},
                                 {QStringLiteral("pass"), pass->text()},
                                 {QStringLiteral("field"), extra->text()},
                                 {QStringLiteral("enters"), enters},
                                 {QStringLiteral("took"), took},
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
        } else if (command.startsWith("handover")) {
            const QList<QByteArray> parts = command.trimmed().split(' ');
            if (parts.size() == 3) {
                handoverWindow = uint32_t(parts[1].toULongLong());
                handoverAt = parts[2].toInt();
            }
            std::printf("armed\n");
            std::fflush(stdout);
        } else if (command.startsWith("activeat")) {
            activeAt = command.mid(8).trimmed().toInt();
            std::printf("armed\n");
            std::fflush(stdout);
        } else if (command.startsWith("focusafter")) {
            const int ms = command.mid(10).trimmed().toInt();
            QTimer::singleShot(ms, &form, [&form, &took] {
                RaiseAndFocus(uint32_t(form.winId()));
                took = true;
            });
            std::printf("armed\n");
            std::fflush(stdout);
        } else if (command.contains("peek")) {
            report();
        } else if (command.startsWith("stall")) {
            // A busy program: what comes meanwhile waits in its queue.
            std::printf("stalled\n");
            std::fflush(stdout);
            const QByteArray time = command.mid(5).trimmed();
            if (!time.isEmpty()) {
                QThread::msleep(time.toULong());
            } else {
                QByteArray more;
                char next[64];
                ssize_t got = 1;
                while (got > 0 && !more.contains("resume")) {
                    got = ::read(STDIN_FILENO, next, sizeof next);
                    more.append(next, int(qMax<ssize_t>(got, 0)));
                }
                std::printf("resumed\n");
                std::fflush(stdout);
            }
        } else if (n <= 0) {
            app.quit();
        }
    });

    form.resize(320, 120);
    form.move(at);
    form.show();
    user->setFocus();
    if (noPing) DropPingProtocol(uint32_t(form.winId()));
    QTimer::singleShot(100, [&] {
        const QPoint third = extra->mapToGlobal(extra->rect().center());
        std::printf("ready %llu %d %d\n", static_cast<unsigned long long>(form.winId()), third.x(), third.y());
        std::fflush(stdout);
    });
    return app.exec();
}
