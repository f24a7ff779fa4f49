// The editor of an auto-complete sequence.
#include "shell/autotype/flEditAutoTemplate.h"

#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Means that no menu item is remembered. Zero would not do: it is the tag of the first custom
// field and of <ARROW_LEFT>.
constexpr int kTagNone = -1;

// The hints are "<Name>.Hint" of the language data.
struct TElementButton {
    const char* Name;
    const char* Element;
};
// The order must match targets in the constructor, which pairs the two arrays by index.
const TElementButton ElementButtons[] = {
    {"bbnUser", "<USER>"},   {"bbnTab", "<TAB>"},     {"bbnPass", "<PASS>"}, {"bbnEnter", "<ENTER>"},
    {"btnClear", "<CLEAR>"}, {"btnSpace", "<SPACE>"}, {"btnTOTP", "<TOTP>"},
};

struct TAdditionalItem {
    int Tag;
    const char* Element;
    const char* Hint; // identifier of the hint
};
const TAdditionalItem AdditionalItems[] = {
    {0, "<ARROW_LEFT>", "txtHintArrowLeft"}, {1, "<ARROW_UP>", "txtHintArrowUp"},
    {2, "<ARROW_RIGHT>", "txtHintArrowRight"}, {3, "<ARROW_DOWN>", "txtHintArrowDown"},
    {4, "<HOME>", "txtHintHome"},            {5, "<END>", "txtHintEnd"},
    {6, "<DELETE>", "txtHintDelete"},        {7, "<BACKSPACE>", "txtHintBackspace"},
};

// The pauses in milliseconds; their captions say them in ms below a second, else in seconds.
const int DelayItems[] = {100, 500, 1000, 5000, 10000, 30000};

// An unset property reads as 0, which is a valid tag, so the two tool buttons are given kTagNone
// explicitly.
int TagOf(const QObject* o) { return o->property("tag").toInt(); }
void SetTag(QObject* o, int tag) { o->setProperty("tag", tag); }

// Turns a button caption back into the element's text. A double ampersand stands for a real one
// and is parked as a control character while single marks are removed: "<&USER>" gives "<USER>",
// "A&&B" gives "A&B".
QString WithoutHotKeyMarks(QString caption)
{
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

} // namespace

// The element buttons and the menu items all end in AddElement. Each of the two tool buttons keeps
// the tag of its last menu choice, so that a click on the button part repeats it. UpdateTexts runs
// at the end because it needs the finished menus.
TfrmCreateTemplate::TfrmCreateTemplate(const QString& AFieldNames, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCreateTemplate"));

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    auto action = [this, toolBar](QAction*& a, const char* name) {
        a = Make<QAction>(this, name);
        toolBar->addAction(a);
    };
    action(acMoveUp, "acMoveUp");
    action(acMoveDown, "acMoveDown");
    action(acDelete, "acDelete");
    action(acClear, "acClear");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The buttons a little larger than their contents (4 px, scaled to the monitor).
    const int extra = qRound(4 * (screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0));
    toolBar->setStyleSheet(QStringLiteral("QToolButton { padding: %1px; }").arg(extra / 2));

    lvTemplate = new QTreeWidget(this);
    lvTemplate->setObjectName(QStringLiteral("lvTemplate"));
    lvTemplate->setColumnCount(3); // "lvTemplate.Columns" names them
    lvTemplate->setRootIsDecorated(false);
    lvTemplate->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTemplate->setColumnWidth(0, 42);
    lvTemplate->setColumnWidth(1, 150);
    lvTemplate->header()->setStretchLastSection(true);

    auto* elementColumn = new QVBoxLayout;
    QPushButton** targets[] = {&bbnUser, &bbnTab, &bbnPass, &bbnEnter, &btnClear, &btnSpace, &btnTOTP};
    for (size_t i = 0; i < std::size(ElementButtons); ++i) {
        auto* b = new QPushButton(QString::fromLatin1(ElementButtons[i].Element), this);
        b->setObjectName(QString::fromLatin1(ElementButtons[i].Name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, b] { AddElement(WithoutHotKeyMarks(b->text())); });
        elementColumn->addWidget(b);
        *targets[i] = b;
    }

    // Custom fields: one item per field name, its index as tag.
    pmCustomFields = new QMenu(this);
    pmCustomFields->setObjectName(QStringLiteral("pmCustomFields"));
    pmCustomFields->setToolTipsVisible(true);
    btCustomField = new QToolButton(this);
    btCustomField->setObjectName(QStringLiteral("btCustomField"));
    btCustomField->setMenu(pmCustomFields);
    btCustomField->setPopupMode(QToolButton::MenuButtonPopup);
    SetTag(btCustomField, kTagNone);
    const QStringList names = AFieldNames.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    for (int i = 0; i < names.size(); ++i) {
        // The name looked up here goes into the tooltip alone; the element itself carries the raw
        // field name between angle brackets.
        QString shown = DataModuleText(names[i]);
        if (shown.isEmpty()) shown = names[i];
        QAction* a = pmCustomFields->addAction(QLatin1Char('<') + names[i] + QLatin1Char('>'));
        a->setProperty("FieldName", shown);
        SetTag(a, i);
        connect(a, &QAction::triggered, this, [this, a] {
            SetTag(btCustomField, TagOf(a));
            AddElement(a->text());
        });
    }
    btCustomField->setEnabled(!names.isEmpty());
    // The button part adds the last chosen field again. Before the first choice the tag is
    // kTagNone and a click does nothing.
    connect(btCustomField, &QToolButton::clicked, this, [this] {
        const int tag = TagOf(btCustomField);
        for (QAction* a : pmCustomFields->actions())
            if (tag != kTagNone && TagOf(a) == tag) AddElement(a->text());
    });

    // Additional keys, then the pauses.
    pmAdditional = new QMenu(this);
    pmAdditional->setObjectName(QStringLiteral("pmAdditional"));
    pmAdditional->setToolTipsVisible(true);
    btAdditional = new QToolButton(this);
    btAdditional->setObjectName(QStringLiteral("btAdditional"));
    btAdditional->setMenu(pmAdditional);
    btAdditional->setPopupMode(QToolButton::MenuButtonPopup);
    SetTag(btAdditional, kTagNone);
    for (const TAdditionalItem& item : AdditionalItems) {
        QAction* a = pmAdditional->addAction(QString::fromLatin1(item.Element));
        a->setProperty("HintId", QString::fromLatin1(item.Hint));
        SetTag(a, item.Tag);
        connect(a, &QAction::triggered, this, [this, a] {
            SetTag(btAdditional, TagOf(a));
            btAdditional->setText(a->text());
            AddElement(a->text());
        });
    }
    pmDelay = pmAdditional->addMenu(QStringLiteral("<DELAY>"));
    pmDelay->setObjectName(QStringLiteral("pmDelay"));
    pmDelay->setToolTipsVisible(true);
    for (const int delay : DelayItems) {
        QAction* a = pmDelay->addAction(QString());
        SetTag(a, delay);
        // The element is built from the tag, as the caption is translated text. A pause is not
        // remembered: the button returns to its neutral caption and kTagNone, so a later click on
        // it adds nothing.
        connect(a, &QAction::triggered, this, [this, a] {
            AddElement(QStringLiteral("<DELAY=%1>").arg(TagOf(a)));
            btAdditional->setText(siLang.Tx(QStringLiteral("txtAdditional")));
            SetTag(btAdditional, kTagNone);
        });
    }
    connect(btAdditional, &QToolButton::clicked, this, [this] {
        const int tag = TagOf(btAdditional);
        // The <DELAY> submenu's own action has no tag and reads as 0, like <ARROW_LEFT>; the
        // menu() test keeps it from being added along with that key.
        for (QAction* a : pmAdditional->actions())
            if (tag != kTagNone && !a->menu() && TagOf(a) == tag) AddElement(a->text());
    });
    for (QToolButton* b : {btCustomField, btAdditional}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // as wide as the element buttons
        elementColumn->addWidget(b);
    }
    elementColumn->addStretch(1);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* middle = new QHBoxLayout;
    middle->addWidget(lvTemplate, 1);
    middle->addLayout(elementColumn);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(560, 380);

    connect(acMoveUp, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(acMoveDown, &QAction::triggered, this, [this] { MoveSelected(1); });
    // Deleting a row item also takes it out of the list, and deleting null does nothing. The
    // selection is cleared so that a repeated Delete does not take a neighbouring row as well.
    connect(acDelete, &QAction::triggered, this, [this] {
        delete SelectedRow();
        lvTemplate->clearSelection();
        Renumber();
    });
    connect(acClear, &QAction::triggered, this, [this] {
        lvTemplate->clear();
        Renumber();
    });
    connect(lvTemplate, &QTreeWidget::itemSelectionChanged, this, &TfrmCreateTemplate::UpdateActionsState);
    UpdateActionsState();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    btAdditional->setText(siLang.Tx(QStringLiteral("txtAdditional")));
    UpdateTexts();
}

// The order matters: a pause's tooltip is built from the caption set just before it, and the rows
// come last because Describe reads the tooltips of the buttons and menus.
void TfrmCreateTemplate::UpdateTexts()
{
    // With a key remembered, the caption is that key's element, which is not translated and must
    // stay.
    if (TagOf(btAdditional) == kTagNone) btAdditional->setText(siLang.Tx(QStringLiteral("txtAdditional")));
    for (QAction* a : pmCustomFields->actions())
        a->setToolTip(siLang.Tx(QStringLiteral("txtCustomFieldHint")).arg(a->property("FieldName").toString()));
    for (QAction* a : pmAdditional->actions())
        if (!a->menu() && !a->isSeparator()) a->setToolTip(siLang.Tx(a->property("HintId").toString()));
    for (QAction* a : pmDelay->actions()) {
        const int delay = TagOf(a);
        // 500 shows as 500 milliseconds, 1000 already as 1 second, 30000 as 30 seconds.
        a->setText(delay < 1000 ? siLang.Tx(QStringLiteral("txtMilliseconds")).arg(delay)
                                : siLang.Tx(QStringLiteral("txtSeconds")).arg(delay / 1000));
        a->setToolTip(siLang.Tx(QStringLiteral("txtDelayHint")).arg(a->text()));
    }
    // The rows describe their elements in the new language.
    for (int i = 0; i < lvTemplate->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvTemplate->topLevelItem(i);
        row->setText(2, Describe(row->text(1)));
    }
}

QTreeWidgetItem* TfrmCreateTemplate::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = lvTemplate->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Finds an element's hint by comparing it with the captions, first of the buttons, then of the
// menus, without regard to case. The hint is the tooltip of the control found; an element that
// matches none, such as plain text, gets an empty one.
QString TfrmCreateTemplate::Describe(const QString& AElement) const
{
    for (const QPushButton* b : {bbnUser, bbnTab, bbnPass, bbnEnter, btnClear, btnSpace, btnTOTP})
        if (WithoutHotKeyMarks(b->text()).compare(AElement, Qt::CaseInsensitive) == 0) return b->toolTip();
    for (const QMenu* menu : {pmAdditional, pmDelay, pmCustomFields})
        for (const QAction* a : menu->actions()) {
            if (a->menu() || a->isSeparator()) continue;
            // A pause's caption is translated text, so a pause is recognised by the form built
            // from its tag: tag 500 gives <DELAY=500>.
            if (a->text().compare(AElement, Qt::CaseInsensitive) == 0 ||
                QStringLiteral("<DELAY=%1>").arg(TagOf(a)).compare(AElement, Qt::CaseInsensitive) == 0)
                return a->toolTip();
        }
    return {};
}

// Inserts behind the selected row, or at the end when none is selected, and selects the new row,
// so successive clicks build the sequence in order. With row 1 of 3 selected, at is 1 and the new
// element becomes row 2.
void TfrmCreateTemplate::AddElement(const QString& AElement)
{
    auto* row = new QTreeWidgetItem;
    row->setText(1, AElement);
    row->setText(2, Describe(AElement));
    QTreeWidgetItem* selected = SelectedRow();
    const int at = selected ? lvTemplate->indexOfTopLevelItem(selected) + 1 : lvTemplate->topLevelItemCount();
    lvTemplate->insertTopLevelItem(at, row);
    Renumber();
    lvTemplate->clearSelection();
    row->setSelected(true);
    lvTemplate->setCurrentItem(row);
}

void TfrmCreateTemplate::LoadSequence(const QString& ASequence)
{
    lvTemplate->clear();
    QString text = ASequence;
    // Splits just where two brackets meet: "<USER><TAB>abc<PASS>" becomes the rows "<USER>" and
    // "<TAB>abc<PASS>", the literal text staying attached to its neighbours.
    text.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"), Qt::CaseInsensitive);
    const QStringList lines = text.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        auto* row = new QTreeWidgetItem(lvTemplate);
        row->setText(1, line);
        row->setText(2, Describe(line));
    }
    Renumber();
}

// Joins the element column without separators, so line breaks in the text given to LoadSequence do
// not come back.
QString TfrmCreateTemplate::Sequence() const
{
    QString result;
    for (int i = 0; i < lvTemplate->topLevelItemCount(); ++i) result += lvTemplate->topLevelItem(i)->text(1);
    return result;
}

// Call after each change to the set or order of the rows. It also refreshes the buttons, whose
// state depends on row count and position even when the selection stays the same.
void TfrmCreateTemplate::Renumber()
{
    for (int i = 0; i < lvTemplate->topLevelItemCount(); ++i)
        lvTemplate->topLevelItem(i)->setText(0, QString::number(i + 1));
    UpdateActionsState();
}

void TfrmCreateTemplate::MoveSelected(int delta)
{
    QTreeWidgetItem* row = SelectedRow();
    if (!row) return;
    const int from = lvTemplate->indexOfTopLevelItem(row), to = from + delta;
    if (to < 0 || to >= lvTemplate->topLevelItemCount()) return;
    // takeTopLevelItem releases the row without deleting it, so the insert must follow. The target
    // index holds in both directions after the removal: in A, B, C, moving A down inserts at 1 of
    // B, C and gives B, A, C.
    lvTemplate->takeTopLevelItem(from);
    lvTemplate->insertTopLevelItem(to, row);
    // The row loses its selection when taken out; restoring it lets the user move the same row on
    // with further clicks.
    lvTemplate->clearSelection();
    row->setSelected(true);
    lvTemplate->setCurrentItem(row);
    Renumber();
}

void TfrmCreateTemplate::UpdateActionsState()
{
    const int count = lvTemplate->topLevelItemCount();
    QTreeWidgetItem* row = SelectedRow();
    const int index = row ? lvTemplate->indexOfTopLevelItem(row) : -1;
    btnOK->setEnabled(count > 0);
    acMoveUp->setEnabled(row && index > 0);
    // The row test is needed: without a selection index is -1, which is below count - 1 as soon as
    // the list has a row.
    acMoveDown->setEnabled(row && index < count - 1);
    acDelete->setEnabled(row != nullptr);
    acClear->setEnabled(count > 0);
}

// The 42 and 150 repeat the column widths set in the constructor, so change them together. A
// viewport of 400 leaves 400 - 42 - 150 = 208 for the description; it never gets less than 50.
void TfrmCreateTemplate::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The description takes the list's remaining width.
    lvTemplate->setColumnWidth(2, qMax(50, lvTemplate->viewport()->width() - 42 - 150));
}

bool ExecuteSequenceEditor(QString& ASequence, const QString& AFieldNames)
{
    TModalDialogGuard modal;
    TfrmCreateTemplate dialog(AFieldNames, QApplication::activeWindow());
    dialog.LoadSequence(ASequence);
    // A cancel returns before ASequence is written, so the caller's text stays untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    ASequence = dialog.Sequence();
    return true;
}
