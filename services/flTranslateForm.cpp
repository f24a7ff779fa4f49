// Applying a form's texts to its controls by their object names.
#include "services/flLangTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeWidget>
#include <QWidget>
#include <QWizardPage>

namespace {

// Entries keep their position, since SetItems and SetColumns match them by index: "A\r\n\r\nB"
// gives "A", "" and "B", the blank line counting as an entry.
QStringList Lines(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t.split(QLatin1Char('\n'));
}

// The text a control shows as its caption.
void SetCaption(QObject* object, const QString& text)
{
    // An action is no widget, so it has to be handled before the cast below, which would give null
    // for it.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
        return;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return;
    // The window test comes last because a menu or a floating dock is a window too; tested
    // earlier, it would take the menu's text as a window title.
    if (auto* menu = qobject_cast<QMenu*>(widget))
        menu->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else if (auto* page = qobject_cast<QWizardPage*>(widget))
        page->setTitle(text);
    else if (auto* dock = qobject_cast<QDockWidget*>(widget))
        dock->setWindowTitle(text);
    else if (widget->isWindow())
        widget->setWindowTitle(text);
    // A page of a tab widget or tool box: its tab.
    QWidget* parent = widget->parentWidget();
    // A tab widget keeps its pages in a stacked widget of its own, so the tab widget is the page's
    // grandparent. This runs after the chain above, so a group box used as a page gets both its
    // title and its tab text.
    if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            const int index = tabs->indexOf(widget);
            if (index >= 0)
                tabs->setTabText(index, text);
        }
    }
    // A tool box wraps its pages in scroll areas, so it sits several levels above the page and is
    // searched for upwards.
    for (QWidget* p = parent; p; p = p->parentWidget()) {
        if (auto* box = qobject_cast<QToolBox*>(p)) {
            const int index = box->indexOf(widget);
            if (index >= 0)
                box->setItemText(index, text);
            // Only the nearest tool box counts. A control deeper inside a page gets index -1 there
            // and leaves the item texts alone.
            break;
        }
        if (p->isWindow())
            break;
    }
}

// Texts are matched to entries by position and nothing is removed: with three entries and two
// texts, the first two are renamed and the third stays.
void SetItems(QObject* object, const QStringList& items)
{
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        // Items keep their data and the selection; a combo filled at run time gets them added.
        const QSignalBlocker block(combo);
        // An empty combo box may select the first item added to it; the blocker keeps that change
        // from reaching connected slots.
        for (int i = 0; i < items.size(); ++i) {
            if (i < combo->count())
                combo->setItemText(i, items[i]);
            else
                combo->addItem(items[i]);
        }
    } else if (auto* list = qobject_cast<QListWidget*>(object)) {
        for (int i = 0; i < items.size(); ++i) {
            if (i < list->count())
                list->item(i)->setText(items[i]);
            else
                list->addItem(items[i]);
        }
    }
}

// A tree gets more columns when there are more labels than it has; a table labels only the columns
// it already has.
void SetColumns(QObject* object, const QStringList& columns)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(object))
        tree->setHeaderLabels(columns);
    else if (auto* table = qobject_cast<QTableWidget*>(object))
        table->setHorizontalHeaderLabels(columns);
}

void SetHint(QObject* object, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(object))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setToolTip(text);
}

// The plain and the rich text edit are unrelated classes, so each needs its own cast; other
// controls are left as they are.
void SetTextHint(QObject* object, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        edit->setPlaceholderText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(object))
        plain->setPlaceholderText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(object))
        rich->setPlaceholderText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(object))
        combo->setPlaceholderText(text);
}

// The label of the form-layout row whose field is the widget. A row added without a label text
// has no label at all, so the first text creates it, the field as its buddy.
void SetRowLabel(QObject* object, const QString& text)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->parentWidget())
        return;
    // The search also returns layouts nested in sibling widgets; the row stays -1 in those that
    // don't hold the widget.
    for (QFormLayout* form : widget->parentWidget()->findChildren<QFormLayout*>()) {
        int row = -1;
        QFormLayout::ItemRole role = QFormLayout::FieldRole;
        form->getWidgetPosition(widget, &row, &role);
        if (row < 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(widget))) {
            label->setText(text);
        } else if (role == QFormLayout::FieldRole && !form->itemAt(row, QFormLayout::LabelRole)) {
            // Reached only when the label cell is empty, so a label of another widget type is not
            // replaced; a widget spanning the row gets no label.
            auto* label = new QLabel(text, form->parentWidget());
            label->setBuddy(widget);
            form->setWidget(row, QFormLayout::LabelRole, label);
            // isHidden() tells whether the field itself was hidden. isVisible() would also be
            // false for each field of a form not shown yet.
            label->setVisible(!widget->isHidden());
        }
        return;
    }
}

// A suffix that names what the box counts ("{ day| days}") takes the form of the value shown.
void SetCountedSuffix(QSpinBox* spin, const QString& suffix)
{
    static const char* const kSuffix = "flCountedSuffix";
    // The property doubles as the mark that the signal is connected, so it must be read before it
    // is set. A repeated call then only swaps the text and adds no second connection.
    const bool connected = spin->property(kSuffix).isValid();
    spin->setProperty(kSuffix, suffix);
    // The text is read from the property at each call, not captured, so the one connection follows
    // a later change of language.
    auto apply = [spin] {
        const QString shown = ChooseCountForms(spin->property(kSuffix).toString(), {spin->value()});
        if (spin->suffix() != shown)
            spin->setSuffix(shown);
    };
    if (!connected)
        QObject::connect(spin, &QSpinBox::valueChanged, spin, apply);
    // valueChanged comes only with a change, so the value already shown needs this call.
    apply();
}

// A label that names what the box beside it counts ("{day|days}") takes the form of its value.
void SetCountedCaption(QLabel* label, QSpinBox* spin, const QString& caption)
{
    static const char* const kCaption = "flCountedCaption";
    const bool connected = label->property(kCaption).isValid();
    label->setProperty(kCaption, caption);
    auto apply = [label, spin] {
        label->setText(ChooseCountForms(label->property(kCaption).toString(), {spin->value()}));
    };
    // The label is the context object and the box the sender, so the connection ends with
    // whichever is destroyed first.
    if (!connected)
        QObject::connect(spin, &QSpinBox::valueChanged, label, apply);
    apply();
}

// Looks up one text per property under "name.Property", such as "okButton.Caption". An empty
// result leaves that property of the control untouched.
void Apply(QObject* object, const QString& name, const TLangTexts& texts, int language)
{
    auto text = [&](const char* property) {
        return texts.GetText(name + QLatin1Char('.') + QLatin1String(property), language);
    };
    // A label whose buddy is an integer spin box gets its caption through the count forms;
    // anything else takes the text as written.
    if (const QString t = text("Caption"); !t.isEmpty()) {
        auto* label = qobject_cast<QLabel*>(object);
        if (auto* counted = label ? qobject_cast<QSpinBox*>(label->buddy()) : nullptr)
            SetCountedCaption(label, counted, t);
        else
            SetCaption(object, t);
    }
    if (const QString t = text("Hint"); !t.isEmpty())
        SetHint(object, t);
    if (const QString t = text("TextHint"); !t.isEmpty())
        SetTextHint(object, t);
    if (const QString t = text("Label"); !t.isEmpty())
        SetRowLabel(object, t);
    if (const QString t = text("Items"); !t.isEmpty())
        SetItems(object, Lines(t));
    if (const QString t = text("Columns"); !t.isEmpty())
        SetColumns(object, Lines(t));
    // The common base class has no prefix or suffix, hence the two casts. Count forms apply to
    // whole numbers only; a decimal box shows its suffix unchanged.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object)) {
        const QString suffix = text("Suffix");
        const QString prefix = text("Prefix");
        if (auto* i = qobject_cast<QSpinBox*>(spin)) {
            if (!suffix.isEmpty()) SetCountedSuffix(i, suffix);
            if (!prefix.isEmpty()) i->setPrefix(prefix);
        } else if (auto* d = qobject_cast<QDoubleSpinBox*>(spin)) {
            if (!suffix.isEmpty()) d->setSuffix(suffix);
            if (!prefix.isEmpty()) d->setPrefix(prefix);
        }
    }
    if (auto* page = qobject_cast<QWizardPage*>(object)) {
        if (const QString t = text("SubTitle"); !t.isEmpty())
            page->setSubTitle(t);
    }
}

} // namespace

// An object with this property set to true is skipped, with everything below it, when a form
// around it is translated.
const char* const kAttachedFormProperty = "flLangForm";

// Can be called again after a change of language: texts are overwritten in place, and the counted
// ones reuse their connections.
void TranslateForm(QObject* form, const TLangTexts& texts)
{
    if (!form)
        return;
    const int language = LangDispatcher().ActiveLanguage();
    // Only names the section has: most controls have no text of their own.
    QSet<QString> named;
    for (const QString& id : texts.Identifiers()) {
        // Cutting at the last dot keeps dots within a name: "a.b.Hint" gives "a.b". An identifier
        // without a dot, or starting with its only one, names no control.
        const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            named.insert(id.left(dot));
    }
    if (named.isEmpty())
        return;
    // findChildren() doesn't return the form itself, so it is handled here.
    if (named.contains(form->objectName()))
        Apply(form, form->objectName(), texts, language);
    // A window inside the form with texts of its own (a view, a frame, a dialog over it) takes
    // them from its own section, even where its controls share a name with the form's.
    auto ownedByAnother = [form](QObject* child) {
        // The climb starts at the child, so a marked window is left out along with its controls;
        // it stops before the form, whose own mark therefore doesn't count.
        for (QObject* o = child; o && o != form; o = o->parent())
            if (o->property(kAttachedFormProperty).toBool())
                return true;
        return false;
    };
    // The list is complete before the loop starts, so labels that SetRowLabel creates on the way
    // are not visited.
    for (QObject* child : form->findChildren<QObject*>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && named.contains(name) && !ownedByAnother(child))
            Apply(child, name, texts, language);
    }
}
