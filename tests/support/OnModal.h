#pragma once
// Runs an action on the modal dialog of type T as soon as it is shown. Nested dialogs work the
// same way, queued before the outer call.
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <functional>

template <typename T>
void OnModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}
