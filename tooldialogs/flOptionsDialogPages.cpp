/*
 * Builds the controls of the options dialog's twelve cards and fills two of its lists, the
 * browsers and the fonts. Each builder asks NewCard for its page by a fixed number from 0 to 11,
 * creates the controls as children of that page, keeps the ones needed later in members, and lays
 * them out. Captions are left to the object names, so a name is as much a part of the code as the
 * member it belongs to. Signals lead to the dialog's other methods, above all to UpdateEnabling,
 * which several cards share. FillBrowsers and FillFonts use boxes made by BuildBrowsers and
 * BuildLayout, so those two builders have to run first.
 */
#include "tooldialogs/flOptionsDialog.h"

#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flAddonStores.h"
#include "shell/flMainFrame.h"
#include "tooldialogs/flHotKeyEdit.h"
#include "tooldialogs/flOptionsDialogInternal.h"
#include "views/topbar/flCustomizeToolbar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// The controls get their texts from the form's section by their object names.
QSpinBox* Number(QWidget* parent, const char* name, int lo, int hi)
{
    auto* box = Make<QSpinBox>(parent, name);
    // A new QSpinBox only allows 0 to 99, so without this call limits such as 600 or 2000 could
    // not be reached. Any value set later is clamped to the range, and a box whose lo is above 0
    // starts at lo.
    box->setRange(lo, hi);
    return box;
}

// A box of fixed items: their texts come with the form's texts, their order is the option's value.
QComboBox* Combo(QWidget* parent, const char* name, int items = 0)
{
    auto* box = Make<QComboBox>(parent, name);
    // The rows are empty placeholders, but their number matters: row i stands for value i, so a
    // value without a row could not be shown or picked. With the default of 0 the box stays empty
    // for callers that fill it themselves.
    for (int i = 0; i < items; ++i) box->addItem(QString());
    return box;
}

// A caption that wraps where another language's text is longer than the room beside its field.
QLabel* WrappingLabel(QWidget* parent, const char* name)
{
    QLabel* l = Make<QLabel>(parent, name);
    l->setWordWrap(true);
    return l;
}

// Both double-click boxes in BuildActions take this count, so a row number means the same in
// either box.
constexpr int kDblClickItemCount = 8;

} // namespace

// ---------------------------------------------------------------------------------------------
// The cards' controls

void TfrmOptions::BuildGeneral()
{
    // The number is the card's position and is used by this builder alone; the other builders take
    // 1 to 11.
    QWidget* page = NewCard(0);
    auto* v = new QVBoxLayout(page);
    auto* start = Make<QGroupBox>(page, "grpStart");
    auto* f = new QFormLayout(start);
    cbStartState = Combo(start, "cbStartState", 4);
    // The empty label keeps the box in the form's field column, whereas the one-argument addRow
    // calls below let a widget span both columns.
    f->addRow(QString(), cbStartState);
    ckbStartLocked = Make<QCheckBox>(start, "ckbStartLocked");
    chkUseLastFileAtStart = Make<QCheckBox>(start, "chkUseLastFileAtStart");
    chkStoreMRU = Make<QCheckBox>(start, "chkStoreMRU");
    chkStoreSession = Make<QCheckBox>(start, "chkStoreSession");
    ckbLaunchStartup = Make<QCheckBox>(start, "ckbLaunchStartup");
    chkStartDelay = Make<QCheckBox>(start, "chkStartDelay");
    trStartDelay = new QSlider(Qt::Horizontal, start);
    trStartDelay->setObjectName(QStringLiteral("trStartDelay"));
    trStartDelay->setRange(0, 300);
    // The signal is connected only at the end of the method, so setting 30 here does not yet write
    // the label.
    trStartDelay->setValue(30);
    lblStartDelay = Make<QLabel>(start, "lblStartDelay");
    for (QWidget* w : {static_cast<QWidget*>(ckbStartLocked), static_cast<QWidget*>(chkUseLastFileAtStart),
                       static_cast<QWidget*>(chkStoreMRU), static_cast<QWidget*>(chkStoreSession),
                       static_cast<QWidget*>(ckbLaunchStartup)})
        f->addRow(w);
    // The check box, slider and label share one form row; the stretch of 1 gives the slider all
    // the width the other two leave.
    auto* delay = new QHBoxLayout;
    delay->addWidget(chkStartDelay);
    delay->addWidget(trStartDelay, 1);
    delay->addWidget(lblStartDelay);
    f->addRow(delay);
    v->addWidget(start);

    grpUserInterface = Make<QGroupBox>(page, "grpUserInterface");
    auto* ui = new QFormLayout(grpUserInterface);
    // The built-in languages (their names in the active language come with the form's texts),
    // then those the language file adds, by the names it gives; the item data is the number.
    cbLanguage = Combo(grpUserInterface, "cbLanguage");
    // The map is walked in ascending key order, so the rows are sorted by language number. Row and
    // number can still differ: numbers 0, 1 and 7 would land in rows 0, 1 and 2. The language
    // therefore has to be read from the item data, not from the row.
    const QMap<int, QString> languages = LangDispatcher().Languages();
    for (auto it = languages.cbegin(); it != languages.cend(); ++it) cbLanguage->addItem(it.value(), it.key());
    cbTheme = Combo(grpUserInterface, "cbTheme", 3);
    ui->addRow(QString(), cbLanguage);
    ui->addRow(QString(), cbTheme);
    v->addWidget(grpUserInterface);

    auto* updates = Make<QGroupBox>(page, "grpUpdates");
    auto* u = new QFormLayout(updates);
    cbUpdateMode = Combo(updates, "cbUpdateMode", 3);
    lblUpdateMode = Make<QLabel>(updates, "lblUpdateMode");
    seUpdateInterval = Number(updates, "seUpdateInterval", 1, 365);
    lblUpdateInterval = Make<QLabel>(updates, "lblUpdateInterval");
    u->addRow(lblUpdateMode, cbUpdateMode);
    u->addRow(lblUpdateInterval, seUpdateInterval);
    v->addWidget(updates);
    v->addStretch();

    // The toggled signal also fires when code changes the box, not just on a click, so the
    // dependent controls follow when values are put into the dialog by setChecked. The connections
    // come after the controls are made, so building them triggers no handler.
    connect(ckbLaunchStartup, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkStartDelay, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(trStartDelay, &QSlider::valueChanged, this, [this] { SetStartDelayLabel(); });
    connect(cbUpdateMode, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    // Writes the label for the starting value of 30, which was set before valueChanged was
    // connected.
    SetStartDelayLabel();
}

void TfrmOptions::BuildActions()
{
    // The card stacks the minimize and lock groups, then puts the auto-complete and double-click
    // groups side by side in one row.
    QWidget* page = NewCard(1);
    auto* v = new QVBoxLayout(page);
    auto* minimize = Make<QGroupBox>(page, "grpMinimize");
    auto* g = new QGridLayout(minimize);
    CheckBoxAutoMinimize = Make<QCheckBox>(minimize, "CheckBoxAutoMinimize");
    nbAutominimize = Number(minimize, "nbAutominimize", 1, 600);
    ckbCloseAsMinimize = Make<QCheckBox>(minimize, "ckbCloseAsMinimize");
    chkMinimizeToTray = Make<QCheckBox>(minimize, "chkMinimizeToTray");
    g->addWidget(CheckBoxAutoMinimize, 0, 0);
    g->addWidget(nbAutominimize, 0, 1);
    // The last two arguments are the row and column span: options without a number box reach
    // across both columns, so their captions do not widen column 0 alone.
    g->addWidget(ckbCloseAsMinimize, 1, 0, 1, 2);
    g->addWidget(chkMinimizeToTray, 2, 0, 1, 2);
    v->addWidget(minimize);

    auto* lock = Make<QGroupBox>(page, "grpLock");
    auto* l = new QGridLayout(lock);
    chkSessionChangeMinimize = Make<QCheckBox>(lock, "chkSessionChangeMinimize");
    chkSuspendMinimize = Make<QCheckBox>(lock, "chkSuspendMinimize");
    CheckBoxAMLock = Make<QCheckBox>(lock, "CheckBoxAMLock");
    ckbAutoLockOnMinimize = Make<QCheckBox>(lock, "ckbAutoLockOnMinimize");
    CheckBoxIdleMinimize = Make<QCheckBox>(lock, "CheckBoxIdleMinimize");
    nbIdleMinimize = Number(lock, "nbIdleMinimize", 1, 600);
    l->addWidget(chkSessionChangeMinimize, 0, 0, 1, 2);
    l->addWidget(chkSuspendMinimize, 1, 0, 1, 2);
    l->addWidget(CheckBoxAMLock, 2, 0, 1, 2);
    l->addWidget(ckbAutoLockOnMinimize, 3, 0, 1, 2);
    l->addWidget(CheckBoxIdleMinimize, 4, 0);
    l->addWidget(nbIdleMinimize, 4, 1);
    v->addWidget(lock);

    auto* row = new QHBoxLayout;
    grpAutoComplete = Make<QGroupBox>(page, "grpAutoComplete");
    auto* a = new QVBoxLayout(grpAutoComplete);
    ckbOpenWeb = Make<QCheckBox>(grpAutoComplete, "ckbOpenWeb");
    trDragDelay = new QSlider(Qt::Horizontal, grpAutoComplete);
    trDragDelay->setObjectName(QStringLiteral("trDragDelay"));
    // The lower limit lifts the slider from its initial 0 to 10. Nothing is connected to it yet,
    // so no label is written at this point.
    trDragDelay->setRange(10, 1000);
    lblDragDelay = WrappingLabel(grpAutoComplete, "lblDragDelay");
    cbAutoCompletePos = Combo(grpAutoComplete, "cbAutoCompletePos", 4);
    a->addWidget(ckbOpenWeb);
    a->addWidget(lblDragDelay);
    a->addWidget(trDragDelay);
    // This label is kept in no member: its parent owns it, and its object name is enough to find
    // it for its text.
    a->addWidget(WrappingLabel(grpAutoComplete, "lblAutoCompletePos"));
    a->addWidget(cbAutoCompletePos);
    auto* dbl = Make<QGroupBox>(page, "grpDblClick");
    auto* d = new QVBoxLayout(dbl);
    cbDblClickAction1 = Combo(dbl, "cbDblClickAction1", kDblClickItemCount);
    cbDblClickAction2 = Combo(dbl, "cbDblClickAction2", kDblClickItemCount);
    d->addWidget(cbDblClickAction1);
    d->addWidget(cbDblClickAction2);
    d->addStretch();
    // The auto-complete group takes half the width.
    row->addWidget(grpAutoComplete, 1);
    row->addWidget(dbl, 1);
    v->addLayout(row);
    v->addStretch();

    // Each of these two boxes has a number box beside it in the grid, and toggling either one runs
    // the common UpdateEnabling.
    connect(CheckBoxAutoMinimize, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(CheckBoxIdleMinimize, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(trDragDelay, &QSlider::valueChanged, this, [this] { SetDragDelayLabel(); });
    // The activated signal comes only from a choice by the user, so a setCurrentIndex in code does
    // not call DblClickActionChange. The handler is given the box that was used, which lets one
    // method serve both.
    connect(cbDblClickAction1, &QComboBox::activated, this, [this] { DblClickActionChange(cbDblClickAction1); });
    connect(cbDblClickAction2, &QComboBox::activated, this, [this] { DblClickActionChange(cbDblClickAction2); });
}

void TfrmOptions::BuildHotkeys()
{
    // One grid row is made per hot key, and i is the index into HotKeys, HotKeyClearButtons and
    // the tables of the shared header. Reordering one of them alone would put a key under the
    // wrong caption or option.
    QWidget* page = NewCard(2);
    auto* g = new QGridLayout(page);
    for (int i = 0; i < kHotKeyCount; ++i) {
        // Each control and its clear button share a panel.
        auto* panel = new QWidget(page);
        // Object names count from 1 while the arrays count from 0: HotKeys[0] sits in pnlHotKey1,
        // next to btHotKey1 and lblHotKey1.
        panel->setObjectName(QStringLiteral("pnlHotKey%1").arg(i + 1));
        auto* h = new QHBoxLayout(panel);
        h->setContentsMargins(0, 0, 0, 0);
        HotKeys[i] = new THotKey(panel);
        HotKeys[i]->setObjectName(QString::fromLatin1(HotKeyNames[i]));
        // The dialog's own dpi decides the width: at 120 dpi the 180 becomes 225 pixels.
        HotKeys[i]->setMinimumWidth(ScaledPixels(this, 180));
        HotKeyClearButtons[i] = new QToolButton(panel);
        HotKeyClearButtons[i]->setObjectName(QStringLiteral("btHotKey%1").arg(i + 1));
        HotKeyClearButtons[i]->setText(QStringLiteral("X"));
        h->addWidget(HotKeys[i]);
        h->addWidget(HotKeyClearButtons[i]);
        h->addStretch();
        auto* caption = new QLabel(page);
        caption->setObjectName(QStringLiteral("lblHotKey%1").arg(i + 1));
        g->addWidget(caption, i, 0);
        g->addWidget(panel, i, 1, Qt::AlignLeft);
        // btHotKeyClick: every hot-key control of the button's own panel goes to none.
        connect(HotKeyClearButtons[i], &QToolButton::clicked, this, [panel] {
            // The panel is captured by value because it is a different one in each pass. It is
            // also the button's parent, so it still exists whenever the button can be clicked.
            // With one control per panel, the search finds just the key of this row.
            for (THotKey* hk : panel->findChildren<THotKey*>()) hk->SetHotKey(0);
        });
    }
    // Rows 0 to kHotKeyCount - 1 are in use, so this is the empty row after them; it takes the
    // spare height and keeps the keys together at the top. The empty column 2 does the same for
    // the width.
    g->setRowStretch(kHotKeyCount, 1);
    g->setColumnStretch(2, 1);
}

void TfrmOptions::BuildTopBar()
{
    // The card has a position group and a look group. The monitor box is filled last, as its rows
    // depend on the screens present while the card is being built.
    QWidget* page = NewCard(3);
    auto* v = new QVBoxLayout(page);
    auto* pos = Make<QGroupBox>(page, "grpTopBarPosition");
    auto* p = new QGridLayout(pos);
    // Radio buttons with the same parent exclude each other by default, so these three must all be
    // children of pos for just one to be checked at a time.
    rbFloating = new QRadioButton(pos);
    rbFloating->setObjectName(QStringLiteral("rbFloating"));
    rbTopEdge = new QRadioButton(pos);
    rbTopEdge->setObjectName(QStringLiteral("rbTopEdge"));
    rbBottomEdge = new QRadioButton(pos);
    rbBottomEdge->setObjectName(QStringLiteral("rbBottomEdge"));
    chkAlwaysTopLeft = Make<QCheckBox>(pos, "chkAlwaysTopLeft");
    chkAlwaysOnTop = Make<QCheckBox>(pos, "chkAlwaysOnTop");
    chkAutoHide = Make<QCheckBox>(pos, "chkAutoHide");
    lblBarMonitor = Make<QLabel>(pos, "lblBarMonitor");
    cbBarMonitor = Combo(pos, "cbBarMonitor");
    p->addWidget(rbFloating, 0, 0);
    p->addWidget(rbTopEdge, 1, 0);
    p->addWidget(rbBottomEdge, 2, 0);
    p->addWidget(chkAlwaysTopLeft, 0, 1);
    p->addWidget(chkAlwaysOnTop, 1, 1);
    p->addWidget(chkAutoHide, 2, 1);
    p->addWidget(lblBarMonitor, 3, 0);
    p->addWidget(cbBarMonitor, 3, 1);
    v->addWidget(pos);

    auto* look = Make<QGroupBox>(page, "grpTopBarLook");
    auto* l = new QGridLayout(look);
    chkShowBarCaptions = Make<QCheckBox>(look, "chkShowBarCaptions");
    // In spite of the chk prefix, these two are radio buttons. Their shared parent look makes them
    // exclusive, and keeps them apart from the position buttons in the other group.
    chkLargeTopbarButtons = new QRadioButton(look);
    chkLargeTopbarButtons->setObjectName(QStringLiteral("chkLargeTopbarButtons"));
    chkSmallTopbarButtons = new QRadioButton(look);
    chkSmallTopbarButtons->setObjectName(QStringLiteral("chkSmallTopbarButtons"));
    btnCustomize = new QPushButton(look);
    btnCustomize->setObjectName(QStringLiteral("btnCustomize"));
    const int screenHeight = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height() : 1200;
    // The upper limit is two thirds of the primary screen's height: 1080 gives 720, and the
    // fallback of 1200 gives 800. The std::max keeps the range from turning over on a very low
    // screen, where 240 would give 160, below the minimum of 200.
    nbTopBarDropDownHeight = Number(look, "nbTopBarDropDownHeight", 200, std::max(200, screenHeight * 2 / 3));
    chkShowSearchBox = Make<QCheckBox>(look, "chkShowSearchBox");
    nbTopBarSearch = Number(look, "nbTopBarSearch", 100, 800);
    nbTopBarDatabase = Number(look, "nbTopBarDatabase", 100, 800);
    nbTopBarFolder = Number(look, "nbTopBarFolder", 100, 800);
    nbTopBarPassword = Number(look, "nbTopBarPassword", 100, 800);
    cbTopBarColor = Combo(look, "cbTopBarColor", 2);
    pnlColorBox1 = new QPushButton(look);
    pnlColorBox1->setObjectName(QStringLiteral("pnlColorBox1"));
    // The colour boxes are buttons of a fixed size, so the layout cannot stretch them with column
    // 3.
    pnlColorBox1->setFixedSize(ScaledPixels(this, 48), ScaledPixels(this, 22));
    pnlColorBox2 = new QPushButton(look);
    pnlColorBox2->setObjectName(QStringLiteral("pnlColorBox2"));
    pnlColorBox2->setFixedSize(ScaledPixels(this, 48), ScaledPixels(this, 22));
    lblColorBox1 = Make<QLabel>(look, "lblColorBox1");
    lblColorBox2 = Make<QLabel>(look, "lblColorBox2");
    nbTransparency = Number(look, "nbTransparency", 0, 128);
    // Two columns of captioned boxes, so the card fits the dialog's first size without scrolling:
    // the sizes on the left, the colours and transparency on the right.
    l->addWidget(chkShowBarCaptions, 0, 0);
    l->addWidget(chkLargeTopbarButtons, 0, 1);
    l->addWidget(chkSmallTopbarButtons, 0, 2, 1, 2);
    l->addWidget(btnCustomize, 1, 0);
    l->addWidget(chkShowSearchBox, 1, 2, 1, 2);
    int r = 2;
    // The first entry spells out std::pair so that the list's element type can be deduced from it;
    // the others then need only braces. The order here is the order of the rows.
    for (auto [caption, box] : {std::pair{"lblTopBarDropDownHeight", nbTopBarDropDownHeight},
                                {"lblTopBarSearch", nbTopBarSearch},
                                {"lblTopBarDatabase", nbTopBarDatabase},
                                {"lblTopBarFolder", nbTopBarFolder},
                                {"lblTopBarPassword", nbTopBarPassword}}) {
        l->addWidget(WrappingLabel(look, caption), r, 0);
        // The row number moves on only after the second widget, so caption and box stay on the
        // same row. The five pairs fill rows 2 to 6.
        l->addWidget(box, r++, 1);
    }
    // Back to row 2, so the colour rows in columns 2 and 3 stand beside the size rows in columns 0
    // and 1. They end at row 5.
    r = 2;
    l->addWidget(Make<QLabel>(look, "lblTopBarColor"), r, 2);
    l->addWidget(cbTopBarColor, r++, 3);
    l->addWidget(lblColorBox1, r, 2);
    l->addWidget(pnlColorBox1, r++, 3);
    l->addWidget(lblColorBox2, r, 2);
    l->addWidget(pnlColorBox2, r++, 3);
    l->addWidget(Make<QLabel>(look, "lblTransparency"), r, 2);
    l->addWidget(nbTransparency, r++, 3);
    l->setColumnStretch(1, 1);
    l->setColumnStretch(3, 1);
    v->addWidget(look);
    v->addStretch();

    // The clicked signal is not sent when code checks a button with setChecked, so the handler's
    // true argument goes only with clicks. Code that sets the position has to apply
    // TopBarPositionRule itself if it needs it.
    for (QRadioButton* rb : {rbFloating, rbTopEdge, rbBottomEdge})
        connect(rb, &QRadioButton::clicked, this, [this] { TopBarPositionRule(true); });
    // Unlike clicked, currentIndexChanged also reports changes made by code, so UpdateEnabling
    // runs when a stored colour mode is selected too.
    connect(cbTopBarColor, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    connect(pnlColorBox1, &QPushButton::clicked, this, [this] { PickColor(1); });
    connect(pnlColorBox2, &QPushButton::clicked, this, [this] { PickColor(2); });
    connect(btnCustomize, &QPushButton::clicked, this, [] { CustomizeTopBarFromOptions(); });

    // Monitors: the main display first, then every screen (their texts by UpdateTexts).
    const int screens = static_cast<int>(QGuiApplication::screens().size());
    // The <= is deliberate: with two screens this adds three rows, row 0 for the main display and
    // rows 1 and 2 for the screens. Screen n of Qt's list, counted from 0, is thus row n + 1.
    for (int i = 0; i <= screens; ++i) cbBarMonitor->addItem(QString());
    cbBarMonitor->setCurrentIndex(0);
    // With a single screen the rows all mean the same display, so the box and its caption are
    // disabled.
    cbBarMonitor->setEnabled(screens > 1);
    lblBarMonitor->setEnabled(screens > 1);
}

void TfrmOptions::BuildPasswords()
{
    // The upper grid holds the options for entries; the group below it holds the rules for the
    // master password, in a grid of its own.
    QWidget* page = NewCard(4);
    auto* v = new QVBoxLayout(page);
    auto* top = new QGridLayout;
    chkCheckExpired = Make<QCheckBox>(page, "chkCheckExpired");
    seDaysToWarn = Number(page, "seDaysToWarn", 1, 30);
    lblExpiration = WrappingLabel(page, "lblExpiration");
    cbExpiration = Combo(page, "cbExpiration", 9);
    cbAutoComplete = Combo(page, "cbAutoComplete", 5);
    FitComboDropDownWidth(cbAutoComplete);
    cbDefaultSequence = Combo(page, "cbDefaultSequence");
    // A sequence of the user's own may be of any length: the box takes the room the card has
    // and its list opens wide enough for the longest sequence.
    cbDefaultSequence->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under the size policy set above, the width hint comes from this count of 16 characters and
    // not from the longest item. Without it, one long sequence would widen the whole card.
    cbDefaultSequence->setMinimumContentsLength(16);
    cbDefaultSequence->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnCompose = new QToolButton(page);
    btnCompose->setObjectName(QStringLiteral("btnCompose"));
    btnCompose->setText(QStringLiteral("..."));
    // The day count follows its caption on one row: the caption is the widest of the card's,
    // and as a column of its own it pushed the boxes beside it past the card's edge.
    auto* warn = new QHBoxLayout;
    warn->addWidget(chkCheckExpired);
    warn->addWidget(seDaysToWarn);
    warn->addStretch();
    top->addLayout(warn, 0, 0, 1, 2);
    top->addWidget(lblExpiration, 1, 0);
    top->addWidget(cbExpiration, 1, 1);
    top->addWidget(WrappingLabel(page, "lblAutoComplete"), 2, 0);
    top->addWidget(cbAutoComplete, 2, 1);
    top->addWidget(WrappingLabel(page, "lblDefaultSequence"), 3, 0);
    auto* seq = new QHBoxLayout;
    // The stretch of 1 lets the box grow while the compose button keeps its natural width.
    seq->addWidget(cbDefaultSequence, 1);
    seq->addWidget(btnCompose);
    top->addLayout(seq, 3, 1);
    top->setColumnStretch(1, 1);
    v->addLayout(top);

    grpMasterPassword = Make<QGroupBox>(page, "grpMasterPassword");
    auto* m = new QGridLayout(grpMasterPassword);
    nbPassMinLength = Number(grpMasterPassword, "nbPassMinLength", 1, 255);
    // The spelling of the object name has to stay as it is, since the box's text is looked up by
    // it. Correcting it here alone would leave the box without a caption.
    chkMasterPasswordMeetCompexity = Make<QCheckBox>(grpMasterPassword, "chkMasterPasswordMeetCompexity");
    rbAllSymbolGroups = new QRadioButton(grpMasterPassword);
    rbAllSymbolGroups->setObjectName(QStringLiteral("rbAllSymbolGroups"));
    rbAtLeastSymbols = new QRadioButton(grpMasterPassword);
    rbAtLeastSymbols->setObjectName(QStringLiteral("rbAtLeastSymbols"));
    // The upper limit of 4 equals the number of character type boxes made below; a fifth type
    // would need a higher limit as well.
    upMinNumberGroups = Number(grpMasterPassword, "upMinNumberGroups", 1, 4);
    lblMinNumberGroups = Make<QLabel>(grpMasterPassword, "lblMinNumberGroups");
    chkboxLowercase = Make<QCheckBox>(grpMasterPassword, "chkboxLowercase");
    ChkBoxUppercase = Make<QCheckBox>(grpMasterPassword, "ChkBoxUppercase");
    chkBoxNumbers = Make<QCheckBox>(grpMasterPassword, "chkBoxNumbers");
    chkBoxSpecialChr = Make<QCheckBox>(grpMasterPassword, "chkBoxSpecialChr");
    nbMaxAge = Number(grpMasterPassword, "nbMaxAge", 0, 730);
    nbMinAge = Number(grpMasterPassword, "nbMinAge", 0, 365);
    nbHistory = Number(grpMasterPassword, "nbHistory", 0, 24);
    int r = 0;
    m->addWidget(Make<QLabel>(grpMasterPassword, "lblPassMinLength"), r, 0);
    m->addWidget(nbPassMinLength, r++, 1);
    m->addWidget(chkMasterPasswordMeetCompexity, r++, 0, 1, 3);
    m->addWidget(rbAllSymbolGroups, r++, 0, 1, 3);
    // Three widgets share this row, so r is raised only with the last of them. An r++ moved to an
    // earlier line would push the rest down a row.
    m->addWidget(rbAtLeastSymbols, r, 0);
    m->addWidget(upMinNumberGroups, r, 1);
    m->addWidget(lblMinNumberGroups, r++, 2);
    m->addWidget(chkboxLowercase, r, 0);
    m->addWidget(ChkBoxUppercase, r++, 1, 1, 2);
    m->addWidget(chkBoxNumbers, r, 0);
    m->addWidget(chkBoxSpecialChr, r++, 1, 1, 2);
    m->addWidget(Make<QLabel>(grpMasterPassword, "lblMaxAge"), r, 0);
    m->addWidget(nbMaxAge, r++, 1);
    m->addWidget(Make<QLabel>(grpMasterPassword, "lblMinAge"), r, 0);
    m->addWidget(nbMinAge, r++, 1);
    m->addWidget(Make<QLabel>(grpMasterPassword, "lblHistory"), r, 0);
    m->addWidget(nbHistory, r++, 1);
    v->addWidget(grpMasterPassword);
    v->addStretch();

    connect(chkCheckExpired, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkMasterPasswordMeetCompexity, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // The box is captured by value because the loop variable is gone by the time a click arrives.
    // With clicked, TypeBoxClick may check or uncheck a box by setChecked without being called
    // again for it.
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        connect(box, &QCheckBox::clicked, this, [this, box] { TypeBoxClick(box); });
    // The valueChanged signal also follows a setValue in code, so MinGroupsChange runs when a
    // stored number differs from the one shown, not just when the user edits it.
    connect(upMinNumberGroups, &QSpinBox::valueChanged, this, [this] { MinGroupsChange(); });
    connect(btnCompose, &QToolButton::clicked, this, [this] { ComposeClick(); });
}

void TfrmOptions::BuildSave()
{
    // Folder fields come first, each with its caption on a row above it, then the check boxes,
    // then the number of backups.
    QWidget* page = NewCard(5);
    auto* g = new QGridLayout(page);
    PasswordsDirEdit = new QLineEdit(page);
    PasswordsDirEdit->setObjectName(QStringLiteral("PasswordsDirEdit"));
    btnPasswordsDir = new QToolButton(page);
    btnPasswordsDir->setObjectName(QStringLiteral("btnPasswordsDir"));
    btnPasswordsDir->setText(QStringLiteral("..."));
    BackupDirEdit = new QLineEdit(page);
    BackupDirEdit->setObjectName(QStringLiteral("BackupDirEdit"));
    btnBackupDir = new QToolButton(page);
    btnBackupDir->setObjectName(QStringLiteral("btnBackupDir"));
    btnBackupDir->setText(QStringLiteral("..."));
    chkAutoDeleteISFile = Make<QCheckBox>(page, "chkAutoDeleteISFile");
    chkStoreServerFile = Make<QCheckBox>(page, "chkStoreServerFile");
    chkAutoSave = Make<QCheckBox>(page, "chkAutoSave");
    chkBackupOpen = Make<QCheckBox>(page, "chkBackupOpen");
    chkBackupOnSave = Make<QCheckBox>(page, "chkBackupOnSave");
    lblNumberOfBackups = Make<QLabel>(page, "lblNumberOfBackups");
    seNumberOfBackups = Number(page, "seNumberOfBackups", 2, 32);
    int r = 0;
    g->addWidget(Make<QLabel>(page, "lblPasswordsDir"), r++, 0, 1, 2);
    g->addWidget(PasswordsDirEdit, r, 0);
    g->addWidget(btnPasswordsDir, r++, 1);
    g->addWidget(Make<QLabel>(page, "lblBackupDir"), r++, 0, 1, 2);
    g->addWidget(BackupDirEdit, r, 0);
    g->addWidget(btnBackupDir, r++, 1);
    // The list order is the order on the card: the folder fields use rows 0 to 3, and these five
    // boxes take rows 4 to 8.
    for (QCheckBox* c : {chkAutoDeleteISFile, chkStoreServerFile, chkAutoSave, chkBackupOpen, chkBackupOnSave})
        g->addWidget(c, r++, 0, 1, 2);
    auto* n = new QHBoxLayout;
    n->addWidget(lblNumberOfBackups);
    n->addWidget(seNumberOfBackups);
    n->addStretch();
    g->addLayout(n, r++, 0, 1, 2);
    // After the last r++ the counter is 10, the first unused row, which takes up the spare height.
    g->setRowStretch(r, 1);
    // Both folder buttons share PickFolder; the edit passed to it tells which path is meant.
    connect(btnPasswordsDir, &QToolButton::clicked, this, [this] { PickFolder(PasswordsDirEdit); });
    connect(btnBackupDir, &QToolButton::clicked, this, [this] { PickFolder(BackupDirEdit); });
}

void TfrmOptions::BuildClipboard()
{
    QWidget* page = NewCard(6);
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    chkDelFromClip = Make<QCheckBox>(page, "chkDelFromClip");
    dtDeleteClipbroad = new QTimeEdit(page);
    dtDeleteClipbroad->setObjectName(QStringLiteral("dtDeleteClipbroad"));
    // The time of day serves as a duration in minutes and seconds. The hour stays 0, so the
    // longest delay is 59:59.
    dtDeleteClipbroad->setTimeRange(QTime(0, 0, 0), QTime(0, 59, 59));
    row->addWidget(chkDelFromClip);
    row->addWidget(dtDeleteClipbroad);
    row->addStretch();
    v->addLayout(row);
    chkActivateCMA = Make<QCheckBox>(page, "chkActivateCMA");
    v->addWidget(chkActivateCMA);
    v->addStretch();
    connect(chkDelFromClip, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // A picked time below 10 seconds is raised to 10 seconds.
    connect(dtDeleteClipbroad, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // A pick of 0:00:07 is 7 seconds after midnight and becomes 0:00:10. The setTime call
        // sends timeChanged again, but 10 is no longer below 10, so the handler stops there. While
        // FLoading is set, a stored shorter time is shown unchanged.
        if (!FLoading && QTime(0, 0).secsTo(t) < 10) dtDeleteClipbroad->setTime(QTime(0, 0, 10));
    });
}

void TfrmOptions::BuildLayout()
{
    QWidget* page = NewCard(7);
    auto* v = new QVBoxLayout(page);
    chkHideExpiredList = Make<QCheckBox>(page, "chkHideExpiredList");
    chkHideExpiredSearch = Make<QCheckBox>(page, "chkHideExpiredSearch");
    // The box is created empty; FillFonts adds the font families to it.
    cbGlobalFontName = Combo(page, "cbGlobalFontName");
    v->addWidget(chkHideExpiredList);
    v->addWidget(chkHideExpiredSearch);
    v->addWidget(Make<QLabel>(page, "lblGlobalFontName"));
    v->addWidget(cbGlobalFontName);
    v->addStretch();
}

void TfrmOptions::BuildNetwork()
{
    QWidget* page = NewCard(8);
    auto* g = new QGridLayout(page);
    chkReconnectAuto = Make<QCheckBox>(page, "chkReconnectAuto");
    lblReconnectAttempts = Make<QLabel>(page, "lblReconnectAttempts");
    seReconnectAttempts = Number(page, "seReconnectAttempts", 1, 10);
    lblReconnectIntreval = Make<QLabel>(page, "lblReconnectIntreval");
    seReconnectIntreval = Number(page, "seReconnectIntreval", 5, 300);
    lblSignInMode = Make<QLabel>(page, "lblSignInMode");
    cbSignInMode = Combo(page, "cbSignInMode", 6);
    lblServerIPV = Make<QLabel>(page, "lblServerIPV");
    cbServerIPV = Combo(page, "cbServerIPV", 3);
    lblLogonFormat = Make<QLabel>(page, "lblLogonFormat");
    cbLogonFormat = Combo(page, "cbLogonFormat", 3);
    lblDefDomain = Make<QLabel>(page, "lblDefDomain");
    cbDefDomain = Combo(page, "cbDefDomain");
    // Being editable, this box and the suffix box accept any text, and their list entries are only
    // suggestions.
    cbDefDomain->setEditable(true);
    lblDefUpnSuffix = Make<QLabel>(page, "lblDefUpnSuffix");
    cbDefUpnSuffix = Combo(page, "cbDefUpnSuffix");
    cbDefUpnSuffix->setEditable(true);
    chkAutoOffline = Make<QCheckBox>(page, "chkAutoOffline");
    int r = 0;
    g->addWidget(chkReconnectAuto, r++, 0, 1, 2);
    // The pair type is written out because the boxes are a mix of QSpinBox and QComboBox; QWidget*
    // is the common base the layout needs. The pairs fill rows 1 to 7, under the check box in row
    // 0.
    for (auto [label, box] : std::initializer_list<std::pair<QLabel*, QWidget*>>{
             {lblReconnectAttempts, seReconnectAttempts}, {lblReconnectIntreval, seReconnectIntreval},
             {lblSignInMode, cbSignInMode}, {lblServerIPV, cbServerIPV}, {lblLogonFormat, cbLogonFormat},
             {lblDefDomain, cbDefDomain}, {lblDefUpnSuffix, cbDefUpnSuffix}}) {
        g->addWidget(label, r, 0);
        g->addWidget(box, r++, 1);
    }
    g->addWidget(chkAutoOffline, r++, 0, 1, 2);
    g->setRowStretch(r, 1);
    connect(chkReconnectAuto, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    const QString domain = GetUserDomainName();
    // The first item added to an empty box becomes current, so the computer's domain shows as the
    // initial text of the field. The check keeps a blank row out of the list when no domain is
    // found; the suffix below is treated the same way.
    if (!domain.isEmpty()) cbDefDomain->addItem(domain);
    const QString suffix = GetComputerDnsDomain();
    if (!suffix.isEmpty()) cbDefUpnSuffix->addItem(suffix);
}

void TfrmOptions::BuildBrowsers()
{
    QWidget* page = NewCard(9);
    auto* v = new QVBoxLayout(page);
    grpBrowser = Make<QGroupBox>(page, "grpBrowser");
    auto* b = new QHBoxLayout(grpBrowser);
    // Made without rows: FillBrowsers supplies them, with the settings' name as item data.
    cbBrowser1 = Combo(grpBrowser, "cbBrowser1");
    btnSelectPrimaryBrowser = new QPushButton(grpBrowser);
    btnSelectPrimaryBrowser->setObjectName(QStringLiteral("btnSelectPrimaryBrowser"));
    b->addWidget(cbBrowser1, 1);
    b->addWidget(btnSelectPrimaryBrowser);
    v->addWidget(grpBrowser);
    grpAddons = Make<QGroupBox>(page, "grpAddons");
    auto* a = new QVBoxLayout(grpAddons);
    chkAddonFill = Make<QCheckBox>(grpAddons, "chkAddonFill");
    chkAddonSuggest = Make<QCheckBox>(grpAddons, "chkAddonSuggest");
    a->addWidget(chkAddonFill);
    a->addWidget(chkAddonSuggest);
    // The order must match the values of TAddonStore, because the index is cast to that type below
    // and is also handed to AddonLinkClick.
    const char* const links[3] = {"lblFirefoxAddon", "lblChromeAddon", "lblEdgeAddon"};
    // Without dmStorage the pointer is null, and it goes to AddonStorePage in that state.
    const TFLIniFile* ini = dmStorage ? dmStorage->IniFileObject() : nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* l = Make<QLabel>(grpAddons, links[i]);
        l->setTextFormat(Qt::RichText);
        l->setToolTip(AddonStorePage(static_cast<TAddonStore>(i), ini));
        // A QLabel does not open links by itself unless told to, so it sends linkActivated and
        // AddonLinkClick decides what happens. The index is captured by value, as each label needs
        // its own.
        connect(l, &QLabel::linkActivated, this, [this, i] { AddonLinkClick(i); });
        AddonLinks[i] = l;
        a->addWidget(l);
    }
    v->addWidget(grpAddons);
    v->addStretch();
    connect(btnSelectPrimaryBrowser, &QPushButton::clicked, this, [this] { SelectPrimaryBrowserClick(); });
}

void TfrmOptions::BuildWarnings()
{
    QWidget* page = NewCard(10);
    auto* v = new QVBoxLayout(page);
    for (int i = 0; i < 12; ++i) {
        chkWarning[i] = Make<QCheckBox>(page, "");
        // The names run from chkWarning1 to chkWarning12, one above the array index.
        chkWarning[i]->setObjectName(QStringLiteral("chkWarning%1").arg(i + 1));
        v->addWidget(chkWarning[i]);
    }
    // This is the box named chkWarning4. It is hidden but still created, so the other indexes and
    // names do not shift, and the loops below meet no null pointer. A hidden widget takes no room
    // in the layout.
    chkWarning[3]->hide();
    auto* row = new QHBoxLayout;
    btnCheckAll = new QPushButton(page);
    btnCheckAll->setObjectName(QStringLiteral("btnCheckAll"));
    btnUncheckAll = new QPushButton(page);
    btnUncheckAll->setObjectName(QStringLiteral("btnUncheckAll"));
    row->addWidget(btnCheckAll);
    row->addWidget(btnUncheckAll);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    connect(btnCheckAll, &QPushButton::clicked, this, [this] {
        // Goes over the whole array, so the hidden box changes along with the visible ones; the
        // same holds for unchecking.
        for (QCheckBox* c : chkWarning) c->setChecked(true);
    });
    connect(btnUncheckAll, &QPushButton::clicked, this, [this] {
        for (QCheckBox* c : chkWarning) c->setChecked(false);
    });
}

void TfrmOptions::BuildSearch()
{
    QWidget* page = NewCard(11);
    auto* g = new QGridLayout(page);
    chkSearchDelay = Make<QCheckBox>(page, "chkSearchDelay");
    seSearchDelay = Number(page, "seSearchDelay", 100, 2000);
    chkDepthLimitedSearch = Make<QCheckBox>(page, "chkDepthLimitedSearch");
    seDepthLimitedSearch = Number(page, "seDepthLimitedSearch", 1, 255);
    // Each option has its check box in column 0 and its number in column 1. The empty row 2 and
    // column 2 get the stretch, which keeps the four controls in the upper left corner.
    g->addWidget(chkSearchDelay, 0, 0);
    g->addWidget(seSearchDelay, 0, 1);
    g->addWidget(chkDepthLimitedSearch, 1, 0);
    g->addWidget(seDepthLimitedSearch, 1, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(2, 1);
    connect(chkSearchDelay, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkDepthLimitedSearch, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void TfrmOptions::FillBrowsers()
{
    // The item data is the name the settings keep; the text is that name as the user reads it.
    const QString current = cbBrowser1->currentData().toString();
    cbBrowser1->clear();
    auto add = [this](const QIcon& icon, const QString& name) { cbBrowser1->addItem(icon, BrowserDisplayName(name), name); };
    if (TfrmMain* main = MainWindow()) {
        // With a main window, its browser actions supply the list. The settings' name is taken
        // from the action's status tip, not from its text.
        for (const QAction* a : main->BrowserActions()) add(a->icon(), a->statusTip());
    } else if (InstalledBrowsers) {
        // Without a main window the names come from the InstalledBrowsers lines: the part before
        // the first equals sign is used, so "Name=path" gives "Name", and a line without one is
        // taken whole. These rows have no icon. If InstalledBrowsers is null too, the list stays
        // empty.
        for (const QString& line : std::as_const(*InstalledBrowsers)) add(QIcon(), line.section(QLatin1Char('='), 0, 0));
    }
    // Adding to an empty box selects row 0, so the earlier choice has to be set again at the end.
    // If that browser is no longer listed, findData returns -1 and nothing is selected.
    cbBrowser1->setCurrentIndex(cbBrowser1->findData(current));
}

void TfrmOptions::FillFonts()
{
    // Unlike FillBrowsers, this does not restore the earlier choice: after the refill the first
    // family is current, so the caller has to select the wanted font afterwards.
    cbGlobalFontName->clear();
    for (const QString& family : QFontDatabase::families()) {
        cbGlobalFontName->addItem(family);
        // Each family is drawn in its own font.
        cbGlobalFontName->setItemData(cbGlobalFontName->count() - 1, QFont(family), Qt::FontRole);
    }
}
