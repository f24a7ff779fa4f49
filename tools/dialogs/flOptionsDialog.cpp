/*
 * Builds, loads and saves the modal options dialog, a navigation tree beside a stack of cards.
 * ExecuteOptions drives one pass: it constructs the form, selects a card, copies the stored values
 * into the controls, runs the dialog and copies them back only after OK. The values live in
 * Options(), in the master password part of LocalPolicy(), in the stored warnings and in the run
 * key for automatic start. Enabling rules go through Enable, which refuses controls that Lock has
 * recorded, so a policy wins over the rules. The card table, the builders and the hot-key tables
 * are tied together by index, so their orders must agree.
 */
#include "tools/dialogs/flOptionsDialog.h"

#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/autotype/flEditAutoTemplate.h"
#include "shell/flAddonStores.h"
#include "shell/flMainFrame.h"
#include "shell/keyboard/VirtualKbd.h"
#include "tools/dialogs/flAutostart.h"
#include "tools/dialogs/flCustomBrowsers.h"
#include "tools/dialogs/flHotKeyEdit.h"
#include "tools/flDefaultSettings.h"
#include "tools/flOptionsFile.h"
#include "views/topbar/flCustomizeToolbar.h"
#include "views/topbar/flTopBar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Points at the form that ExecuteOptions holds on its stack, and is null while no dialog runs. The
// form's destructor clears it, so the pointer does not outlive the object.
TfrmOptions* GOptionsForm = nullptr;

// The first item of the sequence box after each load. LoadFromSettings compares the stored
// sequence with it so that the same text is not listed twice.
const QString kDefaultSequence = QStringLiteral("<USER><TAB><PASS><ENTER>");

// The number box takes the stored value even when it lies outside the box's usual range, so
// that OK never changes a value nobody touched.
void SetNumber(QSpinBox* box, int value)
{
    // QSpinBox clamps a value to its range, so the range has to grow before setValue. With a box
    // of 1 to 600 and a stored 900, the maximum becomes 900 first; otherwise the box would show
    // 600 and SaveToSettings would write that back. The wider limit then stays for the life of the
    // dialog.
    if (value < box->minimum()) box->setMinimum(value);
    if (value > box->maximum()) box->setMaximum(value);
    box->setValue(value);
}

// The controls get their texts from the form's section by their object names.
QSpinBox* Number(QWidget* parent, const char* name, int lo, int hi)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // These are only the usual limits for typing; SetNumber moves them when a stored value lies
    // beyond them.
    box->setRange(lo, hi);
    return box;
}

// The parent owns the new control, here and in the helpers below, so a caller may drop the pointer
// when no other method needs it.
QCheckBox* Check(QWidget* parent, const char* name)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A box of fixed items: their texts come with the form's texts, their order is the option's value.
QComboBox* Combo(QWidget* parent, const char* name, int items = 0)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The blank items give the box its indexes before any text arrives, so a value can be selected
    // by number in every language. With the default count of 0 the caller fills the box itself.
    for (int i = 0; i < items; ++i) box->addItem(QString());
    return box;
}

// Several captions are created straight inside an addWidget call and kept in no field, because
// nothing but their text ever changes.
QLabel* Label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A caption that wraps where another language's text is longer than the room beside its field.
QLabel* WrappingLabel(QWidget* parent, const char* name)
{
    QLabel* l = Label(parent, name);
    l->setWordWrap(true);
    return l;
}

// The group is also the parent of the controls inside it, which lets ApplyBeginnerMode move a
// whole group and ApplyPolicyLocks find its children.
QGroupBox* Group(QWidget* parent, const char* name)
{
    auto* g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

// Indexes 0 to 7. LoadFromSettings turns a stored action above 7 into 0, and the clash rules in
// DblClickItemGrey speak of the same indexes.
constexpr int kDblClickItemCount = 8;

// Pointers to the option fields, so that loading and saving can walk the hot keys in one loop.
// Entry i here, in DefaultHotKeys, in HotKeyNames and in the HotKeys controls means the same key;
// a new entry has to go to the same place in each table.
uint16_t TOptionValues::*const HotKeyOptions[kHotKeyCount] = {
    &TOptionValues::GlobalHotkey,       &TOptionValues::GlobalTopbar,       &TOptionValues::GlobalUser,
    &TOptionValues::GlobalPass,         &TOptionValues::GlobalTOTP,         &TOptionValues::GlobalAuto,
    &TOptionValues::GlobalUserSelected, &TOptionValues::GlobalPassSelected, &TOptionValues::GlobalTOTPSelected,
    &TOptionValues::GlobalAutoSelected};

// A key code combined with its modifier bits in one 16-bit value, the form that THotKey and the
// options both use. Entries 6 to 9 repeat the letters of entries 2 to 5 with Shift added, so index
// 2 is Ctrl+Alt+U and index 6 is Shift+Ctrl+Alt+U. Only RestoreDefaultClick reads this table.
const uint16_t DefaultHotKeys[kHotKeyCount] = {
    scCtrl | scAlt | 'R', scCtrl | scAlt | 'T', scCtrl | scAlt | 'U', scCtrl | scAlt | 'P',
    scCtrl | scAlt | 'O', scCtrl | scAlt | 'A', scShift | scCtrl | scAlt | 'U', scShift | scCtrl | scAlt | 'P',
    scShift | scCtrl | scAlt | 'O', scShift | scCtrl | scAlt | 'A'};

// Object names of the hot-key controls, in the order of HotKeyOptions.
const char* const HotKeyNames[kHotKeyCount] = {
    "hkGlobalHotKey",       "hkGlobalTopbar",       "hkGlobalUser",        "hkGlobalPass",
    "hkGlobalTOTP",         "hkGlobalAuto",         "hkGlobalUserSelected", "hkGlobalPassSelected",
    "hkGlobalTOTPSelected", "hkGlobalAutoSelected"};


// Sizes in this code are written for 96 dots per inch and scaled to the widget's screen: 170 stays
// 170 at 96 dpi and becomes 255 at 144 dpi.
int ScaledPixels(const QWidget* w, int pixels96) { return qRound(pixels96 * w->logicalDpiX() / 96.0); }

// Turns a stored colour into one that can be painted, using the widget's palette. The result is
// for display and as the picker's starting colour; the stored number itself stays in FColor1 and
// FColor2.
QColor ResolvedColor(int value, const QWidget* w) { return OptionColor(value, w->palette()); }

// Packs red into the lowest byte, then green, then blue, the reverse of the usual RRGGBB notation.
// Red 0x12, green 0x34 and blue 0x56 give 0x563412. Alpha is dropped.
int ColorToOption(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// QColor::name() yields the #rrggbb form that a style sheet understands.
void PaintColorBox(QPushButton* box, const QColor& c)
{
    box->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid palette(mid);").arg(c.name()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The card table

const std::array<TfrmOptions::TCard, kOptionCardCount>& TfrmOptions::Cards()
{
    // The fields are the page's object name, the key of its caption, the icon number and the help
    // keyword. A row's position is the card index that the builders pass to NewCard, that the tree
    // items carry and that ExecuteOptions receives, so moving a row means renumbering its builder
    // and moving its call in FormCreate.
    static const std::array<TCard, kOptionCardCount> cards = {{
        {"tsGeneral", "IDS_293", 7, "options-general"},
        {"tsActions", "IDS_1316", 48, "options-actions"},
        {"tsHotkeys", "IDS_1317", 120, "options-hotkeys"},
        {"tsTopBar", "IDS_1318", 78, "options-topbar"},
        {"tsPasswords", "IDS_3", 60, "options-passwords"},
        {"tsSave", "IDS_1320", 47, "options-save"},
        {"tsClipboard", "IDS_1321", 118, "options-clipboard"},
        {"tsLayout", "IDS_1322", 95, "options-layout"},
        {"tsNetwork", "IDS_1323", 111, "options-network"},
        {"tsBrowsers", "IDS_1324", 32, "options-browsers"},
        {"tsWarnings", "IDS_317", 26, "options-warnings"},
        {"tsSearch", "top0", 63, "options-search"},
    }};
    return cards;
}

// Returns a reference to a stored function, so the folder picker can be replaced by assignment.
// The default one returns an empty string when the user cancels, which PickFolder takes as no
// change.
std::function<QString(QWidget*, const QString&)>& TfrmOptions::FolderPickerProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    };
    return probe;
}

// Replaceable in the same way as the folder picker. A cancelled dialog yields an invalid colour,
// which PickColor checks for.
std::function<QColor(QWidget*, const QColor&)>& TfrmOptions::ColorPickerProbe()
{
    static std::function<QColor(QWidget*, const QColor&)> probe = [](QWidget* parent, const QColor& initial) {
        return QColorDialog::getColor(initial, parent);
    };
    return probe;
}

// Opens an address with the desktop's browser. On failure it returns false and fills errorText,
// with the address put in place of %s; AddonLinkClick shows that text.
std::function<bool(const QString&, QString&)>& TfrmOptions::OpenPageProbe()
{
    static std::function<bool(const QString&, QString&)> probe = [](const QString& url, QString& errorText) {
        if (QDesktopServices::openUrl(QUrl(url))) return true;
        errorText = LangText("TfrmOptions", "txtNoWebBrowser").replace(QStringLiteral("%s"), url);
        return false;
    };
    return probe;
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    // The controls have to exist before UpdateTexts runs, because it reads labels, sliders,
    // hot-key boxes and the monitor list without testing them for null.
    FormCreate();
    // Texts that are put together in code, such as those with a number in them, are not covered by
    // object names, so they are rebuilt here after each language change.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

// Runs after OK and Cancel alike, since the form is a local variable of ExecuteOptions.
TfrmOptions::~TfrmOptions()
{
    // The keyboard gets its press effect back.
    DisablePressEffect = FDisablePressEffect;
    // Clears the global only if it points at this form, so destroying another instance leaves it
    // alone.
    if (GOptionsForm == this) GOptionsForm = nullptr;
}

// Puts an empty page inside a frameless scroll area, adds that to the stack and returns the page
// for the builder to fill. The stack numbers its widgets in the order they are added, so the
// builders must run in card order; otherwise setCurrentIndex(index) would show a different card
// than Card[index].
QWidget* TfrmOptions::NewCard(int index)
{
    auto* scroll = new QScrollArea(CardPanel);
    scroll->setObjectName(QString::fromLatin1(Cards()[index].Name));
    // Lets the page stretch to the scroll area's width; without it the page would keep its own
    // size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    CardPanel->addWidget(scroll);
    Card[index] = scroll;
    return page;
}

// Creates every control and connection, without loading option values into them; LoadFromSettings
// does that later. Builders come first, then the bottom buttons, then the navigation, which needs
// the cards to be in the stack.
void TfrmOptions::FormCreate()
{
    // The global flag is saved and switched off for as long as the dialog lives, and the
    // destructor puts the saved value back.
    FDisablePressEffect = DisablePressEffect;
    DisablePressEffect = false;

    vtLocations = new QTreeWidget(this);
    vtLocations->setObjectName(QStringLiteral("vtLocations"));
    vtLocations->setHeaderHidden(true);
    vtLocations->setRootIsDecorated(false);
    vtLocations->setFixedWidth(ScaledPixels(this, 170));
    CardPanel = new QStackedWidget(this);
    CardPanel->setObjectName(QStringLiteral("CardPanel"));
    // An empty panel that stays hidden unless ApplyBeginnerMode moves three groups into it. Its
    // vertical layout is created here because that method casts layout() to QVBoxLayout.
    pnlBeginner = new QWidget(this);
    pnlBeginner->setObjectName(QStringLiteral("pnlBeginner"));
    pnlBeginner->setLayout(new QVBoxLayout);
    pnlBeginner->hide();

    // These calls must stay in the order of the card table, because each NewCard call takes the
    // next place in the stack.
    BuildGeneral();
    BuildActions();
    BuildHotkeys();
    BuildTopBar();
    BuildPasswords();
    BuildSave();
    BuildClipboard();
    BuildLayout();
    BuildNetwork();
    BuildBrowsers();
    BuildWarnings();
    BuildSearch();

    btnRestoreDefault = new QPushButton(this);
    btnRestoreDefault->setObjectName(QStringLiteral("btnRestoreDefault"));
    OkBitBtn = new QPushButton(this);
    OkBitBtn->setObjectName(QStringLiteral("OkBitBtn"));
    // The Enter key presses the default button, so it acts as OK.
    OkBitBtn->setDefault(true);
    CancelBitBtn = new QPushButton(this);
    CancelBitBtn->setObjectName(QStringLiteral("CancelBitBtn"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnRestoreDefault);
    bottom->addStretch();
    bottom->addWidget(OkBitBtn);
    bottom->addWidget(CancelBitBtn);
    auto* middle = new QHBoxLayout;
    middle->addWidget(vtLocations);
    middle->addWidget(CardPanel, 1);
    // The beginner panel shares the row with the tree and the cards. A hidden widget takes no room
    // in a layout, so whichever side is shown gets the space.
    middle->addWidget(pnlBeginner, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(middle, 1);
    all->addLayout(bottom);
    // A starting size only; FitToTexts enlarges the window when the texts need more room.
    resize(ScaledPixels(this, 760), ScaledPixels(this, 560));

    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Restoring works on the open dialog and does not close it.
    connect(btnRestoreDefault, &QPushButton::clicked, this, [this] { RestoreDefaultClick(); });

    BuildNavigation();
    // Moves the bold font from the old entry to the new one and shows the card whose index the
    // entry carries. Either pointer can be null: there is no old entry on the first selection and
    // no new one when the tree is cleared.
    connect(vtLocations, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem* old) {
        if (old) {
            QFont f = old->font(0);
            f.setBold(false);
            old->setFont(0, f);
        }
        if (!item) return;
        QFont f = item->font(0);
        f.setBold(true);
        item->setFont(0, f);
        const int index = item->data(0, Qt::UserRole).toInt();
        CardPanel->setCurrentIndex(index);
        // The help keyword is kept as a dynamic property of the dialog and follows the visible
        // card.
        setProperty("HelpKeyword", QString::fromLatin1(Cards()[index].HelpKeyword));
    });
    // Comes after the connection above, so the first entry gets its bold font through the same
    // handler as a user's choice.
    ShowCard(0);
    // The browser and font lists are filled once their boxes exist and before LoadFromSettings,
    // which looks up the stored names in them.
    FillBrowsers();
    FillFonts();
}

// Makes one top-level entry per card, in table order, so a position in the tree equals the card
// index. UpdateTexts and ShowCard rely on that.
void TfrmOptions::BuildNavigation()
{
    vtLocations->clear();
    for (int i = 0; i < kOptionCardCount; ++i) {
        auto* node = new QTreeWidgetItem(vtLocations);
        node->setText(0, siLang.Tx(QString::fromLatin1(Cards()[i].Text)));
        // UserRole holds the card index, UserRole + 1 the icon number and UserRole + 2 the key of
        // the caption.
        node->setData(0, Qt::UserRole + 2, QString::fromLatin1(Cards()[i].Text));
        node->setData(0, Qt::UserRole, i);
        node->setData(0, Qt::UserRole + 1, Cards()[i].Image);
        // Without dmStorage the entries simply have no icon.
        if (dmStorage) node->setIcon(0, dmStorage->svgSmall.Icon(Cards()[i].Image));
    }
}

// Accepts an index from outside, since ExecuteOptions hands its argument straight on; anything
// beyond the table, for example 12 or -1, shows the first card.
void TfrmOptions::ShowCard(int index)
{
    if (index < 0 || index >= kOptionCardCount) index = 0;
    vtLocations->setCurrentItem(vtLocations->topLevelItem(index));
    // Selecting an entry that is already current sends no signal, so the card and the help keyword
    // are set here as well and do not depend on the handler.
    CardPanel->setCurrentIndex(index);
    setProperty("HelpKeyword", QString::fromLatin1(Cards()[index].HelpKeyword));
}

int TfrmOptions::ActiveCard() const { return CardPanel->currentIndex(); }

void TfrmOptions::BuildGeneral()
{
    QWidget* page = NewCard(0);
    auto* v = new QVBoxLayout(page);
    auto* start = Group(page, "grpStart");
    auto* f = new QFormLayout(start);
    // Items 0 to 3 are the values of StartState. LoadFromSettings selects nothing for a larger
    // stored value, and saving then keeps that value.
    cbStartState = Combo(start, "cbStartState", 4);
    f->addRow(QString(), cbStartState);
    ckbStartLocked = Check(start, "ckbStartLocked");
    chkUseLastFileAtStart = Check(start, "chkUseLastFileAtStart");
    chkStoreMRU = Check(start, "chkStoreMRU");
    chkStoreSession = Check(start, "chkStoreSession");
    ckbLaunchStartup = Check(start, "ckbLaunchStartup");
    chkStartDelay = Check(start, "chkStartDelay");
    trStartDelay = new QSlider(Qt::Horizontal, start);
    trStartDelay->setObjectName(QStringLiteral("trStartDelay"));
    // Matches the clamp in LoadFromSettings, which limits the delay found in the run key to 0 to
    // 300. The starting position of 30 stays when the run key holds no delay.
    trStartDelay->setRange(0, 300);
    trStartDelay->setValue(30);
    lblStartDelay = Label(start, "lblStartDelay");
    // The casts give the list one element type; pointers to different widget classes would not
    // deduce to one.
    for (QWidget* w : {static_cast<QWidget*>(ckbStartLocked), static_cast<QWidget*>(chkUseLastFileAtStart),
                       static_cast<QWidget*>(chkStoreMRU), static_cast<QWidget*>(chkStoreSession),
                       static_cast<QWidget*>(ckbLaunchStartup)})
        f->addRow(w);
    auto* delay = new QHBoxLayout;
    delay->addWidget(chkStartDelay);
    delay->addWidget(trStartDelay, 1);
    delay->addWidget(lblStartDelay);
    f->addRow(delay);
    v->addWidget(start);

    grpUserInterface = Group(page, "grpUserInterface");
    auto* ui = new QFormLayout(grpUserInterface);
    // The built-in languages (their names in the active language come with the form's texts),
    // then those the language file adds, by the names it gives; the item data is the number.
    cbLanguage = Combo(grpUserInterface, "cbLanguage");
    // QMap iterates in ascending key order, so the list is sorted by language number. Numbers need
    // not match positions, which is why loading uses findData and saving uses currentData instead
    // of the index.
    const QMap<int, QString> languages = LangDispatcher().Languages();
    for (auto it = languages.cbegin(); it != languages.cend(); ++it) cbLanguage->addItem(it.value(), it.key());
    cbTheme = Combo(grpUserInterface, "cbTheme", 3);
    ui->addRow(QString(), cbLanguage);
    ui->addRow(QString(), cbTheme);
    v->addWidget(grpUserInterface);

    auto* updates = Group(page, "grpUpdates");
    auto* u = new QFormLayout(updates);
    // Items 0 to 2 are the update modes. UpdateEnabling makes the interval available for 0 and 1
    // only.
    cbUpdateMode = Combo(updates, "cbUpdateMode", 3);
    lblUpdateMode = Label(updates, "lblUpdateMode");
    seUpdateInterval = Number(updates, "seUpdateInterval", 1, 365);
    lblUpdateInterval = Label(updates, "lblUpdateInterval");
    u->addRow(lblUpdateMode, cbUpdateMode);
    u->addRow(lblUpdateInterval, seUpdateInterval);
    v->addWidget(updates);
    v->addStretch();

    // toggled is also sent when code changes the box, so the dependent controls follow while
    // LoadFromSettings runs, not just on a click.
    connect(ckbLaunchStartup, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkStartDelay, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(trStartDelay, &QSlider::valueChanged, this, [this] { SetStartDelayLabel(); });
    connect(cbUpdateMode, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    // activated is sent only for a choice by the user, so selecting the stored language during
    // loading does not switch anything.
    connect(cbLanguage, &QComboBox::activated, this, [this](int index) { LanguageActivated(index); });
    SetStartDelayLabel();
}

// Switches the language as soon as it is picked and stores it in Options() without waiting for OK.
// A number below langEnglish or a failed switch leaves the stored language as it is.
void TfrmOptions::LanguageActivated(int index)
{
    const int language = cbLanguage->itemData(index).toInt();
    if (language < langEnglish || !LangDispatcher().SetActiveLanguage(language)) return;
    Options().Language = language;
}

// Widens the navigation and enlarges the window to what the current texts need. It runs after each
// change of texts and again when the dialog is shown; it never makes the window smaller.
void TfrmOptions::FitToTexts()
{
    // The navigation is as wide as its widest card name (bold while chosen).
    QFont bold = vtLocations->font();
    // The selected entry is drawn bold, so the bold width is the one that must fit.
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < vtLocations->topLevelItemCount(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(vtLocations->topLevelItem(i)->text(0)));
    // The extra 40 scaled pixels come on top of text and icon, and 170 remains the lower limit, so
    // short names do not shrink the column.
    vtLocations->setFixedWidth(
        std::max(ScaledPixels(this, 170), widest + vtLocations->iconSize().width() + ScaledPixels(this, 40)));
    // Longer texts of other languages widen the dialog, so that no card needs to scroll sideways.
    int cardWidth = 0, cardHeight = 0;
    // Goes through all cards, not just the visible one, so switching cards later needs no new
    // size.
    for (QWidget* card : Card) {
        auto* scroll = qobject_cast<QScrollArea*>(card);
        if (!scroll || !scroll->widget()) continue;
        // Asks the page inside, because a scroll area's own minimum is small and says nothing
        // about its content.
        const QSize hint = scroll->widget()->minimumSizeHint();
        cardWidth = std::max(cardWidth, hint.width());
        cardHeight = std::max(cardHeight, hint.height());
    }
    // Falls back to no margins and no spacing if the dialog has no layout; a negative spacing is
    // treated as 0.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int spacing = layout() ? std::max(0, layout()->spacing()) : 0;
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Adds up margins, tree, two gaps, widest card and 8 spare pixels, and stops at the screen's
    // usable width. With margins of 9, a gap of 6, a tree of 170 and a card of 600 at 96 dpi this
    // is 9 + 170 + 12 + 600 + 9 + 8 = 808, so a dialog 760 wide grows to 808.
    const int width = std::min(work.width(), margins.left() + vtLocations->width() + 2 * spacing + cardWidth +
                                                 margins.right() + ScaledPixels(this, 8));
    const int height = std::min(work.height(), margins.top() + cardHeight + spacing +
                                                   btnRestoreDefault->sizeHint().height() + margins.bottom() +
                                                   ScaledPixels(this, 8));
    // Beginner mode has a size of its own, set in ApplyBeginnerMode, which must not be stretched
    // to fit cards that are hidden.
    if (!property("BeginnerMode").toBool() && (this->width() < width || this->height() < height))
        resize(std::max(this->width(), width), std::max(this->height(), height));
}

// Sets the texts that need more than a lookup by object name: those with a number or key name in
// them, the tree's captions and the list of monitors. It is safe to run repeatedly because it
// changes texts and sizes but no option value.
void TfrmOptions::UpdateTexts()
{
    setWindowTitle(siLang.Tx(QStringLiteral("frmOptions.Caption")) +
                   (property("BeginnerMode").toBool() ? siLang.Tx(QStringLiteral("IDS_0")) : QString()));
    // Checks the tree's size as well as the table's, so it does nothing while the tree has no
    // entries.
    for (int i = 0; i < kOptionCardCount && i < vtLocations->topLevelItemCount(); ++i)
        vtLocations->topLevelItem(i)->setText(0, siLang.Tx(QString::fromLatin1(Cards()[i].Text)));
    // The label's text comes from a pattern with %d, so it is rebuilt from the slider's position
    // whenever the pattern changes language.
    SetStartDelayLabel();
    SetDragDelayLabel();
    for (QToolButton* b : HotKeyClearButtons) b->setToolTip(siLang.Tx(QStringLiteral("txtClear")));
    // Rewrites only the displayed text from the stored key, since key names depend on the
    // language; the key itself stays.
    for (THotKey* hk : HotKeys) hk->setText(ShortcutToText(hk->HotKey()));
    // Item 0 stands for the main display and item i for screen i, counted from 1. The selected
    // index is not touched by changing item texts.
    if (cbBarMonitor->count() > 0) cbBarMonitor->setItemText(0, siLang.Tx(QStringLiteral("txtMainDisplay")));
    for (int i = 1; i < cbBarMonitor->count(); ++i)
        cbBarMonitor->setItemText(i, siLang.Tx(QStringLiteral("STR_8")).replace(QStringLiteral("%d"), QString::number(i)));
    // The order and separators of the time are part of the translation.
    dtDeleteClipbroad->setDisplayFormat(siLang.Tx(QStringLiteral("txtClipboardTime")));
    // Has to follow the changes above, as it measures the new texts.
    FitToTexts();
    // The warnings' descriptions come with the stored warnings.
    if (dmStorage && dmStorage->WarningStorage) {
        const TWarnings& w = dmStorage->WarningStorage->Warnings();
        // Box i belongs to warning i + 1, so box 0 shows entry 1 and entry 0 has no box. The
        // second condition stops early when fewer warnings are stored than there are boxes.
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) chkWarning[i]->setText(w[i + 1]->Description);
    }
}

// Puts the slider's current number in place of %d, so a position of 30 shows as 30 within the
// translated sentence.
void TfrmOptions::SetStartDelayLabel()
{
    lblStartDelay->setText(siLang.Tx(QStringLiteral("IDS_1313")).replace(QStringLiteral("%d"), QString::number(trStartDelay->value())));
}

// The same for the drag delay; it is called on each slider move, after a load and after a language
// change.
void TfrmOptions::SetDragDelayLabel()
{
    lblDragDelay->setText(
        siLang.Tx(QStringLiteral("ID_DELAY")).replace(QStringLiteral("%d"), QString::number(trDragDelay->value())));
}

void TfrmOptions::BuildActions()
{
    QWidget* page = NewCard(1);
    auto* v = new QVBoxLayout(page);
    auto* minimize = Group(page, "grpMinimize");
    auto* g = new QGridLayout(minimize);
    CheckBoxAutoMinimize = Check(minimize, "CheckBoxAutoMinimize");
    // Counted in minutes, whereas the option holds seconds: 1 to 600 in the box becomes 60 to
    // 36000 when saved.
    nbAutominimize = Number(minimize, "nbAutominimize", 1, 600);
    ckbCloseAsMinimize = Check(minimize, "ckbCloseAsMinimize");
    chkMinimizeToTray = Check(minimize, "chkMinimizeToTray");
    g->addWidget(CheckBoxAutoMinimize, 0, 0);
    g->addWidget(nbAutominimize, 0, 1);
    g->addWidget(ckbCloseAsMinimize, 1, 0, 1, 2);
    g->addWidget(chkMinimizeToTray, 2, 0, 1, 2);
    v->addWidget(minimize);

    auto* lock = Group(page, "grpLock");
    auto* l = new QGridLayout(lock);
    chkSessionChangeMinimize = Check(lock, "chkSessionChangeMinimize");
    chkSuspendMinimize = Check(lock, "chkSuspendMinimize");
    CheckBoxAMLock = Check(lock, "CheckBoxAMLock");
    ckbAutoLockOnMinimize = Check(lock, "ckbAutoLockOnMinimize");
    CheckBoxIdleMinimize = Check(lock, "CheckBoxIdleMinimize");
    // Minutes as well, converted by the same helper in SaveToSettings.
    nbIdleMinimize = Number(lock, "nbIdleMinimize", 1, 600);
    l->addWidget(chkSessionChangeMinimize, 0, 0, 1, 2);
    l->addWidget(chkSuspendMinimize, 1, 0, 1, 2);
    l->addWidget(CheckBoxAMLock, 2, 0, 1, 2);
    l->addWidget(ckbAutoLockOnMinimize, 3, 0, 1, 2);
    l->addWidget(CheckBoxIdleMinimize, 4, 0);
    l->addWidget(nbIdleMinimize, 4, 1);
    v->addWidget(lock);

    auto* row = new QHBoxLayout;
    grpAutoComplete = Group(page, "grpAutoComplete");
    auto* a = new QVBoxLayout(grpAutoComplete);
    ckbOpenWeb = Check(grpAutoComplete, "ckbOpenWeb");
    trDragDelay = new QSlider(Qt::Horizontal, grpAutoComplete);
    trDragDelay->setObjectName(QStringLiteral("trDragDelay"));
    // LoadFromSettings widens this range when the stored delay lies outside it, as SetNumber does
    // for number boxes.
    trDragDelay->setRange(10, 1000);
    lblDragDelay = WrappingLabel(grpAutoComplete, "lblDragDelay");
    cbAutoCompletePos = Combo(grpAutoComplete, "cbAutoCompletePos", 4);
    a->addWidget(ckbOpenWeb);
    a->addWidget(lblDragDelay);
    a->addWidget(trDragDelay);
    a->addWidget(WrappingLabel(grpAutoComplete, "lblAutoCompletePos"));
    a->addWidget(cbAutoCompletePos);
    auto* dbl = Group(page, "grpDblClick");
    auto* d = new QVBoxLayout(dbl);
    // Both boxes hold the same items, so an index means the same action in either and
    // DblClickActionChange can compare the two directly.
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

    connect(CheckBoxAutoMinimize, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(CheckBoxIdleMinimize, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(trDragDelay, &QSlider::valueChanged, this, [this] { SetDragDelayLabel(); });
    // activated reacts to the user only. That keeps setCurrentIndex calls inside
    // DblClickActionChange from calling it again, and it is why LoadFromSettings calls the rule
    // itself.
    connect(cbDblClickAction1, &QComboBox::activated, this, [this] { DblClickActionChange(cbDblClickAction1); });
    connect(cbDblClickAction2, &QComboBox::activated, this, [this] { DblClickActionChange(cbDblClickAction2); });
}

// Creates one row per hot key with caption, key box and clear button. The object names of caption,
// panel and button count from 1, while the arrays count from 0.
void TfrmOptions::BuildHotkeys()
{
    QWidget* page = NewCard(2);
    auto* g = new QGridLayout(page);
    for (int i = 0; i < kHotKeyCount; ++i) {
        // Each control and its clear button share a panel.
        auto* panel = new QWidget(page);
        panel->setObjectName(QStringLiteral("pnlHotKey%1").arg(i + 1));
        auto* h = new QHBoxLayout(panel);
        h->setContentsMargins(0, 0, 0, 0);
        HotKeys[i] = new THotKey(panel);
        HotKeys[i]->setObjectName(QString::fromLatin1(HotKeyNames[i]));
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
            // Only the controls change here; the option is set to none when SaveToSettings copies
            // the keys.
            for (THotKey* hk : panel->findChildren<THotKey*>()) hk->SetHotKey(0);
        });
    }
    // An empty row and an empty column at the end take the spare room, so the rows stay together
    // at the top left.
    g->setRowStretch(kHotKeyCount, 1);
    g->setColumnStretch(2, 1);
}

void TfrmOptions::BuildTopBar()
{
    QWidget* page = NewCard(3);
    auto* v = new QVBoxLayout(page);
    auto* pos = Group(page, "grpTopBarPosition");
    auto* p = new QGridLayout(pos);
    // Radio buttons with the same parent exclude each other. These three are children of the
    // position group and the large and small buttons are children of the look group, so the two
    // choices stay independent.
    rbFloating = new QRadioButton(pos);
    rbFloating->setObjectName(QStringLiteral("rbFloating"));
    rbTopEdge = new QRadioButton(pos);
    rbTopEdge->setObjectName(QStringLiteral("rbTopEdge"));
    rbBottomEdge = new QRadioButton(pos);
    rbBottomEdge->setObjectName(QStringLiteral("rbBottomEdge"));
    chkAlwaysTopLeft = Check(pos, "chkAlwaysTopLeft");
    chkAlwaysOnTop = Check(pos, "chkAlwaysOnTop");
    chkAutoHide = Check(pos, "chkAutoHide");
    lblBarMonitor = Label(pos, "lblBarMonitor");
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

    auto* look = Group(page, "grpTopBarLook");
    auto* l = new QGridLayout(look);
    chkShowBarCaptions = Check(look, "chkShowBarCaptions");
    chkLargeTopbarButtons = new QRadioButton(look);
    chkLargeTopbarButtons->setObjectName(QStringLiteral("chkLargeTopbarButtons"));
    chkSmallTopbarButtons = new QRadioButton(look);
    chkSmallTopbarButtons->setObjectName(QStringLiteral("chkSmallTopbarButtons"));
    btnCustomize = new QPushButton(look);
    btnCustomize->setObjectName(QStringLiteral("btnCustomize"));
    const int screenHeight = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height() : 1200;
    // The upper limit is two thirds of the primary screen's height but never below the lower limit
    // of 200: a height of 1080 gives 720, and 240 would give 160 and is raised to 200. With no
    // screen, 1200 is assumed, which gives 800.
    nbTopBarDropDownHeight = Number(look, "nbTopBarDropDownHeight", 200, std::max(200, screenHeight * 2 / 3));
    chkShowSearchBox = Check(look, "chkShowSearchBox");
    nbTopBarSearch = Number(look, "nbTopBarSearch", 100, 800);
    nbTopBarDatabase = Number(look, "nbTopBarDatabase", 100, 800);
    nbTopBarFolder = Number(look, "nbTopBarFolder", 100, 800);
    nbTopBarPassword = Number(look, "nbTopBarPassword", 100, 800);
    // Item 0 means the default colours and item 1 the user's own, which makes the two colour boxes
    // available.
    cbTopBarColor = Combo(look, "cbTopBarColor", 2);
    pnlColorBox1 = new QPushButton(look);
    pnlColorBox1->setObjectName(QStringLiteral("pnlColorBox1"));
    pnlColorBox1->setFixedSize(ScaledPixels(this, 48), ScaledPixels(this, 22));
    pnlColorBox2 = new QPushButton(look);
    pnlColorBox2->setObjectName(QStringLiteral("pnlColorBox2"));
    pnlColorBox2->setFixedSize(ScaledPixels(this, 48), ScaledPixels(this, 22));
    lblColorBox1 = Label(look, "lblColorBox1");
    lblColorBox2 = Label(look, "lblColorBox2");
    // The largest value, 128, fits the uint8_t the option is saved in.
    nbTransparency = Number(look, "nbTransparency", 0, 128);
    // Two columns of captioned boxes, so the card fits the dialog's first size without scrolling:
    // the sizes on the left, the colours and transparency on the right.
    l->addWidget(chkShowBarCaptions, 0, 0);
    l->addWidget(chkLargeTopbarButtons, 0, 1);
    l->addWidget(chkSmallTopbarButtons, 0, 2, 1, 2);
    l->addWidget(btnCustomize, 1, 0);
    l->addWidget(chkShowSearchBox, 1, 2, 1, 2);
    int r = 2;
    // The first pair is spelled out so that the compiler can deduce the list's element type; the
    // braces after it follow that type. The row number moves on only after the box is placed, so a
    // caption and its box share a row.
    for (auto [caption, box] : {std::pair{"lblTopBarDropDownHeight", nbTopBarDropDownHeight},
                                {"lblTopBarSearch", nbTopBarSearch},
                                {"lblTopBarDatabase", nbTopBarDatabase},
                                {"lblTopBarFolder", nbTopBarFolder},
                                {"lblTopBarPassword", nbTopBarPassword}}) {
        l->addWidget(WrappingLabel(look, caption), r, 0);
        l->addWidget(box, r++, 1);
    }
    // Starts again at row 2 to fill the right-hand columns beside the sizes.
    r = 2;
    l->addWidget(Label(look, "lblTopBarColor"), r, 2);
    l->addWidget(cbTopBarColor, r++, 3);
    l->addWidget(lblColorBox1, r, 2);
    l->addWidget(pnlColorBox1, r++, 3);
    l->addWidget(lblColorBox2, r, 2);
    l->addWidget(pnlColorBox2, r++, 3);
    l->addWidget(Label(look, "lblTransparency"), r, 2);
    l->addWidget(nbTransparency, r++, 3);
    l->setColumnStretch(1, 1);
    l->setColumnStretch(3, 1);
    v->addWidget(look);
    v->addStretch();

    // clicked is sent for user actions only, so the rule gets true here and may set new defaults;
    // loading a position does not go through this connection.
    for (QRadioButton* rb : {rbFloating, rbTopEdge, rbBottomEdge})
        connect(rb, &QRadioButton::clicked, this, [this] { TopBarPositionRule(true); });
    connect(cbTopBarColor, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    connect(pnlColorBox1, &QPushButton::clicked, this, [this] { PickColor(1); });
    connect(pnlColorBox2, &QPushButton::clicked, this, [this] { PickColor(2); });
    connect(btnCustomize, &QPushButton::clicked, this, [] { CustomizeTopBarFromOptions(); });

    // Monitors: the main display first, then every screen (their texts by UpdateTexts).
    const int screens = static_cast<int>(QGuiApplication::screens().size());
    // Runs to screens inclusive because the main display has an item of its own: two screens make
    // three items.
    for (int i = 0; i <= screens; ++i) cbBarMonitor->addItem(QString());
    cbBarMonitor->setCurrentIndex(0);
    // With a single screen there is nothing to choose.
    cbBarMonitor->setEnabled(screens > 1);
    lblBarMonitor->setEnabled(screens > 1);
}

void TfrmOptions::BuildPasswords()
{
    QWidget* page = NewCard(4);
    auto* v = new QVBoxLayout(page);
    auto* top = new QGridLayout;
    chkCheckExpired = Check(page, "chkCheckExpired");
    seDaysToWarn = Number(page, "seDaysToWarn", 1, 30);
    lblExpiration = WrappingLabel(page, "lblExpiration");
    // Items 0 to 8 are the values of ExpiryMode.
    cbExpiration = Combo(page, "cbExpiration", 9);
    // The option counts from 1, so item 0 stands for 1 and item 4 for 5; loading subtracts one and
    // saving adds it.
    cbAutoComplete = Combo(page, "cbAutoComplete", 5);
    FitComboDropDownWidth(cbAutoComplete);
    cbDefaultSequence = Combo(page, "cbDefaultSequence");
    // A sequence of the user's own may be of any length: the box takes the room the card has
    // and its list opens wide enough for the longest sequence.
    cbDefaultSequence->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this policy the box's width follows a length of 16 characters rather than its longest
    // item, so one long sequence cannot push the card wider.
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
    seq->addWidget(cbDefaultSequence, 1);
    seq->addWidget(btnCompose);
    top->addLayout(seq, 3, 1);
    top->setColumnStretch(1, 1);
    v->addLayout(top);

    grpMasterPassword = Group(page, "grpMasterPassword");
    auto* m = new QGridLayout(grpMasterPassword);
    nbPassMinLength = Number(grpMasterPassword, "nbPassMinLength", 1, 255);
    chkMasterPasswordMeetCompexity = Check(grpMasterPassword, "chkMasterPasswordMeetCompexity");
    // Both radio buttons are children of the master password group and therefore exclude each
    // other.
    rbAllSymbolGroups = new QRadioButton(grpMasterPassword);
    rbAllSymbolGroups->setObjectName(QStringLiteral("rbAllSymbolGroups"));
    rbAtLeastSymbols = new QRadioButton(grpMasterPassword);
    rbAtLeastSymbols->setObjectName(QStringLiteral("rbAtLeastSymbols"));
    // One to four, because there are four boxes for character types below. TypeBoxClick and
    // MinGroupsChange keep the number from exceeding the boxes that are checked.
    upMinNumberGroups = Number(grpMasterPassword, "upMinNumberGroups", 1, 4);
    lblMinNumberGroups = Label(grpMasterPassword, "lblMinNumberGroups");
    chkboxLowercase = Check(grpMasterPassword, "chkboxLowercase");
    ChkBoxUppercase = Check(grpMasterPassword, "ChkBoxUppercase");
    chkBoxNumbers = Check(grpMasterPassword, "chkBoxNumbers");
    chkBoxSpecialChr = Check(grpMasterPassword, "chkBoxSpecialChr");
    nbMaxAge = Number(grpMasterPassword, "nbMaxAge", 0, 730);
    nbMinAge = Number(grpMasterPassword, "nbMinAge", 0, 365);
    nbHistory = Number(grpMasterPassword, "nbHistory", 0, 24);
    int r = 0;
    m->addWidget(Label(grpMasterPassword, "lblPassMinLength"), r, 0);
    m->addWidget(nbPassMinLength, r++, 1);
    m->addWidget(chkMasterPasswordMeetCompexity, r++, 0, 1, 3);
    m->addWidget(rbAllSymbolGroups, r++, 0, 1, 3);
    m->addWidget(rbAtLeastSymbols, r, 0);
    m->addWidget(upMinNumberGroups, r, 1);
    m->addWidget(lblMinNumberGroups, r++, 2);
    m->addWidget(chkboxLowercase, r, 0);
    m->addWidget(ChkBoxUppercase, r++, 1, 1, 2);
    m->addWidget(chkBoxNumbers, r, 0);
    m->addWidget(chkBoxSpecialChr, r++, 1, 1, 2);
    m->addWidget(Label(grpMasterPassword, "lblMaxAge"), r, 0);
    m->addWidget(nbMaxAge, r++, 1);
    m->addWidget(Label(grpMasterPassword, "lblMinAge"), r, 0);
    m->addWidget(nbMinAge, r++, 1);
    m->addWidget(Label(grpMasterPassword, "lblHistory"), r, 0);
    m->addWidget(nbHistory, r++, 1);
    v->addWidget(grpMasterPassword);
    v->addStretch();

    connect(chkCheckExpired, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkMasterPasswordMeetCompexity, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // Uses clicked and not toggled, so that setChecked calls from loading or from TypeBoxClick do
    // not start the rule again. The box is captured so the rule knows which one to check again.
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        connect(box, &QCheckBox::clicked, this, [this, box] { TypeBoxClick(box); });
    // valueChanged is also sent when LoadFromSettings fills the box; MinGroupsChange tests
    // FLoading for that reason.
    connect(upMinNumberGroups, &QSpinBox::valueChanged, this, [this] { MinGroupsChange(); });
    connect(btnCompose, &QToolButton::clicked, this, [this] { ComposeClick(); });
}

void TfrmOptions::BuildSave()
{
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
    chkAutoDeleteISFile = Check(page, "chkAutoDeleteISFile");
    chkStoreServerFile = Check(page, "chkStoreServerFile");
    chkAutoSave = Check(page, "chkAutoSave");
    chkBackupOpen = Check(page, "chkBackupOpen");
    chkBackupOnSave = Check(page, "chkBackupOnSave");
    lblNumberOfBackups = Label(page, "lblNumberOfBackups");
    seNumberOfBackups = Number(page, "seNumberOfBackups", 2, 32);
    int r = 0;
    g->addWidget(Label(page, "lblPasswordsDir"), r++, 0, 1, 2);
    g->addWidget(PasswordsDirEdit, r, 0);
    g->addWidget(btnPasswordsDir, r++, 1);
    g->addWidget(Label(page, "lblBackupDir"), r++, 0, 1, 2);
    g->addWidget(BackupDirEdit, r, 0);
    g->addWidget(btnBackupDir, r++, 1);
    // These boxes differ only in name and place, so one loop gives each a row across both columns.
    for (QCheckBox* c : {chkAutoDeleteISFile, chkStoreServerFile, chkAutoSave, chkBackupOpen, chkBackupOnSave})
        g->addWidget(c, r++, 0, 1, 2);
    auto* n = new QHBoxLayout;
    n->addWidget(lblNumberOfBackups);
    n->addWidget(seNumberOfBackups);
    n->addStretch();
    g->addLayout(n, r++, 0, 1, 2);
    g->setRowStretch(r, 1);
    // One method serves both folder buttons and receives the field it has to fill.
    connect(btnPasswordsDir, &QToolButton::clicked, this, [this] { PickFolder(PasswordsDirEdit); });
    connect(btnBackupDir, &QToolButton::clicked, this, [this] { PickFolder(BackupDirEdit); });
}

void TfrmOptions::BuildClipboard()
{
    QWidget* page = NewCard(6);
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    chkDelFromClip = Check(page, "chkDelFromClip");
    dtDeleteClipbroad = new QTimeEdit(page);
    dtDeleteClipbroad->setObjectName(QStringLiteral("dtDeleteClipbroad"));
    // At most 59 minutes and 59 seconds, which is 3599 seconds. Loading and saving use the same
    // number to recognise a stored value that is longer.
    dtDeleteClipbroad->setTimeRange(QTime(0, 0, 0), QTime(0, 59, 59));
    row->addWidget(chkDelFromClip);
    row->addWidget(dtDeleteClipbroad);
    row->addStretch();
    v->addLayout(row);
    chkActivateCMA = Check(page, "chkActivateCMA");
    v->addWidget(chkActivateCMA);
    v->addStretch();
    connect(chkDelFromClip, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    // A picked time below 10 seconds is raised to 10 seconds.
    connect(dtDeleteClipbroad, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // A pick of 0:07 becomes 0:10. Setting the time sends the signal again, but 10 seconds
        // passes the test, so it ends there. During loading the rule is off, so a shorter stored
        // value is shown as it is.
        if (!FLoading && QTime(0, 0).secsTo(t) < 10) dtDeleteClipbroad->setTime(QTime(0, 0, 10));
    });
}

void TfrmOptions::BuildLayout()
{
    QWidget* page = NewCard(7);
    auto* v = new QVBoxLayout(page);
    chkHideExpiredList = Check(page, "chkHideExpiredList");
    chkHideExpiredSearch = Check(page, "chkHideExpiredSearch");
    // Left empty here; FillFonts adds the font families after the cards are built.
    cbGlobalFontName = Combo(page, "cbGlobalFontName");
    v->addWidget(chkHideExpiredList);
    v->addWidget(chkHideExpiredSearch);
    v->addWidget(Label(page, "lblGlobalFontName"));
    v->addWidget(cbGlobalFontName);
    v->addStretch();
}

void TfrmOptions::BuildNetwork()
{
    QWidget* page = NewCard(8);
    auto* g = new QGridLayout(page);
    chkReconnectAuto = Check(page, "chkReconnectAuto");
    lblReconnectAttempts = Label(page, "lblReconnectAttempts");
    seReconnectAttempts = Number(page, "seReconnectAttempts", 1, 10);
    lblReconnectIntreval = Label(page, "lblReconnectIntreval");
    seReconnectIntreval = Number(page, "seReconnectIntreval", 5, 300);
    lblSignInMode = Label(page, "lblSignInMode");
    // Items 0 to 5 are the values of SignIn.
    cbSignInMode = Combo(page, "cbSignInMode", 6);
    lblServerIPV = Label(page, "lblServerIPV");
    cbServerIPV = Combo(page, "cbServerIPV", 3);
    lblLogonFormat = Label(page, "lblLogonFormat");
    cbLogonFormat = Combo(page, "cbLogonFormat", 3);
    lblDefDomain = Label(page, "lblDefDomain");
    cbDefDomain = Combo(page, "cbDefDomain");
    // The list offers at most the current domain, so the user must be able to type another. For
    // the same reason saving reads the text of this box and of the suffix box, not an index.
    cbDefDomain->setEditable(true);
    lblDefUpnSuffix = Label(page, "lblDefUpnSuffix");
    cbDefUpnSuffix = Combo(page, "cbDefUpnSuffix");
    cbDefUpnSuffix->setEditable(true);
    chkAutoOffline = Check(page, "chkAutoOffline");
    int r = 0;
    g->addWidget(chkReconnectAuto, r++, 0, 1, 2);
    // The type is written out because the pairs mix different widget classes, which the compiler
    // could not deduce from the braces.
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
    // An empty name adds no item, so the list does not open with a blank line.
    if (!domain.isEmpty()) cbDefDomain->addItem(domain);
    const QString suffix = GetComputerDnsDomain();
    if (!suffix.isEmpty()) cbDefUpnSuffix->addItem(suffix);
}

void TfrmOptions::BuildBrowsers()
{
    QWidget* page = NewCard(9);
    auto* v = new QVBoxLayout(page);
    // This group and the add-on group are kept in fields because ApplyBeginnerMode moves them off
    // this card.
    grpBrowser = Group(page, "grpBrowser");
    auto* b = new QHBoxLayout(grpBrowser);
    cbBrowser1 = Combo(grpBrowser, "cbBrowser1");
    btnSelectPrimaryBrowser = new QPushButton(grpBrowser);
    btnSelectPrimaryBrowser->setObjectName(QStringLiteral("btnSelectPrimaryBrowser"));
    b->addWidget(cbBrowser1, 1);
    b->addWidget(btnSelectPrimaryBrowser);
    v->addWidget(grpBrowser);
    grpAddons = Group(page, "grpAddons");
    auto* a = new QVBoxLayout(grpAddons);
    chkAddonFill = Check(grpAddons, "chkAddonFill");
    chkAddonSuggest = Check(grpAddons, "chkAddonSuggest");
    a->addWidget(chkAddonFill);
    a->addWidget(chkAddonSuggest);
    // The position is cast to TAddonStore here and in AddonLinkClick, so this order has to match
    // the order of that enumeration.
    const char* const links[3] = {"lblFirefoxAddon", "lblChromeAddon", "lblEdgeAddon"};
    // May be null when there is no storage; it is passed on in that case too.
    const TFLIniFile* ini = dmStorage ? dmStorage->IniFileObject() : nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* l = Label(grpAddons, links[i]);
        l->setTextFormat(Qt::RichText);
        // The tooltip shows the address and also stores it: AddonLinkClick reads it back from
        // there when the link is clicked.
        l->setToolTip(AddonStorePage(static_cast<TAddonStore>(i), ini));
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
        chkWarning[i] = Check(page, "");
        // Names run from chkWarning1 to chkWarning12, so the number in a name is also the number
        // of its warning entry.
        chkWarning[i]->setObjectName(QStringLiteral("chkWarning%1").arg(i + 1));
        v->addWidget(chkWarning[i]);
    }
    // The fourth box belongs to warning entry 4, which takes its state from entry 1 when saving,
    // so the user gets no separate choice. The box stays in the array to keep the index rule
    // simple.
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
        // Changes only the boxes; the warnings themselves are written by SaveToSettings.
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
    chkSearchDelay = Check(page, "chkSearchDelay");
    // The option uses one number for both controls of a row: 0 means the box is clear, and
    // anything above 0 is the value shown here.
    seSearchDelay = Number(page, "seSearchDelay", 100, 2000);
    chkDepthLimitedSearch = Check(page, "chkDepthLimitedSearch");
    seDepthLimitedSearch = Number(page, "seDepthLimitedSearch", 1, 255);
    g->addWidget(chkSearchDelay, 0, 0);
    g->addWidget(seSearchDelay, 0, 1);
    g->addWidget(chkDepthLimitedSearch, 1, 0);
    g->addWidget(seDepthLimitedSearch, 1, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(2, 1);
    connect(chkSearchDelay, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkDepthLimitedSearch, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

// Rebuilds the list and then selects the same name again. It is called while the form is created
// and after SelectPrimaryBrowserClick, where the list may have changed.
void TfrmOptions::FillBrowsers()
{
    const QString current = cbBrowser1->currentText();
    cbBrowser1->clear();
    // The main window's browser actions come first because they bring icons; the name is their
    // status tip. Without a main window the names are cut from the list of installed browsers.
    if (TfrmMain* main = MainWindow()) {
        for (const QAction* a : main->BrowserActions()) cbBrowser1->addItem(a->icon(), a->statusTip());
    } else if (InstalledBrowsers) {
        // A line has the form name=command, and section 0 is the part before the first equals
        // sign. as_const keeps the loop from detaching the shared list.
        for (const QString& line : std::as_const(*InstalledBrowsers)) cbBrowser1->addItem(line.section(QLatin1Char('='), 0, 0));
    }
    // findText returns -1 when the name is gone or nothing was selected before, and the box then
    // shows no choice.
    cbBrowser1->setCurrentIndex(cbBrowser1->findText(current));
}

// The families come from the system, so an index is valid only for this run; the option stores the
// name.
void TfrmOptions::FillFonts()
{
    cbGlobalFontName->clear();
    for (const QString& family : QFontDatabase::families()) {
        cbGlobalFontName->addItem(family);
        // Each family is drawn in its own font.
        cbGlobalFontName->setItemData(cbGlobalFontName->count() - 1, QFont(family), Qt::FontRole);
    }
}

// ---------------------------------------------------------------------------------------------
// Rules

void TfrmOptions::Enable(QWidget* w, bool on)
{
    // The single gate for the enabling rules: a control that a policy has locked stays disabled no
    // matter what a rule asks for. Calling setEnabled directly would get around the lock.
    w->setEnabled(on && !FLocked.contains(w));
}

// Records the control and disables it. Nothing removes an entry, so a lock lasts as long as the
// dialog.
void TfrmOptions::Lock(QWidget* w)
{
    FLocked.insert(w);
    w->setEnabled(false);
}

// Works out the state of the dependent controls afresh from the current choices and keeps no
// memory of earlier states, so it can be called at any time and in any order. It only enables and
// disables; values stay as they are, even in disabled boxes.
void TfrmOptions::UpdateEnabling()
{
    Enable(chkStartDelay, ckbLaunchStartup->isChecked());
    // The slider needs both boxes: a delay has no meaning while automatic start is off, even if
    // the delay box is still checked.
    Enable(trStartDelay, ckbLaunchStartup->isChecked() && chkStartDelay->isChecked());
    Enable(lblStartDelay, ckbLaunchStartup->isChecked() && chkStartDelay->isChecked());
    // With mode 2, or with no selection at all, there is no interval to set.
    const bool checks = cbUpdateMode->currentIndex() == 0 || cbUpdateMode->currentIndex() == 1;
    Enable(seUpdateInterval, checks);
    Enable(lblUpdateInterval, checks);
    Enable(nbAutominimize, CheckBoxAutoMinimize->isChecked());
    Enable(nbIdleMinimize, CheckBoxIdleMinimize->isChecked());
    Enable(dtDeleteClipbroad, chkDelFromClip->isChecked());
    Enable(seDaysToWarn, chkCheckExpired->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(seReconnectAttempts), static_cast<QWidget*>(lblReconnectAttempts),
                       static_cast<QWidget*>(seReconnectIntreval), static_cast<QWidget*>(lblReconnectIntreval)})
        Enable(w, chkReconnectAuto->isChecked());
    // The colour boxes matter only with the user's own colours, item 1.
    const bool custom = cbTopBarColor->currentIndex() == 1;
    for (QWidget* w : {static_cast<QWidget*>(pnlColorBox1), static_cast<QWidget*>(pnlColorBox2),
                       static_cast<QWidget*>(lblColorBox1), static_cast<QWidget*>(lblColorBox2)})
        Enable(w, custom);
    Enable(seSearchDelay, chkSearchDelay->isChecked());
    Enable(seDepthLimitedSearch, chkDepthLimitedSearch->isChecked());
    // The type boxes, the two radio buttons and the number of groups all describe the complexity
    // rule and are available only while it is on.
    const bool complexity = chkMasterPasswordMeetCompexity->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(rbAllSymbolGroups), static_cast<QWidget*>(rbAtLeastSymbols),
                       static_cast<QWidget*>(upMinNumberGroups), static_cast<QWidget*>(lblMinNumberGroups),
                       static_cast<QWidget*>(chkboxLowercase), static_cast<QWidget*>(ChkBoxUppercase),
                       static_cast<QWidget*>(chkBoxNumbers), static_cast<QWidget*>(chkBoxSpecialChr)})
        Enable(w, complexity);
}

// Tells whether an item should be grey in one box while the other box has the index in the first
// argument. If the other box is at 4, for example, items 1, 2 and 4 are grey and 3 is not. Values
// 1 and 2 need no case of their own, as DblClickActionChange then disables this box altogether.
bool TfrmOptions::DblClickItemGrey(int other, int item)
{
    if (other >= 5 && other <= 7) return item == 1 || item == 2 || item == 5 || item == 6 || item == 7;
    if (other == 3) return item >= 1 && item <= 3;
    if (other == 4) return item == 1 || item == 2 || item == 4;
    return false;
}

// Keeps the two double-click actions compatible. The box just changed keeps its value and the
// other gives way: it goes back to item 0 when the two clash. Then both lists are coloured again
// to match the new pair.
void TfrmOptions::DblClickActionChange(QComboBox* changed)
{
    QComboBox* other = changed == cbDblClickAction1 ? cbDblClickAction2 : cbDblClickAction1;
    const int v = changed->currentIndex();
    const int o = other->currentIndex();
    auto reset = [other] { other->setCurrentIndex(0); };
    // Actions 1 and 2 leave no room for a second one, so the other box is cleared and disabled
    // until this one changes.
    if (v == 1 || v == 2) {
        reset();
        Enable(other, false);
    } else if (v == 3) {
        // With 3 here, a 2 in the other box is reset to 0, while a 4 stays.
        if (o >= 1 && o <= 3) reset();
        Enable(other, true);
    } else if (v == 4) {
        // With both boxes at 4, as after a load of such a pair, the first call resets the second
        // box and the next call finds no clash.
        if (o == 1 || o == 2 || o == 4) reset();
        Enable(other, true);
    } else if (v >= 5 && v <= 7) {
        if (o == 2 || o == 5 || o == 6 || o == 7) reset();
        Enable(other, true);
    } else {
        Enable(other, true);
    }
    // Items that would clash with the other box are drawn grey.
    for (QComboBox* box : {cbDblClickAction1, cbDblClickAction2}) {
        // For each box the colouring depends on the index of the opposite one, read after any
        // reset above.
        const int against = (box == cbDblClickAction1 ? cbDblClickAction2 : cbDblClickAction1)->currentIndex();
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        if (!model) continue;
        // Only the text colour changes. An empty QVariant removes an earlier grey, so items return
        // to the normal colour when the clash is over.
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setData(DblClickItemGrey(against, i) ? QVariant(QColor(0x80, 0x80, 0x80)) : QVariant(),
                                    Qt::ForegroundRole);
    }
}

// Applies the limits of the chosen position. The argument says whether the user has just clicked:
// a click also sets auto-hide and always-on-top for an edge, while FormShow passes false so that
// the loaded values stay.
void TfrmOptions::TopBarPositionRule(bool clicked)
{
    if (rbFloating->isChecked()) {
        Enable(chkAlwaysTopLeft, true);
        // A floating bar does not hide itself and stays on top, so both boxes are set to that and
        // disabled.
        chkAutoHide->setChecked(false);
        Enable(chkAutoHide, false);
        chkAlwaysOnTop->setChecked(true);
        Enable(chkAlwaysOnTop, false);
    } else {
        Enable(chkAlwaysTopLeft, false);
        Enable(chkAutoHide, true);
        Enable(chkAlwaysOnTop, true);
        if (clicked) {
            // Starting values for a docked bar. Both boxes are enabled, so the user can still
            // change them.
            chkAutoHide->setChecked(true);
            chkAlwaysOnTop->setChecked(true);
        }
    }
}

// Keeps at least one character type checked and the required number of groups within reach.
void TfrmOptions::TypeBoxClick(QCheckBox* clicked)
{
    int count = 0;
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        if (box->isChecked()) ++count;
    if (count == 0) {
        // The box that was cleared last is checked again. setChecked does not send clicked, so
        // this does not call the method a second time.
        clicked->setChecked(true);
        count = 1;
    }
    // With four boxes checked and a minimum of 4, clearing one lowers the minimum to 3.
    if (upMinNumberGroups->value() > count) upMinNumberGroups->setValue(count);
}

// The counterpart of TypeBoxClick for the case where the number is changed. It lowers the number
// to the count of checked boxes, so 4 with two boxes checked becomes 2.
void TfrmOptions::MinGroupsChange()
{
    int count = 0;
    for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr})
        if (box->isChecked()) ++count;
    // Setting the value sends the signal again, but the number then equals the count and nothing
    // more happens. The lower limit of 1 matches the box's range, and the loading test lets a
    // stored number through unchanged.
    if (!FLoading && upMinNumberGroups->value() > count) upMinNumberGroups->setValue(std::max(1, count));
}

// Keeps the raw option values and paints the boxes with the resolved colours, so a system colour
// can be saved again as a system colour.
void TfrmOptions::SetColors(int color1, int color2)
{
    FColor1 = color1;
    FColor2 = color2;
    // A system colour is shown as what it is on this desktop.
    PaintColorBox(pnlColorBox1, ResolvedColor(FColor1, this));
    PaintColorBox(pnlColorBox2, ResolvedColor(FColor2, this));
}

void TfrmOptions::PickColor(int which)
{
    const int current = which == 1 ? FColor1 : FColor2;
    // The picker starts from the colour as seen on screen, not from the raw number.
    const QColor chosen = ColorPickerProbe()(this, ResolvedColor(current, this));
    if (!chosen.isValid()) return;
    // Only the picked colour turns into a plain RGB value; the other one is passed back as stored.
    if (which == 1) SetColors(ColorToOption(chosen), FColor2);
    else SetColors(FColor1, ColorToOption(chosen));
}

void TfrmOptions::PickFolder(QLineEdit* edit)
{
    // The field may hold a path that needs expanding, and the picker starts in the expanded
    // folder. The field itself keeps its text unless a folder is chosen.
    const QString chosen = FolderPickerProbe()(this, ExpandLocationPath(edit->text()));
    if (!chosen.isEmpty()) edit->setText(chosen);
}

// Hands the selected sequence to the sequence editor, which changes it in place. If the editor is
// cancelled the box stays as it was.
void TfrmOptions::ComposeClick()
{
    QString sequence = cbDefaultSequence->currentText();
    if (!ExecuteSequenceEditor(sequence, QString())) return;
    const int found = cbDefaultSequence->findText(sequence);
    // A new sequence is added at the end and selected, and the drop-down is fitted again because
    // it may now be the longest. A known one is only selected, which avoids duplicates.
    if (!sequence.isEmpty() && found < 0) {
        cbDefaultSequence->addItem(sequence);
        FitComboDropDownWidth(cbDefaultSequence);
        cbDefaultSequence->setCurrentIndex(cbDefaultSequence->count() - 1);
    } else {
        cbDefaultSequence->setCurrentIndex(found);
    }
}

// Passes the selected browser's name and command to the custom browser dialog, which can change
// both. When nothing is selected, or there is no list, it starts with empty strings.
void TfrmOptions::SelectPrimaryBrowserClick()
{
    QString name, value;
    const int index = cbBrowser1->currentIndex();
    if (InstalledBrowsers && index >= 0 && index < InstalledBrowsers->size()) {
        name = InstalledBrowsers->at(index).section(QLatin1Char('='), 0, 0);
        // Section 1 without an end takes everything after the first equals sign, so a command that
        // has such signs in it stays whole: x=a=b gives a=b.
        value = InstalledBrowsers->at(index).section(QLatin1Char('='), 1);
    }
    if (!ExecuteCustomBrowsers(name, value)) return;
    FillBrowsers();
    // Selects by name after the refill, since positions may have moved.
    cbBrowser1->setCurrentIndex(cbBrowser1->findText(name));
}

// The number is the link's position in BuildBrowsers. The address is taken from the link's
// tooltip, so the page opened is the one the user saw there.
void TfrmOptions::AddonLinkClick(int which)
{
    const auto store = static_cast<TAddonStore>(which);
    const QString page = AddonLinks[which]->toolTip();
    QString error;
    bool started = OpenAddonStorePage(store, page, error, OpenPageProbe());
    // The Firefox and Chrome links leave a browser that would not start to the desktop's one;
    // a click that opens nothing at all is reported, as the Edge link's failed start is.
    if (!started && store != TAddonStore::Edge) started = OpenPageProbe()(page, error);
    if (!started)
        MessageDlg(this, QApplication::applicationDisplayName(), error, TDialogIcon::Warning);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TfrmOptions::LoadFromSettings()
{
    // Copies the stored values into the controls. While this flag is set, the rules for the
    // clipboard time and the number of groups hold back, so unusual stored values are not changed
    // just by being shown. SaveToSettings is the counterpart; a new option has to be added to
    // both.
    FLoading = true;
    const TOptionValues& o = Options();
    // General.
    cbStartState->setCurrentIndex(o.StartState <= 3 ? o.StartState : -1);
    ckbStartLocked->setChecked(o.StartLocked);
    chkUseLastFileAtStart->setChecked(o.UseLastFileAtStart);
    chkStoreMRU->setChecked(o.StoreMRU);
    chkStoreSession->setChecked(o.StoreSession);
    // A language missing from the list gives -1, and so does the range test for the theme and
    // update mode below. The save skips such boxes, which keeps the stored value.
    cbLanguage->setCurrentIndex(cbLanguage->findData(o.Language));
    cbTheme->setCurrentIndex(o.ColorTheme >= 0 && o.ColorTheme <= 2 ? o.ColorTheme : -1);
    cbUpdateMode->setCurrentIndex(o.g_UpdateMode >= 0 && o.g_UpdateMode <= 2 ? o.g_UpdateMode : -1);
    // A stored interval of 0 or less is not shown, and saving then leaves it alone too.
    if (o.g_UpdateInterval > 0) SetNumber(seUpdateInterval, o.g_UpdateInterval);
    // Actions.
    FLoadedAutoMinimize = o.AutoMinimizeT;
    // One number stands for two controls: 0 clears the box, and a positive number checks it and
    // gives the time.
    CheckBoxAutoMinimize->setChecked(o.AutoMinimizeT > 0);
    // Seconds become whole minutes with at least 1, so 90 shows as 1 and 30 also shows as 1. When
    // the function is off the box offers 5. The exact seconds are remembered in
    // FLoadedAutoMinimize for saving.
    SetNumber(nbAutominimize, o.AutoMinimizeT > 0 ? std::max(1, o.AutoMinimizeT / 60) : 5);
    ckbCloseAsMinimize->setChecked(o.CloseAsMinimize);
    chkMinimizeToTray->setChecked(o.MinimizeToTray);
    chkSessionChangeMinimize->setChecked(o.SessionChangeMinimize);
    chkSuspendMinimize->setChecked(o.SuspendMinimize);
    CheckBoxAMLock->setChecked(o.AutoMinimizeLock);
    ckbAutoLockOnMinimize->setChecked(o.AutoLockOnMinimize);
    FLoadedIdle = o.IdleMinimizeT;
    CheckBoxIdleMinimize->setChecked(o.IdleMinimizeT > 0);
    SetNumber(nbIdleMinimize, o.IdleMinimizeT > 0 ? std::max(1, o.IdleMinimizeT / 60) : 5);
    ckbOpenWeb->setChecked(o.OpenURLonAutoComplete);
    // A QSlider clamps like a number box, so its range is widened before the value is set.
    if (o.DragDelay < trDragDelay->minimum()) trDragDelay->setMinimum(o.DragDelay);
    if (o.DragDelay > trDragDelay->maximum()) trDragDelay->setMaximum(o.DragDelay);
    trDragDelay->setValue(o.DragDelay);
    SetDragDelayLabel();
    cbAutoCompletePos->setCurrentIndex(o.AutoCompletePos);
    // An action above 7 has no item and is shown as item 0.
    cbDblClickAction1->setCurrentIndex(o.DblClckAction1 <= 7 ? o.DblClckAction1 : 0);
    cbDblClickAction2->setCurrentIndex(o.DblClckAction2 <= 7 ? o.DblClckAction2 : 0);
    // Hotkeys.
    for (int i = 0; i < kHotKeyCount; ++i) HotKeys[i]->SetHotKey(o.*HotKeyOptions[i]);
    // Top Bar.
    rbFloating->setChecked(o.TopBarMode == 0);
    rbTopEdge->setChecked(o.TopBarMode == 1);
    rbBottomEdge->setChecked(o.TopBarMode == 2);
    chkAlwaysTopLeft->setChecked(o.TopBarPosition == 0);
    chkAlwaysOnTop->setChecked(o.TopBarAlwaysOnTop);
    chkAutoHide->setChecked(o.TopBarAutoHide);
    // A monitor that is no longer connected falls back to item 0, the main display.
    cbBarMonitor->setCurrentIndex(o.TopBarMonitor < 0 || o.TopBarMonitor >= cbBarMonitor->count() ? 0 : o.TopBarMonitor);
    chkShowBarCaptions->setChecked(o.TopBarShowCaptions);
    chkLargeTopbarButtons->setChecked(o.LargeTopbarButtons);
    chkSmallTopbarButtons->setChecked(!o.LargeTopbarButtons);
    SetNumber(nbTopBarDropDownHeight, o.TopBarGroupsDropDownHeight);
    chkShowSearchBox->setChecked(o.ShowSearchBox);
    SetNumber(nbTopBarSearch, o.TopBarSearchWidth);
    SetNumber(nbTopBarDatabase, o.TopBarDatabaseWidth);
    SetNumber(nbTopBarFolder, o.TopBarFolderWidth);
    SetNumber(nbTopBarPassword, o.TopBarPasswordWidth);
    cbTopBarColor->setCurrentIndex(o.DefaultColor ? 0 : 1);
    SetColors(o.TopBarColor1, o.TopBarColor2);
    SetNumber(nbTransparency, o.TopBarTransparency);
    // Passwords.
    chkCheckExpired->setChecked(o.CheckExpired);
    SetNumber(seDaysToWarn, o.DaysWarnExpired);
    cbExpiration->setCurrentIndex(o.ExpiryMode >= 0 && o.ExpiryMode <= 8 ? o.ExpiryMode : -1);
    // Option values 1 to 5 become indexes 0 to 4; anything else selects nothing.
    cbAutoComplete->setCurrentIndex(o.DefaultACM >= 1 && o.DefaultACM <= 5 ? o.DefaultACM - 1 : -1);
    // Rebuilt on each load, because RestoreDefaultClick loads again into the same box and
    // sequences composed earlier would otherwise pile up.
    cbDefaultSequence->clear();
    cbDefaultSequence->addItem(kDefaultSequence);
    if (!o.DefaultSequence.isEmpty() && o.DefaultSequence != kDefaultSequence) cbDefaultSequence->addItem(o.DefaultSequence);
    FitComboDropDownWidth(cbDefaultSequence);
    // With an empty stored sequence nothing is found and the default, item 0, is selected.
    cbDefaultSequence->setCurrentIndex(std::max(0, cbDefaultSequence->findText(o.DefaultSequence)));
    // The master password rules belong to the local policy and not to Options(), so they are read
    // and written there.
    const TMasterPasswordPolicy& mp = *LocalPolicy().MasterPassword;
    SetNumber(nbPassMinLength, mp.MinLength);
    chkMasterPasswordMeetCompexity->setChecked(mp.MeetCompexity);
    rbAllSymbolGroups->setChecked(mp.IncludeAll);
    rbAtLeastSymbols->setChecked(mp.IncludeAtLeast);
    // One bit per character type: 1 for lowercase, 2 for uppercase, 4 for numbers and 8 for
    // special characters. A value of 11 is 1 + 2 + 8 and checks all but the numbers.
    chkboxLowercase->setChecked(mp.SelectedGroups & 1);
    ChkBoxUppercase->setChecked(mp.SelectedGroups & 2);
    chkBoxNumbers->setChecked(mp.SelectedGroups & 4);
    chkBoxSpecialChr->setChecked(mp.SelectedGroups & 8);
    SetNumber(upMinNumberGroups, mp.MinGroups);
    SetNumber(nbMaxAge, mp.MaxAge);
    SetNumber(nbMinAge, mp.MinAge);
    SetNumber(nbHistory, mp.History);
    // Save.
    PasswordsDirEdit->setText(o.Passwords);
    BackupDirEdit->setText(o.Backups);
    chkAutoDeleteISFile->setChecked(o.AutoDeleteISFile);
    chkStoreServerFile->setChecked(o.StoreServerFile);
    chkAutoSave->setChecked(o.AutoSave);
    chkBackupOpen->setChecked(o.BackuponOpen);
    chkBackupOnSave->setChecked(o.BackuponSave);
    SetNumber(seNumberOfBackups, o.NumberOfBackups);
    // Clipboard.
    FLoadedClipDel = o.ClipDel;
    // The time box holds at most 3599 seconds, so a stored 7200 is shown as 59:59; FLoadedClipDel
    // keeps the real number. With the function off the box offers 30 seconds.
    chkDelFromClip->setChecked(o.ClipDel > 0);
    dtDeleteClipbroad->setTime(QTime(0, 0).addSecs(o.ClipDel > 0 ? std::min(o.ClipDel, 3599) : 30));
    chkActivateCMA->setChecked(o.ActivateCMA);
    // Layout.
    chkHideExpiredList->setChecked(o.HideExpiredList);
    chkHideExpiredSearch->setChecked(o.HideExpiredSearch);
    // Reset on each load, since a restore may follow a load that set it.
    FStandInFontIndex = -1;
    int font = cbGlobalFontName->findText(o.GlobalPassFontName);
    if (font < 0 && !o.GlobalPassFontName.isEmpty()) {
        // A family the system lacks: show the one the passwords are really drawn in.
        font = cbGlobalFontName->findText(QFontInfo(QFont(o.GlobalPassFontName, o.GlobalPassFontSize)).family());
        // Remembers that this choice is only a substitute. If the user does not pick another font,
        // SaveToSettings keeps the stored name, which works again once the font is installed.
        FStandInFontIndex = font;
    }
    cbGlobalFontName->setCurrentIndex(font);
    // Network.
    chkReconnectAuto->setChecked(o.ReconnectAuto);
    SetNumber(seReconnectAttempts, o.ReconnectAttempts);
    SetNumber(seReconnectIntreval, o.ReconnectInterval);
    cbSignInMode->setCurrentIndex(o.SignIn >= 0 && o.SignIn <= 5 ? o.SignIn : -1);
    cbServerIPV->setCurrentIndex(o.ServerIPV);
    cbLogonFormat->setCurrentIndex(o.LogonNameFormat);
    // For an editable box this sets the text even when the list has no such item.
    cbDefDomain->setCurrentText(o.DefDomain);
    cbDefUpnSuffix->setCurrentText(o.DefUpnSuffix);
    chkAutoOffline->setChecked(o.AutoOffline);
    // Browsers.
    cbBrowser1->setCurrentIndex(cbBrowser1->findText(o.PrimaryBrowser));
    chkAddonFill->setChecked(o.AddonFill);
    chkAddonSuggest->setChecked(o.AddonSuggest);
    // Warnings: a box is checked while its warning is shown.
    if (dmStorage && dmStorage->WarningStorage) {
        const TWarnings& w = dmStorage->WarningStorage->Warnings();
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) {
            chkWarning[i]->setText(w[i + 1]->Description);
            // The stored flag means suppressed and the box means shown, so the value is turned
            // round here and again when saving.
            chkWarning[i]->setChecked(!w[i + 1]->Checked);
        }
    }
    // Search.
    chkSearchDelay->setChecked(o.SearchDelay > 0);
    // When the delay is off, the number box keeps what it had, because 0 lies below its range.
    if (o.SearchDelay > 0) SetNumber(seSearchDelay, o.SearchDelay);
    chkDepthLimitedSearch->setChecked(o.DepthLimitedSearch > 0);
    if (o.DepthLimitedSearch > 0) SetNumber(seDepthLimitedSearch, o.DepthLimitedSearch);

    // The run key: read in every run.
    QString value;
    // Automatic start is not an option value: the run key's presence decides the first box, and
    // the delay within it decides the second.
    if (ReadRunKey(value)) {
        ckbLaunchStartup->setChecked(true);
        int seconds = 30;
        const bool delayed = RunKeyDelay(value, seconds);
        chkStartDelay->setChecked(delayed);
        // The slider ends at 300, so a longer delay in the key is shown as 300.
        if (delayed) trStartDelay->setValue(std::clamp(seconds, 0, 300));
    } else {
        ckbLaunchStartup->setChecked(false);
        chkStartDelay->setChecked(false);
    }
    // Cleared before the rules below run, so they work on a fully loaded form.
    FLoading = false;

    // Selecting items in code sends no activated signal, so the clash rule has to be started by
    // hand for both boxes.
    DblClickActionChange(cbDblClickAction1);
    DblClickActionChange(cbDblClickAction2);
    UpdateEnabling();
}

// Copies the controls back into the stores that LoadFromSettings read. ExecuteOptions calls it
// only after OK. A box without a selection generally leaves its option alone, so a value the
// dialog could not show survives.
void TfrmOptions::SaveToSettings()
{
    TOptionValues& o = Options();
    // General.
    if (cbStartState->currentIndex() >= 0) o.StartState = uint8_t(cbStartState->currentIndex());
    o.StartLocked = ckbStartLocked->isChecked();
    o.UseLastFileAtStart = chkUseLastFileAtStart->isChecked();
    o.StoreMRU = chkStoreMRU->isChecked();
    o.StoreSession = chkStoreSession->isChecked();
    if (cbLanguage->currentIndex() >= 0) o.Language = cbLanguage->currentData().toInt();
    if (cbTheme->currentIndex() >= 0) o.ColorTheme = cbTheme->currentIndex();
    // A stored mode of -1 is left alone, even when a policy has put another choice into the box.
    if (o.g_UpdateMode != -1 && cbUpdateMode->currentIndex() >= 0) o.g_UpdateMode = cbUpdateMode->currentIndex();
    if (o.g_UpdateInterval > 0) o.g_UpdateInterval = seUpdateInterval->value();
    // Actions: minutes in the boxes, seconds in the options; an untouched value stays as stored.
    auto seconds = [](QCheckBox* check, QSpinBox* box, int loaded) {
        // For a loaded 90 seconds the box shows 1. If it still shows 1, 90 is returned and not 60;
        // if the user sets 2, the result is 120. A clear check box gives 0, the stored form of
        // off.
        if (!check->isChecked()) return 0;
        if (loaded > 0 && std::max(1, loaded / 60) == box->value()) return loaded;
        return box->value() * 60;
    };
    o.AutoMinimizeT = seconds(CheckBoxAutoMinimize, nbAutominimize, FLoadedAutoMinimize);
    o.CloseAsMinimize = ckbCloseAsMinimize->isChecked();
    o.MinimizeToTray = chkMinimizeToTray->isChecked();
    o.SessionChangeMinimize = chkSessionChangeMinimize->isChecked();
    o.SuspendMinimize = chkSuspendMinimize->isChecked();
    o.AutoMinimizeLock = CheckBoxAMLock->isChecked();
    o.AutoLockOnMinimize = ckbAutoLockOnMinimize->isChecked();
    o.IdleMinimizeT = seconds(CheckBoxIdleMinimize, nbIdleMinimize, FLoadedIdle);
    o.OpenURLonAutoComplete = ckbOpenWeb->isChecked();
    o.DragDelay = trDragDelay->value();
    if (cbAutoCompletePos->currentIndex() >= 0) o.AutoCompletePos = cbAutoCompletePos->currentIndex();
    // No selection, -1, becomes action 0 before the cast; otherwise it would turn into 255.
    o.DblClckAction1 = uint8_t(std::max(0, cbDblClickAction1->currentIndex()));
    o.DblClckAction2 = uint8_t(std::max(0, cbDblClickAction2->currentIndex()));
    // Hotkeys.
    for (int i = 0; i < kHotKeyCount; ++i) o.*HotKeyOptions[i] = HotKeys[i]->HotKey();
    // Top Bar.
    o.TopBarMode = rbTopEdge->isChecked() ? 1 : rbBottomEdge->isChecked() ? 2 : 0;
    o.TopBarPosition = chkAlwaysTopLeft->isChecked() ? 0 : 1;
    o.TopBarAlwaysOnTop = chkAlwaysOnTop->isChecked();
    o.TopBarAutoHide = chkAutoHide->isChecked();
    if (cbBarMonitor->currentIndex() >= 0) o.TopBarMonitor = cbBarMonitor->currentIndex();
    o.TopBarShowCaptions = chkShowBarCaptions->isChecked();
    o.LargeTopbarButtons = chkLargeTopbarButtons->isChecked();
    o.TopBarGroupsDropDownHeight = nbTopBarDropDownHeight->value();
    o.ShowSearchBox = chkShowSearchBox->isChecked();
    o.TopBarSearchWidth = nbTopBarSearch->value();
    o.TopBarDatabaseWidth = nbTopBarDatabase->value();
    o.TopBarFolderWidth = nbTopBarFolder->value();
    o.TopBarPasswordWidth = nbTopBarPassword->value();
    // Anything but item 1 counts as the default colours, including no selection.
    o.DefaultColor = cbTopBarColor->currentIndex() != 1;
    if (!o.DefaultColor) {
        // The user's own colours are written only while they are in use, so changing to the
        // default colours does not erase the stored pair.
        o.TopBarColor1 = FColor1;
        o.TopBarColor2 = FColor2;
    }
    o.TopBarTransparency = uint8_t(nbTransparency->value());
    // Passwords.
    o.CheckExpired = chkCheckExpired->isChecked();
    // Written only while the check is on, so the stored number of days survives switching it off.
    if (o.CheckExpired) o.DaysWarnExpired = seDaysToWarn->value();
    if (cbExpiration->currentIndex() >= 0) o.ExpiryMode = cbExpiration->currentIndex();
    // Undoes the shift by one from loading.
    if (cbAutoComplete->currentIndex() >= 0) o.DefaultACM = uint8_t(cbAutoComplete->currentIndex() + 1);
    if (cbDefaultSequence->currentIndex() >= 0) o.DefaultSequence = cbDefaultSequence->currentText();
    // Taken by reference, so the lines below change the policy object itself.
    TMasterPasswordPolicy& mp = *LocalPolicy().MasterPassword;
    mp.MinLength = nbPassMinLength->value();
    mp.MeetCompexity = chkMasterPasswordMeetCompexity->isChecked();
    mp.IncludeAll = rbAllSymbolGroups->isChecked();
    mp.IncludeAtLeast = rbAtLeastSymbols->isChecked();
    mp.MinGroups = upMinNumberGroups->value();
    // Builds the same bits that LoadFromSettings takes apart; lowercase and numbers alone give 1 +
    // 4 = 5.
    mp.SelectedGroups = (chkboxLowercase->isChecked() ? 1 : 0) | (ChkBoxUppercase->isChecked() ? 2 : 0) |
                        (chkBoxNumbers->isChecked() ? 4 : 0) | (chkBoxSpecialChr->isChecked() ? 8 : 0);
    mp.MaxAge = nbMaxAge->value();
    mp.MinAge = nbMinAge->value();
    mp.History = nbHistory->value();
    // Save.
    o.Passwords = PasswordsDirEdit->text();
    o.Backups = BackupDirEdit->text();
    o.AutoDeleteISFile = chkAutoDeleteISFile->isChecked();
    o.StoreServerFile = chkStoreServerFile->isChecked();
    o.AutoSave = chkAutoSave->isChecked();
    o.BackuponOpen = chkBackupOpen->isChecked();
    o.BackuponSave = chkBackupOnSave->isChecked();
    o.NumberOfBackups = seNumberOfBackups->value();
    // Clipboard.
    const int picked = QTime(0, 0).secsTo(dtDeleteClipbroad->time());
    // Off is stored as 0. A time left as loaded keeps the exact stored number, so 7200, shown as
    // 59:59, stays 7200 and a stored 5 stays 5. Any other pick is saved with at least 10 seconds.
    if (!chkDelFromClip->isChecked()) o.ClipDel = 0;
    else if (FLoadedClipDel > 0 && std::min(FLoadedClipDel, 3599) == picked) o.ClipDel = FLoadedClipDel;
    else o.ClipDel = std::max(10, picked);
    o.ActivateCMA = chkActivateCMA->isChecked();
    // Layout.
    o.HideExpiredList = chkHideExpiredList->isChecked();
    o.HideExpiredSearch = chkHideExpiredSearch->isChecked();
    // Skips a substitute font that nobody changed, as well as an empty selection.
    if (cbGlobalFontName->currentIndex() >= 0 && cbGlobalFontName->currentIndex() != FStandInFontIndex)
        o.GlobalPassFontName = cbGlobalFontName->currentText();
    // Network.
    o.ReconnectAuto = chkReconnectAuto->isChecked();
    // The two numbers are disabled while reconnecting is off, so the stored ones are kept.
    if (o.ReconnectAuto) {
        o.ReconnectAttempts = seReconnectAttempts->value();
        o.ReconnectInterval = seReconnectIntreval->value();
    }
    if (cbSignInMode->currentIndex() >= 0) o.SignIn = cbSignInMode->currentIndex();
    if (cbServerIPV->currentIndex() >= 0) o.ServerIPV = cbServerIPV->currentIndex();
    if (cbLogonFormat->currentIndex() >= 0) o.LogonNameFormat = cbLogonFormat->currentIndex();
    o.DefDomain = cbDefDomain->currentText();
    o.DefUpnSuffix = cbDefUpnSuffix->currentText();
    o.AutoOffline = chkAutoOffline->isChecked();
    // Browsers: the name, and the command the main window opens addresses with.
    o.PrimaryBrowser = cbBrowser1->currentText();
    // Takes the command from the first line whose name matches. If no line matches, the previous
    // command stays.
    if (InstalledBrowsers) {
        for (const QString& line : std::as_const(*InstalledBrowsers))
            if (line.section(QLatin1Char('='), 0, 0) == o.PrimaryBrowser) {
                PrimaryBrowserCommand = line.section(QLatin1Char('='), 1);
                break;
            }
    }
    o.AddonFill = chkAddonFill->isChecked();
    o.AddonSuggest = chkAddonSuggest->isChecked();
    // Search.
    o.SearchDelay = chkSearchDelay->isChecked() ? seSearchDelay->value() : 0;
    // Off is stored as 0, which is how loading recognises it.
    o.DepthLimitedSearch = chkDepthLimitedSearch->isChecked() ? seDepthLimitedSearch->value() : 0;

    // The run key, never in a portable run.
    if (!IsPortable()) {
        // The delay goes into the key's command, with -1 when the delay box is clear; a slider at
        // 0 is still passed as a delay of 0. A clear start box removes the key.
        if (ckbLaunchStartup->isChecked())
            WriteRunKey(ProgramFileName(), chkStartDelay->isChecked() ? trStartDelay->value() : -1);
        else
            DeleteRunKey();
    }
    // Warnings: entry n is suppressed while its box is clear; entry 4 follows entry 1.
    if (dmStorage && dmStorage->WarningStorage) {
        TWarnings& w = dmStorage->WarningStorage->Warnings();
        // The same mapping as in loading, box i to entry i + 1, with the same stop when fewer
        // entries exist.
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) w[i + 1]->Checked = !chkWarning[i]->isChecked();
        // Has to come after the loop, which has just written the hidden fourth box into that
        // entry.
        if (w.Count() > wnWeakMasterPassword) w[wnWeakMasterPassword]->Checked = w[wnWeakPassword]->Checked;
    }
    // Comes last, so the published options hold every change made above.
    PublishOptions(o);
}

// ---------------------------------------------------------------------------------------------
// Policy, defaults, showing

void TfrmOptions::ApplyPolicyLocks()
{
    // Puts the values a policy prescribes into the controls and locks them. It runs when the
    // dialog is shown and around a restore. Controls without a prescribed value stay open, apart
    // from the master password group.
    const TPolicyContainer& policy = LocalPolicy();
    if (!policy.Active) return;
    const TOptionsPolicy& p = *policy.OptionsPolicy;
    // A state of 0 means the policy says nothing about this box. For any other state the box takes
    // the prescribed value before it is locked.
    auto byteLock = [this](uint8_t state, QCheckBox* box) {
        if (state == 0) return;
        box->setChecked(PolicyStateIsOn(state));
        Lock(box);
    };
    byteLock(p.UseLastFileAtStart, chkUseLastFileAtStart);
    byteLock(p.StoreMRU, chkStoreMRU);
    byteLock(p.CloseSessionChange, chkSessionChangeMinimize);
    byteLock(p.CloseSuspend, chkSuspendMinimize);
    byteLock(p.CloseAutoMinimize, CheckBoxAMLock);
    byteLock(p.CloseOnMinimize, ckbAutoLockOnMinimize);
    // Locks without setting a value: the controls keep what LoadFromSettings showed. The same goes
    // for the clipboard time, the number of backups and the expiry mode below.
    if (p.CloseIdle >= 0) {
        Lock(CheckBoxIdleMinimize);
        Lock(nbIdleMinimize);
    }
    if (p.ClipDel >= 0) {
        Lock(chkDelFromClip);
        Lock(dtDeleteClipbroad);
    }
    byteLock(p.ClipCMA, chkActivateCMA);
    byteLock(p.AutoSave, chkAutoSave);
    byteLock(p.BackupOnSave, chkBackupOnSave);
    byteLock(p.BackupOnOpen, chkBackupOpen);
    byteLock(p.AutoDeleteISFile, chkAutoDeleteISFile);
    byteLock(p.StoreServerFile, chkStoreServerFile);
    if (p.NumberOfBackups > 0) {
        Lock(seNumberOfBackups);
        Lock(lblNumberOfBackups);
    }
    if (p.Expiration >= 0) {
        Lock(cbExpiration);
        Lock(lblExpiration);
    }
    // Here -1 stands for not prescribed, so mode 0 can be prescribed. The caption is locked with
    // its box so that both look disabled.
    if (p.UpdateMode != -1) {
        cbUpdateMode->setCurrentIndex(p.UpdateMode);
        Lock(cbUpdateMode);
        Lock(lblUpdateMode);
    }
    if (p.UpdateInterval > 0) {
        // SetNumber again, so a prescribed interval outside 1 to 365 is shown in full.
        SetNumber(seUpdateInterval, p.UpdateInterval);
        Lock(seUpdateInterval);
        Lock(lblUpdateInterval);
    }
    if (p.DefaultAuthMode >= 0) {
        cbSignInMode->setCurrentIndex(p.DefaultAuthMode);
        Lock(cbSignInMode);
        Lock(lblSignInMode);
    }
    if (p.LogonFormat >= 0) {
        cbLogonFormat->setCurrentIndex(p.LogonFormat);
        Lock(cbLogonFormat);
        Lock(lblLogonFormat);
    }
    if (!p.DefDomain.isEmpty()) {
        cbDefDomain->setCurrentText(p.DefDomain);
        Lock(cbDefDomain);
        Lock(lblDefDomain);
    }
    if (!p.DefUpnSuffix.isEmpty()) {
        cbDefUpnSuffix->setCurrentText(p.DefUpnSuffix);
        Lock(cbDefUpnSuffix);
        Lock(lblDefUpnSuffix);
    }
    if (p.InternetProtocol >= 0) {
        cbServerIPV->setCurrentIndex(p.InternetProtocol);
        Lock(cbServerIPV);
        Lock(lblServerIPV);
    }
    // Setting values above may have changed what depends on them. Enable respects the locks, so
    // this does not open a locked control.
    UpdateEnabling();
    // With an active policy the whole group is locked without a condition. The children are
    // recorded one by one as well, because UpdateEnabling asks Enable about them singly.
    Lock(grpMasterPassword);
    for (QWidget* w : grpMasterPassword->findChildren<QWidget*>()) Lock(w);
}

// Puts the default values into Options() at once and shows them in the open dialog. The default
// hot keys go only into the controls and reach the options with OK.
void TfrmOptions::RestoreDefaultClick()
{
    LoadDefaultSettings(Options());
    // The defaults have overwritten what the policy had set in the options, so it is applied again
    // before they are shown. The main window does this if there is one; otherwise it is done
    // directly.
    if (TfrmMain* main = MainWindow()) main->ApplyPolicy();
    else ApplyOptionsPolicy(LocalOptionsPolicy());
    ApplyPolicyLocks();
    LoadFromSettings();
    // Needed after loading, because LoadFromSettings sets locked controls too and may replace the
    // values the policy prescribes.
    ApplyPolicyLocks();
    // Comes after the load, which would otherwise put the options' hot keys back into the
    // controls.
    for (int i = 0; i < kHotKeyCount; ++i) HotKeys[i]->SetHotKey(DefaultHotKeys[i]);
}

void TfrmOptions::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They must not start the first-show work again.
    if (!e->spontaneous()) FormShow();
}

// Reduces the dialog to the language and theme, browser and add-on groups on one panel. The
// controls are moved and not copied, so loading and saving work the same way as with the cards.
void TfrmOptions::ApplyBeginnerMode()
{
    // Set before UpdateTexts, which adds the beginner suffix to the caption and, through
    // FitToTexts, would otherwise size the window for the cards.
    setProperty("BeginnerMode", true);
    UpdateTexts();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // 540 by 640 scaled pixels, limited to the usable area of the screen.
    resize(std::min(work.width(), ScaledPixels(this, 540)), std::min(work.height(), ScaledPixels(this, 640)));
    CardPanel->hide();
    vtLocations->hide();
    pnlBeginner->show();
    pnlBeginner->raise();
    auto* layout = static_cast<QVBoxLayout*>(pnlBeginner->layout());
    for (QGroupBox* g : {grpUserInterface, grpBrowser, grpAddons}) {
        // Changing the parent hides a widget in Qt, which is why show() follows once the group is
        // in its new layout.
        g->setParent(pnlBeginner);
        layout->addWidget(g);
        g->show();
    }
    layout->addStretch();
    grpUserInterface->setFocus();
    setProperty("HelpKeyword", QStringLiteral("beginner-mode"));
}

// The last preparation before the user sees the dialog; the values are already loaded at this
// point. The order matters: enabling rules first, policy locks last, so that prescribed values
// have the final word.
void TfrmOptions::FormShow()
{
    setProperty("HelpKeyword", QString::fromLatin1(Cards()[ActiveCard()].HelpKeyword));
    // Mode 1 asks for the reduced dialog. The visibility test keeps the groups from being moved a
    // second time on a later show.
    if (Options().Mode == 1 && !pnlBeginner->isVisible()) ApplyBeginnerMode();
    // Polished now: the sizes the texts of the active language need are final.
    FitToTexts();
    UpdateEnabling();
    // False, because nobody has clicked: the loaded auto-hide and always-on-top values of a docked
    // bar are kept.
    TopBarPositionRule(false);
    SetDragDelayLabel();
    ApplyPolicyLocks();
    // Gives the button room for its text plus 12 scaled pixels, measured with its own font.
    btnRestoreDefault->setMinimumWidth(btnRestoreDefault->fontMetrics().horizontalAdvance(btnRestoreDefault->text()) +
                                       ScaledPixels(this, 12));
    // Puts the cursor at the end without selecting, so typing does not replace a loaded domain or
    // suffix.
    if (QLineEdit* e = cbDefDomain->lineEdit()) e->end(false);
    if (QLineEdit* e = cbDefUpnSuffix->lineEdit()) e->end(false);
}

// ---------------------------------------------------------------------------------------------

TfrmOptions* OptionsForm() { return GOptionsForm; }

// Runs the dialog on the given card and returns true only if the user confirmed and the values
// were saved. After Cancel, SaveToSettings is not called and the return value is false.
bool ExecuteOptions(int card)
{
    // Held until the function returns, so it also covers saving and updating the top bar.
    TModalDialogGuard modal;
    // Without a visible main window the dialog stands alone, with its own taskbar entry.
    TfrmMain* main = MainWindow();
    TfrmOptions form(main && main->isVisible() ? main : nullptr);
    // Set before the values are loaded, so OptionsForm() already finds the form during loading and
    // while exec runs.
    GOptionsForm = &form;
    // The card and the values are set before exec, so the dialog opens complete and showEvent
    // works on loaded values.
    form.ShowCard(card);
    form.LoadFromSettings();
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveToSettings();
    // A shown top bar takes its options at once.
    if (TfrmTopBar* bar = TopBarForm(); bar && bar->isVisible()) bar->ApplyOptions();
    return true;
}

void RegisterOptionsDialog()
{
    // The main window calls the dialog through this stored function and passes the card to open.
    TfrmMain::OptionsDialogRoutine() = [](int page) { return ExecuteOptions(page); };
}

// An empty function marks the dialog as not registered, which is what the test below looks at.
void UnregisterOptionsDialog() { TfrmMain::OptionsDialogRoutine() = nullptr; }

bool IsOptionsDialogRegistered() { return bool(TfrmMain::OptionsDialogRoutine()); }
