/*
 * Builds the preset timers and bold captions of the server's dialogs; each is a child of the
 * object passed in, which deletes it.
 */
#include "server/flServerForms.h"

#include "services/flPromptBody.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QFont>

QTimer* NewTimer(QObject* owner, const QString& name, int interval, bool singleShot)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    // Returned stopped; the caller has to start it.
    return timer;
}

QLabel* NewCaption(QWidget* parent, const QString& name, qreal larger)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    // With 0 the size stays untouched, including one set in pixels, for which pointSizeF gives -1.
    if (larger != 0) f.setPointSizeF(f.pointSizeF() + larger);
    label->setFont(f);
    return label;
}

