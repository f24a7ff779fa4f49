#pragma once
// Runs test code on a modal dialog once it is up, and closes what is left open afterwards so
// that a failed expectation cannot leave the test waiting.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

inline void WhenModal(std::function<void(QWidget*)> body, int tries = 200)
{
    QTimer::singleShot(10, [body, tries] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            if (tries > 0) WhenModal(body, tries - 1);
            return;
        }
        body(w);
        // Still open (the body failed before closing it): cancel it.
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
}

// The same for a dialog of one class, when another modal dialog is already up beneath it.
template <class T>
void WhenModalOf(std::function<void(T*)> body, int tries = 200)
{
    QTimer::singleShot(10, [body, tries] {
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) {
            if (tries > 0) WhenModalOf<T>(body, tries - 1);
            return;
        }
        body(w);
        if (w->isVisible()) w->reject();
    });
}
