/*
 * Answers another program's question about which entry fits its files. SelectPasswordEntry gathers
 * the matches with Collect, answers at once for a single match or the entry last used, and
 * otherwise runs TfrmSelectPassword. The dialog sorts its rows by two file-level variables that
 * outlast it, starts a countdown when shown, and cancels itself on timeout or when another window
 * takes over. Its event loop can change or close the database meanwhile, so the choice comes back
 * as a fingerprint and is looked up afresh.
 */
#include "shell/automation/flSelectPassword.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flX11Windows.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/flLastUsedEntry.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QCheckBox>
#include <QCollator>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Sort state for the whole run: "User name", ascending.
int GSortColumn = 1;
int GSortDirection = 1;

// One role with two uses: column 0 holds the entry pointer under it, column 1 the fingerprint
// string.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kTimeRole = Qt::UserRole + 1;

// Compares the date column by the raw time under kTimeRole, since formatted dates compared as text
// need not come out in time order. The other columns compare their text by locale rules.
class TEntryRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == 2) return data(2, kTimeRole).toDouble() < other.data(2, kTimeRole).toDouble();
        static const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseSensitive);
            return c;
        }();
        return collator.compare(text(column), other.text(column)) < 0;
    }
};

bool SameFileName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Whether one of the entry's fields (folder and name) is one of the files.
bool ListsFile(const TInfo2Item& entry, const QStringList& files)
{
    const TPswFields& fields = entry.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        // The field's value is the folder and its name the file name: value "/home/docs" with name
        // "a.zip" gives "/home/docs/a.zip". A value that already ends in a slash gives the same
        // path.
        QString folder = fields[i]->GetValue();
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        const QString path = folder + fields[i]->Name();
        for (const QString& file : files)
            if (SameFileName(path, file)) return true;
    }
    return false;
}

// Goes depth first, so found keeps the order of the tree. The pointers are borrowed from the
// database's items and hold only as long as those exist.
void Collect(TPassFile* db, const TInfo2Items& items, const QStringList& files, std::vector<TInfo2Item*>& found)
{
    for (const auto& item : items) {
        if (item->IsGroup()) {
            Collect(db, item->SubItems(), files, found);
            continue;
        }
        if (item->InfoClass() != icEncryptedFile || !ListsFile(*item, files)) continue;
        try {
            // A refusal arrives as EAbort and skips the push_back below. Other exceptions pass
            // through and end the whole search.
            dmStorage->CheckItemPolicy(db, item.get(), arRead, false, true);
            found.push_back(item.get());
        } catch (const EAbort&) {
            // not readable for this user: not offered
        }
    }
}

} // namespace

TfrmSelectPassword::TfrmSelectPassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmSelectPassword"));
    setWindowFlag(Qt::Window, true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    lblMainInstruction = new QLabel(this);
    lblMainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    QFont f = lblMainInstruction->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblMainInstruction->setFont(f);

    lvPasswords = new QTreeWidget(this);
    lvPasswords->setObjectName(QStringLiteral("lvPasswords"));
    lvPasswords->setRootIsDecorated(false);
    lvPasswords->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvPasswords->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPasswords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPasswords->setColumnCount(5); // "lvPasswords.Columns" names them
    const int widths[] = {225, 135, 180, 150, 150};
    for (int i = 0; i < 5; ++i) lvPasswords->setColumnWidth(i, qRound(widths[i] * logicalDpiX() / 96.0));
    lvPasswords->header()->setSectionsClickable(true);
    lvPasswords->header()->setSortIndicatorShown(true);

    chkAutoClosePasswordSelect = new QCheckBox(this);
    chkAutoClosePasswordSelect->setObjectName(QStringLiteral("chkAutoClosePasswordSelect"));
    btnIgnore = new QPushButton(this);
    btnIgnore->setObjectName(QStringLiteral("btnIgnore"));
    btnIgnore->setAutoDefault(false);
    bbnCancel = new QPushButton(this);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    bbnCancel->setAutoDefault(false);
    bbnOk = new QPushButton(this);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnOk->setDefault(true);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 12, 12, 12);
    content->addWidget(lblMainInstruction);
    content->addWidget(lvPasswords, 1);
    content->addWidget(chkAutoClosePasswordSelect);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnIgnore);
    buttons->addStretch();
    buttons->addWidget(bbnCancel);
    buttons->addWidget(bbnOk);
    content->addLayout(buttons);
    FormLayout()->addLayout(content, 1);
    resize(qRound(700 * logicalDpiX() / 96.0), qRound(360 * logicalDpiY() / 96.0));

    // A result of its own, neither Accepted (1) nor Rejected (0). SelectPasswordEntry tests for
    // Accepted and so treats it like a cancel.
    connect(btnIgnore, &QPushButton::clicked, this, [this] { done(5); });
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bbnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Timer1, &QTimer::timeout, this, &TfrmSelectPassword::Timer1Timer);
    connect(chkAutoClosePasswordSelect, &QCheckBox::toggled, this, [this] { ResetCounter(); });
    connect(lvPasswords->header(), &QHeaderView::sectionClicked, this, &TfrmSelectPassword::HeaderClick);
    connect(lvPasswords, &QTreeWidget::itemSelectionChanged, this, &TfrmSelectPassword::UpdateButtons);
    connect(lvPasswords, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (bbnOk->isEnabled()) accept();
    });
    UpdateButtons();
    siLang.OnChangeLanguage = [this] { UpdateCounterText(); };
    siLang.Attach(this);
    UpdateCounterText();
}

int TfrmSelectPassword::SortColumn() { return GSortColumn; }
int TfrmSelectPassword::SortDirection() { return GSortDirection; }
void TfrmSelectPassword::ResetSortState()
{
    GSortColumn = 1;
    GSortDirection = 1;
}

// The rows keep plain pointers and do not own the entries. Sorting follows the last row and the
// selection follows the sorting, so the row shown on top is preselected.
void TfrmSelectPassword::Fill(const std::vector<TInfo2Item*>& entries)
{
    lvPasswords->clear();
    for (TInfo2Item* entry : entries) {
        auto* row = new TEntryRow(lvPasswords);
        row->setText(0, entry->ID());
        row->setText(1, entry->GetLogin());
        row->setText(2, DateTimeToDisplayStr(entry->CDate()));
        row->setData(2, kTimeRole, double(entry->CDate()));
        row->setText(3, entry->GetURL());
        row->setText(4, entry->GetComment());
        row->setData(0, kEntryRole, QVariant::fromValue<void*>(entry));
        // Stored while the entry surely exists, so the choice can be read later without following
        // the pointer.
        row->setData(1, kEntryRole, entry->FingerPrint());
    }
    ApplySort();
    if (lvPasswords->topLevelItemCount()) lvPasswords->setCurrentItem(lvPasswords->topLevelItem(0));
    UpdateButtons();
}

TInfo2Item* TfrmSelectPassword::SelectedEntry() const
{
    // The first selected row in the order shown.
    for (int i = 0; i < lvPasswords->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* row = lvPasswords->topLevelItem(i); row->isSelected())
            return static_cast<TInfo2Item*>(row->data(0, kEntryRole).value<void*>());
    return nullptr;
}

// Reads just the string stored by Fill, so it works even if the entry was freed while the dialog
// was open. With several rows selected the topmost counts.
QString TfrmSelectPassword::SelectedFingerPrint() const
{
    for (int i = 0; i < lvPasswords->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* row = lvPasswords->topLevelItem(i); row->isSelected()) return row->data(1, kEntryRole).toString();
    return {};
}

void TfrmSelectPassword::ApplySort()
{
    lvPasswords->sortItems(GSortColumn, GSortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// A click on the current column reverses it, another column starts ascending. From 1 ascending, a
// click on 1 gives descending, on 3 ascending, and back on 1 ascending again: no direction is kept
// per column.
void TfrmSelectPassword::HeaderClick(int column)
{
    if (column == GSortColumn)
        GSortDirection = -GSortDirection;
    else {
        GSortColumn = column;
        GSortDirection = 1;
    }
    ApplySort();
}

void TfrmSelectPassword::UpdateButtons() { bbnOk->setEnabled(!lvPasswords->selectedItems().isEmpty()); }

void TfrmSelectPassword::UpdateCounterText()
{
    chkAutoClosePasswordSelect->setText(ChooseCountForms(siLang.Tx(QStringLiteral("txtAutoClose")), {FCounter}).arg(FCounter));
}

// An option of 30 counts from 30. Zero or less leaves the box unticked when the dialog shows, and
// 10 stands ready in case the user ticks it. start() on a running timer begins its interval anew,
// so the first second is a full one.
void TfrmSelectPassword::ResetCounter()
{
    const int seconds = Options().AutoClosePasswordSelect;
    FCounter = seconds > 0 ? seconds : 10;
    UpdateCounterText();
    if (chkAutoClosePasswordSelect->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

// Counting from 10, the tenth tick brings FCounter to 0 and rejects the dialog, about ten seconds
// after the start.
void TfrmSelectPassword::Timer1Timer()
{
    if (!chkAutoClosePasswordSelect->isChecked()) return;
    FCounter -= 1;
    UpdateCounterText();
    if (FCounter <= 0) {
        Timer1->stop();
        reject();
    }
}

void TfrmSelectPassword::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
    // setChecked would otherwise run ResetCounter through the toggled signal. The explicit call
    // below is needed anyway, as no signal comes when the state stays the same.
    const QSignalBlocker block(chkAutoClosePasswordSelect);
    chkAutoClosePasswordSelect->setChecked(Options().AutoClosePasswordSelect > 0);
    ResetCounter();
    BringPromptToFront(this);
}

// The other program can still be active when this window opens, so a loss of activation counts
// only after the window has had it once.
void TfrmSelectPassword::changeEvent(QEvent* event)
{
    TfrmDialogTemplate::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    // Another window taking the activation cancels the choice.
    if (isActiveWindow())
        FWasActive = true;
    else if (FWasActive && isVisible() && !FClosing)
        reject();
}

// Accept, reject and the Ignore button all end here. Hiding the window can itself deactivate it,
// and the flag keeps changeEvent from calling reject() inside a close already under way.
void TfrmSelectPassword::done(int r)
{
    FClosing = true;
    TfrmDialogTemplate::done(r);
    FClosing = false;
}

TInfo2Item* SelectPasswordEntry(uint32_t parentWindow, const QString& fileNames)
{
    IDatabaseView* view = ActiveView();
    TPassFile* db = view ? view->Database() : nullptr;
    if (!db) return nullptr;
    const QStringList files = fileNames.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    std::vector<TInfo2Item*> found;
    Collect(db, db->Passwords(), files, found);
    if (found.empty()) return nullptr;
    // A sole match needs no question, so it is returned even while another modal dialog is open.
    if (found.size() == 1) return found.front();
    if (ModalDialogCount() > 0) return nullptr;
    if (const TLastUsedEntry& last = LastUsedEntry(); last.IsSet())
        for (TInfo2Item* entry : found)
            if (entry->FingerPrint() == last.EntryFingerPrint) return entry;

    TModalDialogGuard modal;
    TfrmSelectPassword form;
    form.Fill(found);
    // With no window given, the one active now stands in. It has to be read before exec, because
    // the form may then take the activation itself.
    const uint32_t parent = parentWindow ? parentWindow : fl::X11ActiveWindow();
    SetForeignTransientParent(&form, parent);
    PlaceBesideWindow(&form, parent);
    // Kept for the check after exec: another database could by then sit in the same view, even at
    // the same address, and the pointers alone would not tell.
    const QString dbFingerPrint = view->DatabaseFingerprint();
    if (form.exec() != QDialog::Accepted) return nullptr;
    const QString chosen = form.SelectedFingerPrint();
    // The dialog ran the event loop: the entry is looked up again in the same open database.
    if (chosen.isEmpty() || ActiveView() != view || view->Database() != db || view->DatabaseFingerprint() != dbFingerPrint)
        return nullptr;
    return db->FindItem(chosen);
}
