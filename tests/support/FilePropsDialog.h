#pragma once
// The file properties dialog as the tests drive it.
#include "tooldialogs/flFileProperties.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs the action on the properties dialog once it shows modally.
inline void OnProps(std::function<void(TfrmFileProps*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* dialog = qobject_cast<TfrmFileProps*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}
