/*
 * Builds the options dialog's frame and runs it modally. The constructor has FormCreate make the
 * controls and the navigation tree, then UpdateTexts fills in the words of the active language. A
 * card's index ties everything together: it selects the row in the Cards table, the tree node, the
 * entry in Card and the page in the stack. ExecuteOptions loads the settings before showing the
 * form and saves them only after OK; the first-show work, such as beginner mode and policy locks,
 * runs from showEvent in between. Pickers and the browser launch go through replaceable functions.
 */
#include "tooldialogs/flOptionsDialog.h"
#include "services/flListCommands.h"

#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "shell/keyboard/VirtualKbd.h"
#include "tooldialogs/flHotKeyEdit.h"
#include "tooldialogs/flOptionsDialogInternal.h"
#include "views/topbar/flTopBar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Points at a form that lives on the stack of ExecuteOptions, so it owns nothing; the form's
// destructor clears it.
TfrmOptions* GOptionsForm = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------------
// The card table

const std::array<TfrmOptions::TCard, kOptionCardCount>& TfrmOptions::Cards()
{
    // Row order is the card index used by the tree, the stack and ShowCard's callers, so moving a
    // row means moving its page too. The second column is a text key for siLang, not text to show.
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

// Returns a reference to the static function, so assigning to the result replaces the picker for
// the rest of the run. The default gives an empty string when the user cancels.
std::function<QString(QWidget*, const QString&)>& TfrmOptions::FolderPickerProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), FileDialogStart(QStringLiteral("OptionsFolder"), start));
    };
    return probe;
}

// Replaceable in the same way as the folder picker. Cancelling yields an invalid QColor, so a
// caller must check isValid() before taking the result.
std::function<QColor(QWidget*, const QColor&)>& TfrmOptions::ColorPickerProbe()
{
    static std::function<QColor(QWidget*, const QColor&)> probe = [](QWidget* parent, const QColor& initial) {
        return QColorDialog::getColor(initial, parent);
    };
    return probe;
}

std::function<bool(const QString&, QString&)>& TfrmOptions::OpenPageProbe()
{
    // errorText is written only on failure; on success the caller's string keeps what it held. A
    // true result means that the desktop accepted the request, not that the page loaded.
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
    // Has to come before UpdateTexts, which uses the labels, boxes and tree without null checks.
    FormCreate();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

TfrmOptions::~TfrmOptions()
{
    // The keyboard gets its press effect back.
    DisablePressEffect = FDisablePressEffect;
    // Compares first, so that destroying a form that is not the registered one leaves the pointer
    // alone.
    if (GOptionsForm == this) GOptionsForm = nullptr;
}

// Returns the inner page for a builder to fill, while Card keeps the scroll area around it;
// FitToTexts relies on that when it casts Card entries back to QScrollArea.
QWidget* TfrmOptions::NewCard(int index)
{
    auto* scroll = new QScrollArea(CardPanel);
    scroll->setObjectName(QString::fromLatin1(Cards()[index].Name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    // addWidget appends, so a page's stack position equals its card index only if the pages are
    // created in ascending index order.
    CardPanel->addWidget(scroll);
    Card[index] = scroll;
    return page;
}

void TfrmOptions::FormCreate()
{
    // The old value is kept for the destructor, because the flag is shared beyond this dialog and
    // is changed only while the form exists.
    FDisablePressEffect = DisablePressEffect;
    DisablePressEffect = false;

    vtLocations = new QTreeWidget(this);
    vtLocations->setObjectName(QStringLiteral("vtLocations"));
    vtLocations->setHeaderHidden(true);
    vtLocations->setRootIsDecorated(false);
    vtLocations->setFixedWidth(ScaledPixels(this, 170));
    CardPanel = new QStackedWidget(this);
    CardPanel->setObjectName(QStringLiteral("CardPanel"));
    pnlBeginner = new QWidget(this);
    pnlBeginner->setObjectName(QStringLiteral("pnlBeginner"));
    // ApplyBeginnerMode casts this layout to QVBoxLayout without checking, so the type must stay
    // in step with it.
    pnlBeginner->setLayout(new QVBoxLayout);
    pnlBeginner->hide();

    // The builders run in the order of the card table, before the navigation handler and ShowCard
    // need the pages.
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
    middle->addWidget(pnlBeginner, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(middle, 1);
    all->addLayout(bottom);
    resize(ScaledPixels(this, 760), ScaledPixels(this, 560));

    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRestoreDefault, &QPushButton::clicked, this, [this] { RestoreDefaultClick(); });

    BuildNavigation();
    // The tree drives the stack: a new current node turns bold, brings up its page and sets the
    // help keyword. Either pointer can be null: there is no old node at the first selection, and
    // no new one when the tree loses its current item.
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
        setProperty("HelpKeyword", QString::fromLatin1(Cards()[index].HelpKeyword));
    });
    // Comes after the connect, so that the first selection already runs the handler and makes the
    // first node bold.
    ShowCard(0);
    FillBrowsers();
    FillFonts();
}

// Each node carries its card index in UserRole, the image index in UserRole + 1 and the text key
// in UserRole + 2. The selection handler reads the index from the node. Without dmStorage the
// nodes simply have no icons.
void TfrmOptions::BuildNavigation()
{
    vtLocations->clear();
    for (int i = 0; i < kOptionCardCount; ++i) {
        auto* node = new QTreeWidgetItem(vtLocations);
        node->setText(0, siLang.Tx(QString::fromLatin1(Cards()[i].Text)));
        node->setData(0, Qt::UserRole + 2, QString::fromLatin1(Cards()[i].Text));
        node->setData(0, Qt::UserRole, i);
        node->setData(0, Qt::UserRole + 1, Cards()[i].Image);
        if (dmStorage) node->setIcon(0, dmStorage->svgSmall.Icon(Cards()[i].Image));
    }
}

void TfrmOptions::ShowCard(int index)
{
    // An index outside the table opens the first card instead of failing: -1 and 12 both become 0.
    if (index < 0 || index >= kOptionCardCount) index = 0;
    vtLocations->setCurrentItem(vtLocations->topLevelItem(index));
    CardPanel->setCurrentIndex(index);
    setProperty("HelpKeyword", QString::fromLatin1(Cards()[index].HelpKeyword));
}

int TfrmOptions::ActiveCard() const { return CardPanel->currentIndex(); }

void TfrmOptions::FitToTexts()
{
    // The navigation is as wide as its widest card name (bold while chosen).
    QFont bold = vtLocations->font();
    // Measured in bold because the selected node is drawn so; with the normal font a name could
    // fit until it is chosen.
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < vtLocations->topLevelItemCount(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(vtLocations->topLevelItem(i)->text(0)));
    // 170 scaled pixels is the lower limit. At a scale of one, a widest name of 150 with an icon
    // width of 16 gives 150 + 16 + 40 = 206, while a name of 90 gives 146 and the width stays 170.
    vtLocations->setFixedWidth(
        std::max(ScaledPixels(this, 170), widest + vtLocations->iconSize().width() + ScaledPixels(this, 40)));
    // Longer texts of other languages widen the dialog, so that no card needs to scroll sideways.
    int cardWidth = 0, cardHeight = 0;
    for (QWidget* card : Card) {
        auto* scroll = qobject_cast<QScrollArea*>(card);
        if (!scroll || !scroll->widget()) continue;
        // Asks the page inside, not the scroll area, whose own minimum says little about the
        // content it can scroll.
        const QSize hint = scroll->widget()->minimumSizeHint();
        cardWidth = std::max(cardWidth, hint.width());
        cardHeight = std::max(cardHeight, hint.height());
    }
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // A layout can report a spacing of -1 when the style has no single value, hence the lower
    // bound of 0.
    const int spacing = layout() ? std::max(0, layout()->spacing()) : 0;
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Capped at the screen's available area, so on a small screen a card may still have to scroll.
    const int width = std::min(work.width(), margins.left() + vtLocations->width() + 2 * spacing + cardWidth +
                                                 margins.right() + ScaledPixels(this, 8));
    const int height = std::min(work.height(), margins.top() + cardHeight + spacing +
                                                   btnRestoreDefault->sizeHint().height() + margins.bottom() +
                                                   ScaledPixels(this, 8));
    // Only enlarges, each direction on its own: a 760 x 560 dialog that needs 900 x 500 becomes
    // 900 x 560. Beginner mode is left out because it sets its own size and hides the cards
    // measured here.
    if (!property("BeginnerMode").toBool() && (this->width() < width || this->height() < height))
        resize(std::max(this->width(), width), std::max(this->height(), height));
}

// Runs at creation, on each language change and on entering beginner mode, so it must give the
// same result when repeated. Texts are therefore rebuilt from keys, indexes and item data, not
// from what the controls currently show.
void TfrmOptions::UpdateTexts()
{
    setWindowTitle(siLang.Tx(QStringLiteral("frmOptions.Caption")) +
                   (property("BeginnerMode").toBool() ? siLang.Tx(QStringLiteral("IDS_0")) : QString()));
    for (int i = 0; i < kOptionCardCount && i < vtLocations->topLevelItemCount(); ++i)
        vtLocations->topLevelItem(i)->setText(0, siLang.Tx(QString::fromLatin1(Cards()[i].Text)));
    SetStartDelayLabel();
    SetDragDelayLabel();
    for (QToolButton* b : HotKeyClearButtons) b->setToolTip(siLang.Tx(QStringLiteral("txtClear")));
    for (THotKey* hk : HotKeys) hk->setText(ShortcutToText(hk->HotKey()));
    if (cbBarMonitor->count() > 0) cbBarMonitor->setItemText(0, siLang.Tx(QStringLiteral("txtMainDisplay")));
    // Item 0 is the main display; the others show their own item index, so item 1 gets the number
    // 1.
    for (int i = 1; i < cbBarMonitor->count(); ++i)
        cbBarMonitor->setItemText(i, siLang.Tx(QStringLiteral("STR_8")).replace(QStringLiteral("%d"), QString::number(i)));
    dtDeleteClipbroad->setDisplayFormat(siLang.Tx(QStringLiteral("txtClipboardTime")));
    // The browser's identity is in the item data, which lets its display name be made anew without
    // touching the selection.
    for (int i = 0; i < cbBrowser1->count(); ++i)
        cbBrowser1->setItemText(i, BrowserDisplayName(cbBrowser1->itemData(i).toString()));
    FitToTexts();
    // The warnings' descriptions come with the stored warnings.
    if (dmStorage && dmStorage->WarningStorage) {
        const TWarnings& w = dmStorage->WarningStorage->Warnings();
        // Box i shows warning i + 1, so warning 0 has no box here. With a Count() of 5, boxes 0 to
        // 3 are filled and the rest keep their text.
        for (int i = 0; i < 12 && i + 1 < w.Count(); ++i) chkWarning[i]->setText(w[i + 1]->Description);
    }
}

void TfrmOptions::SetStartDelayLabel()
{
    const int seconds = trStartDelay->value();
    // The count form is chosen while the text still has its %d; the number goes in afterwards.
    lblStartDelay->setText(ChooseCountForms(siLang.Tx(QStringLiteral("IDS_1313")), {seconds})
                               .replace(QStringLiteral("%d"), QString::number(seconds)));
}

void TfrmOptions::SetDragDelayLabel()
{
    lblDragDelay->setText(
        siLang.Tx(QStringLiteral("ID_DELAY")).replace(QStringLiteral("%d"), QString::number(trDragDelay->value())));
}

// ---------------------------------------------------------------------------------------------
// Showing

void TfrmOptions::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; the setup must not run again for those.
    if (!e->spontaneous()) FormShow();
}

void TfrmOptions::ApplyBeginnerMode()
{
    // Set before UpdateTexts, which reads the property for the window title and, through
    // FitToTexts, to leave the size alone.
    setProperty("BeginnerMode", true);
    UpdateTexts();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(std::min(work.width(), ScaledPixels(this, 540)), std::min(work.height(), ScaledPixels(this, 640)));
    CardPanel->hide();
    vtLocations->hide();
    pnlBeginner->show();
    pnlBeginner->raise();
    auto* layout = static_cast<QVBoxLayout*>(pnlBeginner->layout());
    for (QGroupBox* g : {grpUserInterface, grpBrowser, grpAddons}) {
        // Takes the group out of its card. setParent hides a widget, so the show() below is
        // needed. Nothing here moves the groups back: the change lasts for the life of the form.
        g->setParent(pnlBeginner);
        layout->addWidget(g);
        g->show();
    }
    layout->addStretch();
    grpUserInterface->setFocus();
    setProperty("HelpKeyword", QStringLiteral("beginner-mode"));
}

void TfrmOptions::FormShow()
{
    // Set before the beginner check, since ApplyBeginnerMode replaces it with its own keyword.
    setProperty("HelpKeyword", QString::fromLatin1(Cards()[ActiveCard()].HelpKeyword));
    // The visibility test keeps a second show from moving the groups and adding another stretch.
    if (Options().Mode == 1 && !pnlBeginner->isVisible()) ApplyBeginnerMode();
    // Polished now: the sizes the texts of the active language need are final.
    FitToTexts();
    UpdateEnabling();
    TopBarPositionRule(false);
    SetDragDelayLabel();
    ApplyPolicyLocks();
    btnRestoreDefault->setMinimumWidth(btnRestoreDefault->fontMetrics().horizontalAdvance(btnRestoreDefault->text()) +
                                       ScaledPixels(this, 12));
    // lineEdit() is null for a box that is not editable. end(false) puts the cursor at the end
    // without selecting the text.
    if (QLineEdit* e = cbDefDomain->lineEdit()) e->end(false);
    if (QLineEdit* e = cbDefUpnSuffix->lineEdit()) e->end(false);
}

// ---------------------------------------------------------------------------------------------

TfrmOptions* OptionsForm() { return GOptionsForm; }

// The form is local, so pointers to it, including the one from OptionsForm(), are valid only until
// this returns. On cancel nothing is saved and the result is false.
bool ExecuteOptions(int card)
{
    TModalDialogGuard modal;
    // Without a visible main window the dialog stands alone, with its own taskbar entry.
    TfrmMain* main = MainWindow();
    TfrmOptions form(main && main->isVisible() ? main : nullptr);
    GOptionsForm = &form;
    // Card and values are set before exec(), because showing the form triggers FormShow, which
    // works on the loaded controls.
    form.ShowCard(card);
    form.LoadFromSettings();
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveToSettings();
    // A shown top bar takes its options at once.
    if (TfrmTopBar* bar = TopBarForm(); bar && bar->isVisible()) bar->ApplyOptions();
    return true;
}

// Assigns the function the main window keeps for this command, so registering twice just replaces
// it. Unregistering empties it, which is what IsOptionsDialogRegistered tests.
void RegisterOptionsDialog()
{
    TfrmMain::OptionsDialogRoutine() = [](int page) { return ExecuteOptions(page); };
}

void UnregisterOptionsDialog() { TfrmMain::OptionsDialogRoutine() = nullptr; }

bool IsOptionsDialogRegistered() { return bool(TfrmMain::OptionsDialogRoutine()); }
