// The top-bar customisation dialog.
#include "views/topbar/flCustomizeToolbar.h"

#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "views/topbar/flTopBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Both lists: the button's image at (4, 4) inside the item inset by 2, its caption after it on
// one line, vertically centred.
class TButtonItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the item without calling the base class, so hover and focus decoration of the style do
    // not appear. Rectangle, palette, font metrics and icon size come from the option the view
    // passes in; the icon size is the one FormShow sets on the list.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        const QRect r = option.rect.adjusted(2, 2, -2, -2);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QSize size = option.decorationSize;
        icon.paint(p, QRect(r.left() + 4, r.top() + 4, size.width(), size.height()));
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The text starts 12 pixels plus the icon width after the inset edge: 4 before the icon
        // and 8 behind it, so 28 for a 16-pixel icon. The space is kept even when an item has no
        // icon, which keeps the captions aligned.
        const QRect text(r.left() + size.width() + 12, r.top(), r.width() - size.width() - 12, r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    }
    // The base class returns the item's own size hint when one is set, which is how the row height
    // from FormShow takes effect.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

QString ButtonCaption(const QToolButton* b)
{
    // A text button's action shows the entry's value; the list names the command.
    if (const QAction* a = b->defaultAction()) return a->property("Caption").toString();
    return b->text();
}

// Index (in the tool bar's order) of the button of an item.
int Order(TTopBarToolBar* bar, const QListWidgetItem* item)
{
    // The index counts hidden buttons too, so items of both lists can be compared with each other.
    return bar->IndexOf(TfrmCustomizeTopBar::ItemButton(item));
}

} // namespace

// The function object is empty until something is assigned through the returned reference, and
// assigning an empty one brings back the normal modal loop.
std::function<int(TfrmCustomizeTopBar&)>& CustomizeTopBarPresenter()
{
    static std::function<int(TfrmCustomizeTopBar&)> presenter;
    return presenter;
}

TfrmCustomizeTopBar::TfrmCustomizeTopBar(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCustomizeTopBar"));
    setProperty("HelpKeyword", QStringLiteral("customize-topbar"));
    // The style's margins round the lists and buttons.
    auto* grid = new QGridLayout(this);

    auto list = [this](const char* name) {
        auto* l = Make<QListWidget>(this, name);
        // The view does not take ownership of its delegate; the list as parent deletes it.
        l->setItemDelegate(new TButtonItemDelegate(l));
        // The view may measure one item and use that size for the rest, so rows within a list must
        // share one height.
        l->setUniformItemSizes(true);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        return l;
    };
    auto button = [this](const char* name) {
        auto* b = Make<QPushButton>(this, name);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter, for instance
        // in the spin box, would then click one of them.
        b->setAutoDefault(false);
        return b;
    };
    lbAvailable = list("lbAvailable");
    lbCurrent = list("lbCurrent");
    btnAdd = button("btnAdd");
    btnRemove = button("btnRemove");
    btnClose = button("btnClose");
    btnReset = button("btnReset");
    btnMoveUp = button("btnMoveUp");
    btnMoveDown = button("btnMoveDown");
    chkTopBarUserTextButton = new QCheckBox(this);
    chkTopBarUserTextButton->setObjectName(QStringLiteral("chkTopBarUserTextButton"));
    chkTopBarPasswordTextButton = new QCheckBox(this);
    chkTopBarPasswordTextButton->setObjectName(QStringLiteral("chkTopBarPasswordTextButton"));
    lblTopBarLengthTextButton = new QLabel(this);
    lblTopBarLengthTextButton->setObjectName(QStringLiteral("lblTopBarLengthTextButton"));
    seTopBarLengthTextButton = new QSpinBox(this);
    seTopBarLengthTextButton->setObjectName(QStringLiteral("seTopBarLengthTextButton"));
    seTopBarLengthTextButton->setRange(4, 20);
    // Set before the signals are connected, so this initial value does not overwrite the stored
    // option.
    seTopBarLengthTextButton->setValue(10);
    lblTopBarLengthTextButton->setBuddy(seTopBarLengthTextButton);

    auto* lblAvailable = new QLabel(this);
    lblAvailable->setObjectName(QStringLiteral("lblAvailable"));
    grid->addWidget(lblAvailable, 0, 0);
    grid->addWidget(lbAvailable, 1, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(btnAdd);
    middle->addWidget(btnRemove);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    auto* lblCurrent = new QLabel(this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    grid->addWidget(lblCurrent, 0, 2);
    grid->addWidget(lbCurrent, 1, 2);
    auto* right = new QVBoxLayout;
    for (QPushButton* b : {btnClose, btnReset, btnMoveUp, btnMoveDown}) right->addWidget(b);
    right->addStretch();
    grid->addLayout(right, 1, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkTopBarUserTextButton);
    bottom->addWidget(chkTopBarPasswordTextButton);
    bottom->addStretch();
    bottom->addWidget(lblTopBarLengthTextButton);
    bottom->addWidget(seTopBarLengthTextButton);
    grid->addLayout(bottom, 2, 0, 1, 4);

    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(lbAvailable, &QListWidget::itemDoubleClicked, this, [this] { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(lbCurrent, &QListWidget::itemDoubleClicked, this, [this] { btnRemoveClick(); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    // This button ends the dialog as accepted. Escape or closing the window rejects it, and the
    // callers then do not save the layout.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(chkTopBarUserTextButton, &QCheckBox::toggled, this, [this] { chkTopBarUserTextButtonClick(); });
    connect(chkTopBarPasswordTextButton, &QCheckBox::toggled, this, [this] { chkTopBarPasswordTextButtonClick(); });
    connect(seTopBarLengthTextButton, &QSpinBox::valueChanged, this, [this] { seTopBarLengthTextButtonChange(); });
    for (QListWidget* l : {lbAvailable, lbCurrent})
        connect(l, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    // No row is current yet, so this starts with the four list buttons disabled.
    UpdateActions();
    // Comes last, when the widgets and their object names exist.
    siLang.Attach(this);
}

QToolButton* TfrmCustomizeTopBar::ItemButton(const QListWidgetItem* item)
{
    // The cast is unchecked: it relies on NewItem storing nothing but tool buttons under this
    // role. A null item gives null.
    return item ? static_cast<QToolButton*>(item->data(Qt::UserRole).value<QObject*>()) : nullptr;
}

// Prefers the registered top bar and otherwise takes the window that holds the tool bar. The
// result can be null, before LoadButtons for example, so callers test it.
TfrmTopBar* TfrmCustomizeTopBar::TopBar() const
{
    if (TfrmTopBar* bar = TopBarForm()) return bar;
    return FToolbar ? qobject_cast<TfrmTopBar*>(FToolbar->window()) : nullptr;
}

// The item has no owner until the caller adds it to a list. It keeps a plain pointer to the
// button, so the button must outlive the item.
QListWidgetItem* TfrmCustomizeTopBar::NewItem(QToolButton* button) const
{
    auto* item = new QListWidgetItem(ButtonCaption(button));
    item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(button));
    const QAction* a = button->defaultAction();
    const int image = (a ? a->property("ImageIndex") : button->property("ImageIndex")).toInt();
    // A negative image index means an item without an icon.
    if (dmStorage && image >= 0) item->setIcon(dmStorage->svgMedium.Icon(image));
    return item;
}

// Needs a non-null tool bar. Walking the buttons by index puts both lists in the bar's order,
// which the add, remove and move handlers rely on and preserve.
void TfrmCustomizeTopBar::LoadButtons(TTopBarToolBar* AToolbar)
{
    FToolbar = AToolbar;
    lbAvailable->clear();
    lbCurrent->clear();
    for (int i = 0; i < FToolbar->ButtonCount(); ++i) {
        QToolButton* b = FToolbar->Button(i);
        (TTopBarToolBar::IsShown(b) ? lbCurrent : lbAvailable)->addItem(NewItem(b));
    }
    // Setting the boxes applies their values again, as a click would.
    const TOptionValues& o = Options();
    chkTopBarUserTextButton->setChecked(o.TopBarUserTextButton);
    // The toggled signal fires only when the state changes; the direct call applies the option
    // also when the box already had that value.
    chkTopBarUserTextButtonClick();
    chkTopBarPasswordTextButton->setChecked(o.TopBarPasswordTextButton);
    chkTopBarPasswordTextButtonClick();
    // The spin box clamps to 4..20. On the first load a stored 30 becomes 20, and the change
    // handler writes 20 back to the options.
    seTopBarLengthTextButton->setValue(o.TopBarLengthTextButton);
    UpdateActions();
}

void TfrmCustomizeTopBar::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfrmCustomizeTopBar::FormShow()
{
    const int image = FToolbar && FToolbar->ButtonCount() > 0 ? FToolbar->Button(0)->iconSize().height() : 16;
    // The 12 pixels at 96 dpi are the delegate's inset of 2 and icon offset of 4, above and below.
    // A 16-pixel icon gives 28 at 96 dpi and 18 + 16 = 34 at 144 dpi.
    const int height = 12 * logicalDpiY() / 96 + image;
    for (QListWidget* l : {lbAvailable, lbCurrent}) {
        l->setIconSize(QSize(image, image));
        // Width 0 asks for no room, so a long caption is elided by the delegate instead of making
        // the list scroll sideways.
        for (int i = 0; i < l->count(); ++i) l->item(i)->setSizeHint(QSize(0, height));
    }
}

void TfrmCustomizeTopBar::UpdateActions()
{
    // The current row is -1 without a selection, which disables Remove and both move buttons. With
    // three rows, row 0 can only go down and row 2 only up.
    const int current = lbCurrent->currentRow();
    btnAdd->setEnabled(lbAvailable->currentRow() >= 0);
    btnRemove->setEnabled(current >= 0);
    btnMoveUp->setEnabled(current > 0);
    btnMoveDown->setEnabled(current >= 0 && current < lbCurrent->count() - 1);
}

// Brings the live bar and the buttons in line after a list edit. It uses the tool bar unchecked;
// the click handlers return early when there is none.
void TfrmCustomizeTopBar::AfterChange()
{
    FToolbar->Relayout();
    if (TfrmTopBar* bar = TopBar()) bar->ApplyOptions();
    UpdateActions();
}

void TfrmCustomizeTopBar::btnAddClick()
{
    const int i = lbAvailable->currentRow();
    if (i < 0 || !FToolbar) return;
    // takeItem hands the item over to this method; insertItem below gives it to the other list.
    // The bar itself keeps its order, only the button's visibility changes.
    QListWidgetItem* item = lbAvailable->takeItem(i);
    ItemButton(item)->setVisible(true);
    // The button goes among the shown ones at its place in the bar's order.
    const int order = Order(FToolbar, item);
    // The place is before the first item with a higher index, or the end if there is none: adding
    // 3 to 0, 2, 5 gives row 2.
    int at = lbCurrent->count();
    for (int k = 0; k < lbCurrent->count(); ++k)
        if (Order(FToolbar, lbCurrent->item(k)) > order) {
            at = k;
            break;
        }
    lbCurrent->insertItem(at, item);
    lbCurrent->setCurrentRow(at);
    AfterChange();
    // The row above the one taken is selected (the last row when the top one went).
    if (lbAvailable->count() > 0) lbAvailable->setCurrentRow(i > 0 ? i - 1 : lbAvailable->count() - 1);
    UpdateActions();
}

void TfrmCustomizeTopBar::btnRemoveClick()
{
    const int i = lbCurrent->currentRow();
    if (i < 0 || !FToolbar) return;
    QListWidgetItem* item = lbCurrent->takeItem(i);
    ItemButton(item)->setVisible(false);
    // The button goes after the last hidden one before it in the bar's order, or at the start.
    const int order = Order(FToolbar, item);
    // With 1 and 4 in the list, removing button 3 puts it at row 1 and removing button 0 at row 0.
    int at = 0;
    for (int k = 0; k < lbAvailable->count(); ++k)
        if (Order(FToolbar, lbAvailable->item(k)) < order) at = k + 1;
    lbAvailable->insertItem(at, item);
    lbAvailable->setCurrentRow(at);
    AfterChange();
    // The row above the one taken is selected (the last row when the top one went).
    if (lbCurrent->count() > 0) lbCurrent->setCurrentRow(i > 0 ? i - 1 : lbCurrent->count() - 1);
    UpdateActions();
}

// One row up in the list can be several places in the bar, because hidden buttons between are
// skipped. With A shown, h hidden and B shown, moving B starts at q = 1, passes h and ends at 0,
// giving B, A, h.
void TfrmCustomizeTopBar::btnMoveUpClick()
{
    const int i = lbCurrent->currentRow();
    if (i <= 0 || !FToolbar) return;
    QToolButton* b = ItemButton(lbCurrent->item(i));
    const int p = FToolbar->IndexOf(b);
    // Past the hidden buttons: directly before the nearest shown button above it. The positions
    // above p are the same with the button taken out.
    int q = std::max(p - 1, 0);
    auto hiddenAt = [this, b](int k) {
        // k counts in the order without b.
        const int real = k >= FToolbar->IndexOf(b) ? k + 1 : k;
        return !TTopBarToolBar::IsShown(FToolbar->Button(real));
    };
    while (q > 0 && hiddenAt(q)) --q;
    FToolbar->MoveButton(b, q);
    // The list has no rows for hidden buttons, so here the move is exactly one row. The moved item
    // stays current, and repeated clicks carry it further.
    QListWidgetItem* item = lbCurrent->takeItem(i);
    lbCurrent->insertItem(i - 1, item);
    lbCurrent->setCurrentRow(i - 1);
    AfterChange();
}

// Mirrors the move up, but positions from p on shift by one once b is taken out. For B, h, C, D
// with h hidden, q goes from 0 to 1, where C stands, and B is inserted at 2: h, C, B, D.
void TfrmCustomizeTopBar::btnMoveDownClick()
{
    const int i = lbCurrent->currentRow();
    if (i < 0 || i >= lbCurrent->count() - 1 || !FToolbar) return;
    QToolButton* b = ItemButton(lbCurrent->item(i));
    const int p = FToolbar->IndexOf(b);
    // Without b: the button now at p is the one that stood below it.
    const int last = FToolbar->ButtonCount() - 2;
    auto hiddenAt = [this, p](int k) {
        const int real = k >= p ? k + 1 : k;
        return !TTopBarToolBar::IsShown(FToolbar->Button(real));
    };
    int q = p;
    while (q < last && hiddenAt(q)) ++q;
    // Directly after the nearest shown button below it.
    FToolbar->MoveButton(b, q + 1);
    QListWidgetItem* item = lbCurrent->takeItem(i);
    lbCurrent->insertItem(i + 1, item);
    lbCurrent->setCurrentRow(i + 1);
    AfterChange();
}

// The order matters: LoadButtons reads the visibility and order from the bar and the values from
// the options, so both must be reset before it refills the dialog.
void TfrmCustomizeTopBar::btnResetClick()
{
    if (TfrmTopBar* bar = TopBar()) bar->ResetToolbar();
    TOptionValues& o = Options();
    o.TopBarUserTextButton = false;
    o.TopBarPasswordTextButton = false;
    o.TopBarLengthTextButton = 10;
    LoadButtons(FToolbar);
}

void TfrmCustomizeTopBar::chkTopBarUserTextButtonClick()
{
    Options().TopBarUserTextButton = chkTopBarUserTextButton->isChecked();
    TextOptionsChanged();
}

void TfrmCustomizeTopBar::chkTopBarPasswordTextButtonClick()
{
    Options().TopBarPasswordTextButton = chkTopBarPasswordTextButton->isChecked();
    TextOptionsChanged();
}

void TfrmCustomizeTopBar::seTopBarLengthTextButtonChange()
{
    Options().TopBarLengthTextButton = seTopBarLengthTextButton->value();
    TextOptionsChanged();
}

// Without a top bar the option is still stored by the caller and nothing is refreshed.
void TfrmCustomizeTopBar::TextOptionsChanged()
{
    // The captions show the entry's values at once.
    if (TfrmTopBar* bar = TopBar()) {
        bar->ApplyOptions();
        bar->cbEntryChange();
    }
}

bool ExecuteCustomizeTopBar(TTopBarToolBar* AToolbar)
{
    TModalDialogGuard modal;
    TfrmCustomizeTopBar dialog(MainWindow());
    // The lists must be filled before the dialog shows, because FormShow sets the row height on
    // the items present at that moment.
    dialog.LoadButtons(AToolbar);
    // Centred on the main form (hidden in top-bar mode: then on its screen).
    int result = QDialog::Rejected;
    if (CustomizeTopBarPresenter()) result = CustomizeTopBarPresenter()(dialog);
    else result = dialog.exec();
    return result == QDialog::Accepted;
}

void CustomizeTopBarFromOptions()
{
    if (TopBarActive && TopBarForm()) {
        TfrmTopBar* bar = TopBarForm();
        if (ExecuteCustomizeTopBar(bar->ToolBar1)) bar->SaveToolbar();
        return;
    }
    // Registered like the plain form, never docked or shown, freed at the end on every path.
    auto bar = std::make_unique<TfrmTopBar>();
    // Declared after the bar and therefore destroyed before it, so the registered pointer is
    // cleared while the form still exists, on an exception too.
    struct TClear {
        ~TClear() { SetTopBarForm(nullptr); }
    } clear;
    // Registered before the dialog runs, so that its TopBar() finds this form.
    SetTopBarForm(bar.get());
    bar->Customizing = true;
    bar->LoadToolbar();
    bar->ApplyOptions();
    // If the dialog is not accepted, the edited layout goes away with the temporary form.
    if (ExecuteCustomizeTopBar(bar->ToolBar1)) bar->SaveToolbar();
}
