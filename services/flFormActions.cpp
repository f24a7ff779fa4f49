/*
 * Builds the parts that dialogs share, each created under a parent widget that then owns it. An
 * action made by MakeAction can be handed to ActionButton, which ties the two both ways: a click
 * triggers the action, and a change of the action repaints the button.
 */
#include "services/flFormActions.h"
#include "services/flNamedObjects.h"

#include <QAction>
#include <QBoxLayout>
#include <QPushButton>
#include <QWidget>

QAction* MakeAction(QWidget* owner, const char* name, const QKeySequence& key)
{
    auto* a = Make<QAction>(owner, name);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        // This context looks at the widgets the action was added to, so the shortcut needs the
        // addAction below.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        owner->addAction(a);
    }
    return a;
}

QPushButton* ActionButton(QWidget* parent, QAction* action)
{
    auto* b = new QPushButton(action->text(), parent);
    b->setObjectName(QStringLiteral("btn") + action->objectName().mid(2));
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    // With the button as context, the connection ends when the button is destroyed.
    QObject::connect(action, &QAction::changed, b, [b, action] {
        b->setEnabled(action->isEnabled());
        b->setText(action->text());
    });
    // The signal reports later changes only, so the state at the start is copied here.
    b->setEnabled(action->isEnabled());
    return b;
}

QHBoxLayout* WizardButtons(QWidget* parent, QPushButton*& back, QPushButton*& next, QPushButton*& cancel)
{
    back = new QPushButton(parent);
    back->setObjectName(QStringLiteral("btnBack"));
    next = new QPushButton(parent);
    next->setObjectName(QStringLiteral("btnNext"));
    next->setDefault(true);
    cancel = new QPushButton(parent);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // The layout has no parent yet: the caller puts it into its own.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(next);
    buttons->addWidget(cancel);
    return buttons;
}
