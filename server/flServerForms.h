#pragma once
// Pieces the server's dialogs share: the program's title for message boxes, the tests' stand-ins
// for modal runs, named timers, the bold caption, and the small prompt with a picture beside its
// title (services/flPromptBody.h).
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flPromptBody.h"
#include "services/flUtilitiesForms.h"

#include <QDialog>
#include <QtGlobal>
#include <functional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
struct TPromptBody;

// The program's name for message boxes, with a fall-back when the application has none.
QString ProgramTitle();

// Tests answer a form's modal run in place of its loop: the presenter gets the form and returns
// the modal result. One presenter per form class.
template <class Form>
std::function<int(Form&)>& PresenterOf()
{
    static std::function<int(Form&)> presenter;
    return presenter;
}

// The form's modal run, or its presenter's answer (given the form shown when showFirst); the
// modal-dialog counter is up meanwhile.
template <class Form>
int RunPresented(Form& form, bool showFirst)
{
    TModalDialogGuard modal;
    if (const std::function<int(Form&)>& presenter = PresenterOf<Form>()) {
        if (showFirst) form.show();
        return presenter(form);
    }
    return form.QDialog::exec();
}

// A timer of that name and period (0: as soon as the events are handled) owned by the owner.
QTimer* NewTimer(QObject* owner, const QString& name, int interval, bool singleShot = false);

// A bold label of that name, its font larger by the given points.
QLabel* NewCaption(QWidget* parent, const QString& name, qreal larger = 0);

