#pragma once
// Mouse input sent straight to a widget, as its window would deliver it: the left button at a
// point in the widget's coordinates.
#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

inline void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos)
{
    const QPointF local(pos);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void SendClick(QWidget* w, const QPoint& pos)
{
    SendMouse(w, QEvent::MouseButtonPress, pos);
    SendMouse(w, QEvent::MouseButtonRelease, pos);
}
