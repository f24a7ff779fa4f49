#pragma once
// Mouse input sent straight to a widget, as its window would deliver it: the left button at a
// point in the widget's coordinates, and a drag of a splitter's handle.
#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QSplitter>
#include <QSplitterHandle>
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

// Drags the handle before the splitter's widget at index to pos (in the splitter's coordinates),
// as a user moves the edge between two panes.
inline void DragSplitterHandle(QSplitter* splitter, int index, int pos)
{
    QSplitterHandle* edge = splitter->handle(index);
    const QPoint grip(0, edge->height() / 2);
    auto send = [edge](QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(local), QPointF(edge->mapToGlobal(local)), button, held, Qt::NoModifier);
        QApplication::sendEvent(edge, &e);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    const QPoint to = edge->mapFromGlobal(splitter->mapToGlobal(
        splitter->orientation() == Qt::Horizontal ? QPoint(pos, grip.y()) : QPoint(grip.x(), pos)));
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}
