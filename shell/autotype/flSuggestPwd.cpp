// The chooser "Multiple entries found".
#include "shell/autotype/flSuggestPwd.h"

#include "model/flInfoItems.h"
#include "platform/flWait.h"
#include "platform/flX11Windows.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Set by RunChooser. QPointer turns null by itself when the dialog is deleted, so
// SuggestPasswordsForm returns null between runs.
QPointer<TfrmSuggestPasswords> GChooser;

// The chooser asks the window manager for the foreground instead of clicking itself.
void RequestForeground(QWidget* w)
{
    // winId() is an X11 window id only on the xcb platform; elsewhere activateWindow() is the sole
    // request.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) fl::X11RequestActivation(uint32_t(w->winId()));
    w->activateWindow();
}

} // namespace

TfrmSuggestPasswords::TfrmSuggestPasswords(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSuggestPasswords"));
    lvPasswords = new QTreeWidget(this);
    lvPasswords->setObjectName(QStringLiteral("lvPasswords"));
    lvPasswords->setColumnCount(3); // "lvPasswords.Columns" names them
    lvPasswords->setRootIsDecorated(false);
    lvPasswords->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPasswords->setColumnWidth(0, 180);
    lvPasswords->setColumnWidth(1, 150);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (SelectedEntry()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK follows the selection. A double click goes through btnOk->click(), which does nothing
    // while the button is disabled.
    connect(lvPasswords, &QTreeWidget::itemSelectionChanged, this,
            [this] { btnOk->setEnabled(!lvPasswords->selectedItems().isEmpty()); });
    connect(lvPasswords, &QTreeWidget::itemDoubleClicked, this, [this] { btnOk->click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvPasswords, 1);
    layout->addLayout(buttons);
    resize(520, 300);
    btnOk->setEnabled(false);
    siLang.Attach(this);
}

// Each row stores its index into FEntries under Qt::UserRole, and SelectedEntry maps it back:
// three entries give rows carrying 0, 1 and 2. Only the pointers are copied, so the entries must
// live until the choice has been read.
void TfrmSuggestPasswords::Fill(const std::vector<TInfo2Item*>& AEntries)
{
    FEntries = AEntries;
    lvPasswords->clear();
    // The icons come from the active view; without one that is an IEntryEditingView the rows
    // simply have no icon.
    auto* view = dynamic_cast<IEntryEditingView*>(ActiveView());
    for (size_t i = 0; i < AEntries.size(); ++i) {
        TInfo2Item* e = AEntries[i];
        auto* row = new QTreeWidgetItem(lvPasswords, {e->ID(), e->GetLogin(), e->GetURL()});
        row->setData(0, Qt::UserRole, qulonglong(i));
        if (view) row->setIcon(0, view->imlMainSmall(e->ImageIndex()));
    }
    // Selecting the first row fires itemSelectionChanged and so enables OK; an empty list leaves
    // it disabled.
    if (lvPasswords->topLevelItemCount() > 0) {
        lvPasswords->setCurrentItem(lvPasswords->topLevelItem(0));
        lvPasswords->topLevelItem(0)->setSelected(true);
        lvPasswords->setFocus();
    }
}

TInfo2Item* TfrmSuggestPasswords::SelectedEntry() const
{
    const QList<QTreeWidgetItem*> selected = lvPasswords->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const size_t i = selected.first()->data(0, Qt::UserRole).toULongLong();
    return i < FEntries.size() ? FEntries[i] : nullptr;
}

void TfrmSuggestPasswords::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Deferred to the event loop, because TakeForeground pumps events and would otherwise do so
    // inside the show event. The call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, &TfrmSuggestPasswords::TakeForeground);
}

void TfrmSuggestPasswords::TakeForeground()
{
    // The pumped events may close or delete this dialog, so self is tested after each wait before
    // any member is touched.
    QPointer<TfrmSuggestPasswords> self(this);
    fl::SleepPumping(100, nullptr, 10);
    if (!self || !isVisible()) return;
    RequestForeground(this);
    fl::SleepPumping(100, nullptr, 10);
    if (self && isVisible() && lvPasswords->isEnabled()) lvPasswords->setFocus();
}

TfrmSuggestPasswords* SuggestPasswordsForm() { return GChooser.data(); }

namespace {

TInfo2Item* RunChooser(uint32_t target, const std::vector<TInfo2Item*>& entries, bool touchMainWindow)
{
    delete GChooser.data();
    auto* chooser = new TfrmSuggestPasswords;
    GChooser = chooser;
    chooser->FTargetWindow = target;
    chooser->Fill(entries);

    ITopBar* topBar = TopBarActive ? TopBarWindow() : nullptr;
    TfrmMain* main = MainWindow();
    struct TRestore {
        bool Touch;
        ITopBar* TopBar;
        TfrmMain* Main;
        TfrmSuggestPasswords* Chooser;
        // Set only after main->hide(), so a main window that this run did not hide is left as it
        // is.
        bool Hidden = false;
        // Runs on every way out of RunChooser, exceptions included. The saved values are copied
        // before the chooser that holds them is deleted. The target window is activated last,
        // since the main window's return could otherwise take the foreground from it.
        ~TRestore()
        {
            const bool oldVisible = Chooser->FOldVisible;
            const uint32_t target = Chooser->FTargetWindow;
            delete Chooser;
            if (!Touch) return;
            if (TopBar) TopBar->SetRefreshPaused(false);
            else if (Hidden && Main && !IsMinimized) Main->setVisible(oldVisible);
            if (target && QGuiApplication::platformName() == QLatin1String("xcb")) fl::X11RequestActivation(target);
        }
    } restore{touchMainWindow, topBar, main, chooser};
    if (touchMainWindow) {
        if (topBar) {
            topBar->SetRefreshPaused(true);
        } else if (main && !IsMinimized) {
            chooser->FOldVisible = main->isVisible();
            main->hide();
            restore.Hidden = true;
        }
    }
    const int result = chooser->exec();
    // The selection is read before the destructor of restore deletes the chooser. The returned
    // entry comes from the caller's list, not from the dialog.
    return result == QDialog::Accepted ? chooser->SelectedEntry() : nullptr;
}

} // namespace

TInfo2Item* SelectSuggestedEntry(uint32_t ATargetWindow, const std::vector<TInfo2Item*>& AEntries)
{
    return RunChooser(ATargetWindow, AEntries, true);
}

TInfo2Item* SelectSuggestedEntryModal(uint32_t ATargetWindow, const std::vector<TInfo2Item*>& AEntries)
{
    return RunChooser(ATargetWindow, AEntries, false);
}
