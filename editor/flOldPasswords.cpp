/*
 * Finds the entries of an open database that are worth cleaning up, lists them with check boxes
 * and changes, deletes, opens or exports them. Each filter change reads the widgets into a
 * TCleanUpFilter, walks the entry tree and puts the matches into the table model; the actions then
 * ask the model for its checked rows. The rows hold plain pointers to entries that the tree keeps,
 * so a deleted entry must leave the model too. Clean-up actions take effect at once, not on
 * closing, and FModified gathers whether anything changed for the caller of the dialog.
 */
#include "editor/flOldPasswords.h"
#include "editor/flEditorListViews.h"

#include "editor/flBrowserEntryLookup.h"
#include "editor/flDocumentEntry.h"
#include "editor/flGrantAccess.h"
#include "editor/flGroupProperties.h"
#include "editor/flNewModPassword.h"
#include "editor/flServerCopy.h"
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "services/flDialogTemplate.h"
#include "services/flFormActions.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"
#include "services/flIconCatalogue.h"
#include "services/flListCommands.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "services/flWaitScreen.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

// ---- filter ----

namespace {

// Both sides of a date test in Matches pass through here, so entries are compared by day and the
// time of day has no influence.
TDateTime Day(TDateTime value) { return fl::DateOf(value); }

// Turns the date of a picker into the same kind of value as the entries' dates, so that the two
// can be compared directly.
TDateTime DayOf(const QDate& d) { return fl::EncodeDate(d.year(), d.month(), d.day()); }

// A stored EDate of 1 or less means the entry has no expiry at all, as 2147483647 means never.
bool HasExpiry(const TInfo2Item& e) { return e.EDate() > 1 && e.EDate() < 2147483647.0; }

// Walks the tree depth first and appends to out, so matches keep the order of the tree. Groups are
// only descended into and never listed themselves. A cancelled walk leaves the matches found so
// far in out.
void Collect(const TInfo2Items& list, const TCleanUpFilter& filter, const std::atomic<bool>* cancel,
             std::vector<TInfo2Item*>& out)
{
    for (const auto& child : list) {
        // A null pointer means the walk can't be cancelled. Relaxed order is enough, because the
        // flag protects no other data. After a return from a nested call the outer loop meets the
        // same flag at its next child, so the whole recursion unwinds.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        TInfo2Item* item = child.get();
        if (item->IsGroup()) {
            Collect(item->SubItems(), filter, cancel, out);
            continue;
        }
        // The right to read is asked first, so the filter never looks into an entry the user may
        // not read.
        if (item->CanRead(true) && filter.Matches(*item))
            out.push_back(item);
    }
}

} // namespace

bool TCleanUpFilter::AnyCriterion() const
{
    return Expired || NeverUsed || Attachments || WithHistory || NotUsed || CustomIcon;
}

// Folds the enabled criteria into one answer. With AND the result starts true and one failing test
// turns it false; with OR it starts false and one passing test turns it true. For example, with
// Expired and WithHistory enabled, an expired entry without history gives true, then false under
// AND, but true and still true under OR.
bool TCleanUpFilter::Matches(const TInfo2Item& e) const
{
    // Without the AnyCriterion part, AND mode with nothing enabled would keep its starting value
    // of true and match every entry.
    bool result = AndMode && AnyCriterion();
    // A disabled criterion leaves the result as it is. The test comes as a callable because && and
    // || then skip it once the result is settled, which spares needless reads of the entry.
    auto apply = [this, &result](bool enabled, const auto& test) {
        if (!enabled)
            return;
        if (AndMode)
            result = result && test();
        else
            result = result || test();
    };
    // The chosen day itself counts as expired. HasExpiry has to be asked first, since an entry
    // without expiry holds a small number that would otherwise pass as a very old date.
    apply(Expired, [&] { return HasExpiry(e) && Day(e.EDate()) <= Day(ExpiredBefore); });
    // The limit is inclusive: a setting of 10 matches from 10240 bytes on, and 0 matches any entry
    // with at least one attachment.
    apply(Attachments, [&] {
        return e.AttachmentsCount() > 0 && static_cast<int64_t>(e.Attachments().TotalSize()) >= AttachmentsKB * 1024;
    });
    apply(CustomIcon, [&] { return e.ImageCustom(); });
    apply(NeverUsed, [&] { return e.LastAccessed() < 1; });
    // The chosen day is included. An entry that was never accessed also passes for any present-day
    // date, because its value below 1 lies long before it.
    apply(NotUsed, [&] { return Day(e.LastAccessed()) <= Day(NotUsedAfter); });
    apply(WithHistory, [&] { return e.HistoryCount() > 0; });
    return result;
}

// Returns pointers into the tree, valid only as long as the tree keeps those entries. The list is
// empty when no criterion is enabled and may be partial when cancel was set during the walk.
std::vector<TInfo2Item*> FilterCleanUpEntries(const TInfo2Items& tree, const TCleanUpFilter& filter,
                                              const std::atomic<bool>* cancel)
{
    std::vector<TInfo2Item*> out;
    // Matches would turn down every entry in this case anyway; leaving here saves the walk through
    // the tree.
    if (!filter.AnyCriterion())
        return out;
    Collect(tree, filter, cancel, out);
    return out;
}

// ---- model ----

namespace {
// The order is shared with the lines of the language text vtEntries.Columns and with the Widths
// table in the form's constructor, so a new or moved column has to be changed in all three.
// colCount must stay last, as it serves as the number of columns.
enum TColumn { colImportance, colDescription, colModified, colExpires, colUser, colURL, colPath, colAccessed,
               colFrequency, colAttachments, colCount };

// Used for both the cell text and the sorting of the attachment column, so the two agree. Entries
// without attachments count as 0 and never have their attachment list opened.
int64_t AttachmentBytes(const TInfo2Item& e)
{
    return e.AttachmentsCount() > 0 ? static_cast<int64_t>(e.Attachments().TotalSize()) : 0;
}

// A failing comparison (different kinds) counts as equal.
int CompareColumn(const TInfo2Item& a, const TInfo2Item& b, int column)
{
    // Builds a three-way result from the less-than operator alone, so one lambda serves whole
    // numbers and dates alike: 3 and 5 give -1, 5 and 3 give 1, equal values give 0.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case colImportance: return cmp(a.Importance(), b.Importance());
    case colModified: return cmp(a.CDate(), b.CDate());
    case colExpires: return cmp(a.EDate(), b.EDate());
    case colAccessed: return cmp(a.LastAccessed(), b.LastAccessed());
    case colFrequency: return cmp(a.UsageFrequency(), b.UsageFrequency());
    case colAttachments: return cmp(AttachmentBytes(a), AttachmentBytes(b));
    // The text columns don't come this way, since sort compares them by collation keys.
    default: return 0;
    }
}
} // namespace

// The view may be null; the entry icons are then taken from the catalogue instead of the view's
// own image list.
TOldPasswordsModel::TOldPasswordsModel(IEntryEditingView* view, QObject* parent)
    : QAbstractTableModel(parent), FView(view)
{
}

// The table is flat: a valid parent is a row, and rows have no children. A tree view asks this for
// its rows, and any other answer would give them branches.
int TOldPasswordsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TOldPasswordsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TOldPasswordsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TRow& row = FRows[static_cast<size_t>(index.row())];
    const TInfo2Item& e = *row.Entry;
    // Only this column answers the check state role. The others fall through to an empty value,
    // which keeps the view from drawing a check box in them.
    if (role == Qt::CheckStateRole && index.column() == colImportance)
        return row.Checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DecorationRole) {
        // Only the importance values 0 and 2 have a picture; for any other value the cell shows
        // just its check box.
        if (index.column() == colImportance && (e.Importance() == 0 || e.Importance() == 2))
            return CatalogueIcon(TIconSet::Main, e.Importance() == 0 ? 120 : 121);
        if (index.column() == colDescription) {
            const int image = GetEntryImageIndex(FView ? FView->WorkingFile() : nullptr, e);
            return FView ? FView->imlMainSmall(image) : CatalogueIcon(TIconSet::Main, image);
        }
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case colDescription: return e.ID();
    case colModified: return DateTimeToDisplayStr(e.CDate());
    case colExpires: return ExpiryDateToStr(e);
    case colUser: return e.GetLogin();
    case colURL: return e.GetURL();
    case colPath: return e.FullPath();
    // Values of 1 or less are no real access date, so the cell stays blank.
    case colAccessed: return e.LastAccessed() > 1 ? DateTimeToDisplayStr(e.LastAccessed()) : QString();
    case colFrequency: return UsageFrequencyToStr(e.UsageFrequency());
    case colAttachments: {
        const int64_t bytes = AttachmentBytes(e);
        return bytes > 0 ? TdmStorage::BytesToString(bytes) : QString();
    }
    default: return QString();
    }
}

// The view calls this when the user clicks a check box. Every other column and role is refused
// with false, so the entries themselves can't be edited in the table. SetChecked sends the
// dataChanged that Qt expects along with a result of true.
bool TOldPasswordsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != colImportance || role != Qt::CheckStateRole)
        return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TOldPasswordsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without this flag the box would still be drawn from the check state, but clicks on it would
    // have no effect.
    if (index.isValid() && index.column() == colImportance)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TOldPasswordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The check box in the header is a text character, since a plain QHeaderView paints none. It
    // shows the last state set for all rows and doesn't follow single rows.
    if (section == colImportance)
        return QString(FHeaderChecked ? QStringLiteral("\u2611 !") : QStringLiteral("\u2610 !"));
    // One language text holds all titles, a line for each column in the order of TColumn. The line
    // of the importance column is skipped but must exist, or the others would shift. A missing
    // line gives an empty title.
    return section >= 0 && section < colCount
               ? LangText("TfrmOldPasswords", "vtEntries.Columns").split(u'\n').value(section)
               : QString();
}

// Reorders the rows themselves, so a row's check mark moves along with its entry. The sort is
// stable, so rows that compare equal keep the order they had before.
void TOldPasswordsModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    const bool text = column == colDescription || column == colUser || column == colURL || column == colPath;
    if (text) {
        // Text columns: one collation key per row (the values are decrypted once, not per
        // comparison), compared as the locale orders them, case-sensitive.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // Each key is stored with a copy of its row, so sorting the pairs keeps every key next to
        // the entry it was made from.
        std::vector<std::pair<QCollatorSortKey, TRow>> keyed;
        keyed.reserve(FRows.size());
        for (const TRow& r : FRows) {
            const TInfo2Item& e = *r.Entry;
            const QString value = column == colDescription ? e.ID()
                                  : column == colUser      ? e.GetLogin()
                                  : column == colURL       ? e.GetURL()
                                                           : e.FullPath();
            keyed.emplace_back(collator.sortKey(value), r);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
            const int c = a.first.compare(b.first);
            // Descending order asks for c > 0 and not for the opposite of c < 0. Equal rows must
            // give false in both directions, or the comparison would break the strict ordering
            // that std::stable_sort requires.
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            FRows[i] = keyed[i].second;
    } else {
        std::stable_sort(FRows.begin(), FRows.end(), [column, order](const TRow& a, const TRow& b) {
            const int c = CompareColumn(*a.Entry, *b.Entry, column);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
    }
    emit layoutChanged();
}

// Replaces the whole list and starts every row unchecked, so check marks don't survive a new run
// of the filter. The rows stand in the order given until sort is called.
void TOldPasswordsModel::SetEntries(std::vector<TInfo2Item*> entries)
{
    beginResetModel();
    FRows.clear();
    FRows.reserve(entries.size());
    for (TInfo2Item* e : entries)
        FRows.push_back({e, false});
    endResetModel();
}

// Entries that aren't in the list are skipped. The search compares addresses only and never reads
// the entries handed in, so it doesn't depend on them still existing.
void TOldPasswordsModel::RemoveEntries(const std::vector<TInfo2Item*>& entries)
{
    for (TInfo2Item* e : entries) {
        auto it = std::find_if(FRows.begin(), FRows.end(), [e](const TRow& r) { return r.Entry == e; });
        if (it == FRows.end())
            continue;
        const int row = static_cast<int>(it - FRows.begin());
        // The rows to remove need not be neighbours, so each one is announced alone. The
        // announcement must come before the erase, with the row number the views still know.
        beginRemoveRows({}, row, row);
        FRows.erase(it);
        endRemoveRows();
    }
}

// Rows out of range are ignored. The form listens to this dataChanged and updates its actions, so
// a change of a check mark must go through here or through SetAllChecked.
void TOldPasswordsModel::SetChecked(int row, bool checked)
{
    if (row < 0 || row >= rowCount())
        return;
    FRows[static_cast<size_t>(row)].Checked = checked;
    const QModelIndex i = index(row, colImportance);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TOldPasswordsModel::SetAllChecked(bool checked)
{
    FHeaderChecked = checked;
    for (TRow& r : FRows)
        r.Checked = checked;
    emit headerDataChanged(Qt::Horizontal, colImportance, colImportance);
    // An empty table has no last row to name, so only the header change is reported then.
    if (!FRows.empty())
        emit dataChanged(index(0, colImportance), index(rowCount() - 1, colImportance), {Qt::CheckStateRole});
}

// Returns the entries in the order of the rows as now sorted. This matters to the actions that
// take only the first one: with B and C checked among A, B, C, they get B, and after sorting the
// other way round C.
std::vector<TInfo2Item*> TOldPasswordsModel::CheckedEntries() const
{
    std::vector<TInfo2Item*> out;
    for (const TRow& r : FRows)
        if (r.Checked && !r.Entry->IsGroup())
            out.push_back(r.Entry);
    return out;
}

// For entries that were changed in place. The view reads all cells again, but nothing is filtered
// or sorted anew, so an entry keeps its row even when it no longer matches the filter.
void TOldPasswordsModel::Refresh()
{
    if (!FRows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// ---- form ----

std::function<QString(QWidget*, const QString&)>& TfrmOldPasswords::SaveDialogProbe()
{
    // Empty unless someone sets it through the returned reference. It is handed to
    // AskExportFileName when the list is exported.
    static std::function<QString(QWidget*, const QString&)> probe;
    return probe;
}

std::function<void(TInfo2Item*, const QString&)>& TfrmOldPasswords::OpenURLProbe()
{
    // Once set, acOpenURLExecute calls this with the entry and its address and opens no browser.
    static std::function<void(TInfo2Item*, const QString&)> probe;
    return probe;
}

namespace {
// Arrows step by 1, Page Up and Page Down by 100.
class TLargeStepSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // Qt asks for 10 steps on the page keys, so 10 becomes 100 and -10 becomes -100, while a
    // single step passes unchanged. The test looks at the number of steps and not at the key, so
    // any other request for 10 steps is enlarged too.
    void stepBy(int steps) override { QSpinBox::stepBy(std::abs(steps) == 10 ? steps * 10 : steps); }
};
} // namespace

// Creates the widgets and actions, fills in the default values, connects the signals and then runs
// the filter once. No criterion is checked at that point, so the list starts empty; the first real
// search follows in showEvent.
TfrmOldPasswords::TfrmOldPasswords(IEntryEditingView* view, bool checkExpired, QWidget* parent)
    : QDialog(parent), FCurrentFrame(view), FCheckExpired(checkExpired)
{
    setObjectName(QStringLiteral("frmOldPasswords"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(960, 600);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(CatalogueIcon(TIconSet::Main, 64).pixmap(32, 32));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* header = new QLabel(this);
    header->setObjectName(QStringLiteral("lblHeader"));
    header->setWordWrap(true);
    top->addWidget(header, 1);
    layout->addLayout(top);

    auto* filters = new QGridLayout;
    chkShowExpired = Make<QCheckBox>(this, "chkShowExpired");
    dtExpiredBefore = new QDateEdit(this);
    dtExpiredBefore->setObjectName(QStringLiteral("dtExpiredBefore"));
    chkShowNeverUsed = Make<QCheckBox>(this, "chkShowNeverUsed");
    chkAttachments = Make<QCheckBox>(this, "chkAttachments");
    seAttachments = new TLargeStepSpinBox(this);
    seAttachments->setObjectName(QStringLiteral("seAttachments"));
    seAttachments->setRange(0, 10000000);
    seAttachments->setValue(10);
    chkWithHistory = Make<QCheckBox>(this, "chkWithHistory");
    chkShowNotUsed = Make<QCheckBox>(this, "chkShowNotUsed");
    dtNotUsedAfter = new QDateEdit(this);
    dtNotUsedAfter->setObjectName(QStringLiteral("dtNotUsedAfter"));
    chkWithIcon = Make<QCheckBox>(this, "chkWithIcon");
    for (QDateEdit* d : {dtExpiredBefore, dtNotUsedAfter})
        d->setCalendarPopup(true);
    rbAND = new QRadioButton(this);
    rbAND->setObjectName(QStringLiteral("rbAND"));
    rbOR = new QRadioButton(this);
    rbOR->setObjectName(QStringLiteral("rbOR"));
    rbOR->setChecked(true);
    filters->addWidget(chkShowExpired, 0, 0);
    filters->addWidget(dtExpiredBefore, 0, 1);
    filters->addWidget(chkShowNotUsed, 0, 2);
    filters->addWidget(dtNotUsedAfter, 0, 3);
    filters->addWidget(chkShowNeverUsed, 1, 0);
    filters->addWidget(chkWithIcon, 1, 2);
    filters->addWidget(chkAttachments, 2, 0);
    filters->addWidget(seAttachments, 2, 1);
    filters->addWidget(chkWithHistory, 2, 2);
    auto* mode = new QHBoxLayout;
    mode->addWidget(rbAND);
    mode->addWidget(rbOR);
    mode->addStretch();
    filters->addLayout(mode, 3, 0, 1, 4);
    layout->addLayout(filters);

    Model = new TOldPasswordsModel(view, this);
    vtEntries = new QTreeView(this);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    vtEntries->setRootIsDecorated(false);
    vtEntries->setAllColumnsShowFocus(true);
    vtEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setModel(Model);
    // Sorting isn't left to the view, because a click on the importance column has to toggle the
    // check marks. The header must be clickable for sectionClicked to reach HeaderClick.
    vtEntries->header()->setSectionsClickable(true);
    vtEntries->header()->setSortIndicatorShown(true);
    vtEntries->header()->setSortIndicator(FSortColumn, SortOrder());
    vtEntries->setContextMenuPolicy(Qt::CustomContextMenu);
    // One width per column in the order of TColumn. A column added without a width here would get
    // 0 and be invisible at first.
    static const int Widths[colCount] = {44, 170, 130, 100, 110, 170, 170, 110, 110, 90};
    for (int c = 0; c < colCount; ++c)
        vtEntries->setColumnWidth(c, Widths[c]);
    layout->addWidget(vtEntries, 1);

    acDeleteAttach = MakeAction(this, "acDeleteAttach");
    acDeleteHistory = MakeAction(this, "acDeleteHistory");
    acDelete = MakeAction(this, "acDelete", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acResetIcon = MakeAction(this, "acResetIcon");
    acClose = MakeAction(this, "acClose");
    acExport = MakeAction(this, "acExport");
    acModify = MakeAction(this, "acModify", QKeySequence(Qt::CTRL | Qt::Key_M));
    acOpenURL = MakeAction(this, "acOpenURL", QKeySequence(Qt::Key_F5));
    pmEntries = new QMenu(this);
    pmEntries->setObjectName(QStringLiteral("pmEntries"));
    // The menu shares its QAction objects with the buttons and shortcuts, so enabling or disabling
    // an action in UpdateActions covers all of them.
    pmEntries->addActions({acModify, acDelete, acDeleteAttach, acDeleteHistory, acResetIcon, acOpenURL});

    auto* buttons = new QHBoxLayout;
    for (QAction* a : {acDeleteAttach, acDeleteHistory, acDelete, acResetIcon})
        buttons->addWidget(ActionButton(this, a));
    buttons->addStretch();
    buttons->addWidget(ActionButton(this, acExport));
    buttons->addWidget(ActionButton(this, acClose));
    layout->addLayout(buttons);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusPanel0, 1);
    layout->addWidget(StatusBar1);

    // Defaults: expiry warning days ahead, 90 days back.
    const QDate today = QDate::currentDate();
    // Both dates are set before the signals are connected below, so that they don't each start a
    // run of the filter.
    dtExpiredBefore->setDate(today.addDays(Options().DaysWarnExpired));
    dtNotUsedAfter->setDate(today.addDays(-90));

    // Wraps an action's method into a slot. EAbort ends the action without a message, for cases
    // where the user cancelled or was already told; any other Exception is shown. The inner lambda
    // copies the method pointer, because it outlives this constructor.
    auto guarded = [this](void (TfrmOldPasswords::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const EAbort&) {
            } catch (const Exception& e) {
                // Raised through a Qt slot it would end the program: shown here instead.
                MessageDlg(this, windowTitle(), e.Message(), TDialogIcon::Error);
            }
            // Runs after a failure as well, since part of the entries may already have been
            // changed or removed.
            UpdateActions();
        };
    };
    connect(acDeleteAttach, &QAction::triggered, this, guarded(&TfrmOldPasswords::acDeleteAttachExecute));
    connect(acDeleteHistory, &QAction::triggered, this, guarded(&TfrmOldPasswords::acDeleteHistoryExecute));
    connect(acResetIcon, &QAction::triggered, this, guarded(&TfrmOldPasswords::acResetIconExecute));
    connect(acDelete, &QAction::triggered, this, guarded(&TfrmOldPasswords::acDeleteExecute));
    connect(acModify, &QAction::triggered, this, guarded(&TfrmOldPasswords::acModifyExecute));
    connect(acOpenURL, &QAction::triggered, this, guarded(&TfrmOldPasswords::acOpenURLExecute));
    connect(acExport, &QAction::triggered, this, guarded(&TfrmOldPasswords::acExportExecute));
    connect(acClose, &QAction::triggered, this, &QDialog::accept);
    for (QCheckBox* c : {chkShowExpired, chkShowNeverUsed, chkAttachments, chkWithHistory, chkShowNotUsed, chkWithIcon})
        connect(c, &QCheckBox::toggled, this, [this] { applyFilter(); });
    // The two radio buttons exclude each other, so choosing either one toggles rbAND. Connecting
    // rbOR too would run the filter twice for each change.
    connect(rbAND, &QRadioButton::toggled, this, [this] { applyFilter(); });
    connect(dtExpiredBefore, &QDateEdit::dateChanged, this, [this] { applyFilter(); });
    connect(dtNotUsedAfter, &QDateEdit::dateChanged, this, [this] { applyFilter(); });
    connect(seAttachments, &QSpinBox::valueChanged, this, [this] { applyFilter(); });
    // Keeps the buttons in step with the check marks. Replacing the list sends a model reset and
    // no dataChanged, which is why applyFilter calls UpdateActions itself.
    connect(Model, &QAbstractItemModel::dataChanged, this, [this] { UpdateActions(); });
    connect(vtEntries->header(), &QHeaderView::sectionClicked, this, [this](int s) { HeaderClick(s); });
    connect(vtEntries, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmEntries->popup(vtEntries->viewport()->mapToGlobal(p)); });
    // The action works on checked rows, not on the selected one, so the row is checked first. That
    // also enables the action by way of dataChanged.
    connect(vtEntries, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        Model->SetChecked(i.row(), true);
        acModify->trigger();
    });
    applyFilter();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    FitColumnsToHeaders(vtEntries);
}

// Titles and cell texts aren't stored but looked up when the view asks, so after a change of
// language it is enough to report them as changed. The status line is stored text and has to be
// built again.
void TfrmOldPasswords::UpdateTexts()
{
    emit Model->headerDataChanged(Qt::Horizontal, 0, Model->columnCount() - 1);
    if (Model->rowCount() > 0) // the frequency column
        emit Model->dataChanged(Model->index(0, 0), Model->index(Model->rowCount() - 1, Model->columnCount() - 1));
    UpdateStatus();
    FitColumnsToHeaders(vtEntries);
}

TfrmOldPasswords::~TfrmOldPasswords() = default;

// Null when the form has no view or the view has no file; callers that use the file themselves
// test for this first.
TPassFile* TfrmOldPasswords::Database() const { return FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr; }

void TfrmOldPasswords::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Showing the dialog again must not bring back the first criterion over the user's own choice,
    // so this part runs just once.
    if (FShown)
        return;
    FShown = true;
    // Checking runs the filter.
    (FCheckExpired ? chkShowExpired : chkShowNotUsed)->setChecked(true);
}

// The dates and the size are copied even when their check box is off; Matches ignores them in that
// case.
TCleanUpFilter TfrmOldPasswords::CurrentFilter() const
{
    TCleanUpFilter f;
    f.AndMode = rbAND->isChecked();
    f.Expired = chkShowExpired->isChecked();
    f.ExpiredBefore = DayOf(dtExpiredBefore->date());
    f.NeverUsed = chkShowNeverUsed->isChecked();
    f.Attachments = chkAttachments->isChecked();
    f.AttachmentsKB = seAttachments->value();
    f.WithHistory = chkWithHistory->isChecked();
    f.NotUsed = chkShowNotUsed->isChecked();
    f.NotUsedAfter = DayOf(dtNotUsedAfter->date());
    f.CustomIcon = chkWithIcon->isChecked();
    return f;
}

// Runs after every change of a criterion and rebuilds the list from the tree: collect, replace the
// rows, sort, then update the status and actions. Without a database it returns at once and leaves
// everything as it is.
void TfrmOldPasswords::applyFilter()
{
    TPassFile* db = Database();
    if (!db)
        return;
    dtExpiredBefore->setEnabled(chkShowExpired->isChecked());
    dtNotUsedAfter->setEnabled(chkShowNotUsed->isChecked());
    seAttachments->setEnabled(chkAttachments->isChecked());
    // The window is blocked and the wait cursor shown during the search. Override cursors are
    // stacked, so each way out, the failing one included, must restore exactly once and enable the
    // window again.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::atomic<bool> cancel{false};
    std::vector<TInfo2Item*> entries;
    try {
        entries = FilterCleanUpEntries(db->Passwords(), CurrentFilter(), &cancel);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        setEnabled(true);
        throw;
    }
    Model->SetEntries(std::move(entries));
    // The new rows come in tree order, so the column and direction chosen earlier are applied
    // again.
    Model->sort(FSortColumn, SortOrder());
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Disabling the window took the focus from whichever control had it, so it goes to the list.
    // The calls made before the window is visible leave the focus alone.
    if (vtEntries->isVisible() && vtEntries->focusPolicy() != Qt::NoFocus)
        vtEntries->setFocus();
    UpdateStatus();
    UpdateActions();
}

// A click on the importance column checks or unchecks all rows and sorts nothing. Any other column
// becomes the sort column.
void TfrmOldPasswords::HeaderClick(int section)
{
    if (section == colImportance) {
        Model->SetAllChecked(!Model->HeaderChecked());
        // Qt has already moved the sort arrow to the clicked column, so it is put back on the
        // column that the rows are really sorted by.
        vtEntries->header()->setSortIndicator(FSortColumn, SortOrder());
        UpdateActions();
        return;
    }
    HeaderClickSort(vtEntries->header(), section, FSortColumn, FSortAscending);
    Model->sort(FSortColumn, SortOrder());
}

void TfrmOldPasswords::UpdateStatus()
{
    TPassFile* db = Database();
    const int rows = Model->rowCount();
    StatusPanel0->setText(rows > 0 && db ? siLang.Tx(QStringLiteral("txtMatching"))
                                               .arg(rows)
                                               .arg(db->PasswordsCount())
                                         : siLang.Tx(QStringLiteral("txtNoMatching")));
}

// The actions that change or delete need a checked row and the right to delete in this database;
// opening needs only a checked row. Export depends on the number of rows, because it writes the
// whole list whatever is checked.
void TfrmOldPasswords::UpdateActions()
{
    TPassFile* db = Database();
    const bool anyChecked = !Model->CheckedEntries().empty();
    const bool mayDelete = db && db->CanDelete;
    acModify->setEnabled(anyChecked);
    acOpenURL->setEnabled(anyChecked);
    for (QAction* a : {acDelete, acDeleteAttach, acDeleteHistory, acResetIcon})
        a->setEnabled(anyChecked && mayDelete);
    acExport->setEnabled(Model->rowCount() > 0);
}

void TfrmOldPasswords::acDeleteAttachExecute() { BulkChange(TBulk::Attachments); }
void TfrmOldPasswords::acDeleteHistoryExecute() { BulkChange(TBulk::History); }
void TfrmOldPasswords::acResetIconExecute() { BulkChange(TBulk::Icon); }

namespace {
// The kind is the number of a TBulk value: 0 clears the attachments, 1 the history, and anything
// else resets the icon. The Questions table in BulkChange relies on the same order.
void ApplyBulk(TInfo2Item& e, int kind)
{
    switch (kind) {
    case 0: e.Attachments().Clear(); break;
    case 1: e.HistoryItems().Clear(); break;
    default:
        // The flag, the index and the name describe the icon together, so all three are reset.
        // With the flag off, the entry no longer meets the CustomIcon criterion the next time the
        // filter runs.
        e.SetImageCustom(false);
        e.SetImageIndex(-1);
        e.SetImageName(QString());
        break;
    }
}
} // namespace

// Applies one kind of clean-up to all checked entries, one after the other. In a local file the
// entry is changed directly; on a server a copy is changed and sent, and the entry follows only on
// success. A failure stops the loop but undoes nothing: if the third of five fails, the first two
// stay changed and FModified is already set.
void TfrmOldPasswords::BulkChange(TBulk kind)
{
    TPassFile* db = Database();
    if (!db)
        return;
    dmStorage->CheckPolicy(db, arModify);
    const std::vector<TInfo2Item*> entries = Model->CheckedEntries();
    if (!entries.empty()) {
        static const char* const Questions[] = {"txtDeleteAttachments", "txtDeleteHistory", "txtResetIcons"};
        if (MessageDlg(this, windowTitle(), siLang.Tx(QString::fromLatin1(Questions[static_cast<int>(kind)])),
                       TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
            return;
    }
    const bool server = FCurrentFrame->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    // Its destructor does the tidying up on every way out of the loop, exceptions included. It is
    // created before the wait screen appears and the form is disabled, so neither can be left
    // behind, and the list is also refreshed after a run that stopped halfway.
    struct TEnd {
        TfrmOldPasswords* Form;
        bool Server;
        TBulk Kind;
        ~TEnd()
        {
            if (Server) {
                HideWaitScreen();
                Form->setEnabled(true);
            }
            Form->Model->Refresh();
            if (Kind == TBulk::History)
                Form->UpdateStatus();
        }
    } end{this, server, kind};
    if (server) {
        ShowWaitScreen();
        setEnabled(false);
    }
    for (TInfo2Item* entry : entries) {
        dmStorage->CheckItemPolicy(db, entry, arRead | arModify);
        if (!server) {
            ApplyBulk(*entry, static_cast<int>(kind));
            FModified = true;
            continue;
        }
        // The lock comes before the copy is made and is held until the server has answered. No
        // message is shown at this point, as EAbort ends the action silently.
        if (!manager || !manager->LockItem(FCurrentFrame->CurrentFile(), entry))
            throw EAbort();
        // The copy goes to the server; the entry changes only once the server took it.
        TInfo2Item copy;
        copy.Assign(*entry);
        // After a reconnect the server's copy is read first: another user's change of the entry
        // is kept, the clean-up is made on it.
        std::unique_ptr<TPassFile> serverCopy;
        if (!ReadServerCopy(this, manager, FCurrentFrame->CurrentFile(), entry->FingerPrint(), serverCopy)) {
            // Each way out after a successful lock has to release it, or the entry would stay
            // locked on the server.
            manager->UnlockItem(FCurrentFrame->CurrentFile(), entry);
            throw EAbort();
        }
        // Without a fresh server copy, or when the entry isn't found in it, the copy of the local
        // entry made above stays in use.
        if (const TInfo2Item* theirs = serverCopy ? serverCopy->FindItem(entry->FingerPrint()) : nullptr)
            copy.Assign(*theirs);
        ApplyBulk(copy, static_cast<int>(kind));
        const bool updated = manager->UpdateItem(FCurrentFrame->CurrentFile(), &copy);
        // Read before the unlock, whose own outcome would replace it.
        const QString refused =
            updated ? QString()
                    : ServerFailureText(manager, siLang.Tx(QStringLiteral("txtEntryNotChanged"))
                                                     .arg(entry->ID()));
        manager->UnlockItem(FCurrentFrame->CurrentFile(), entry);
        if (!updated) {
            // The message is shown only after the unlock, so the entry isn't held while the dialog
            // waits for an answer. It has to be shown here because the EAbort that follows is
            // swallowed without a word.
            MessageDlg(this, siLang.Tx(QStringLiteral("txtUpdateError")), refused, TDialogIcon::Warning);
            throw EAbort();
        }
        // Takes over the whole copy, so changes by another user that came with the server's copy
        // reach the local entry as well.
        entry->Assign(copy);
        FModified = true;
    }
}

// Asks first, on a server together with a reason for the deletion, and then leaves the work to the
// view. Rows are removed according to the deleted list and not the checked one, because the view
// may manage only some of the entries.
void TfrmOldPasswords::acDeleteExecute()
{
    TPassFile* db = Database();
    const std::vector<TInfo2Item*> entries = Model->CheckedEntries();
    if (!db || entries.empty())
        return;
    const QString question = siLang.Tx(QStringLiteral("txtDeleteItems"));
    QString reason;
    if (FCurrentFrame->IsServerDatabase()) {
        IManager* manager = EditingManager();
        if (!manager || manager->AskDeleteReason(question, reason) != mrYes)
            return;
    } else if (MessageDlg(this, windowTitle(), question, TDialogIcon::Question, tcbYes | tcbNo) != mrYes) {
        return;
    }
    std::vector<TInfo2Item*> deleted;
    // The view's delete does the rights checks, the recycle bin (trimmed to its size, so a
    // database without one loses the entries for good) and the server requests.
    try {
        FCurrentFrame->DeleteEntries(entries, reason, deleted);
    } catch (...) {
        // Entries deleted before the failure are gone from their place all the same, so their rows
        // must go and the change must be noted before the exception travels on to the wrapper that
        // shows it.
        Model->RemoveEntries(deleted);
        if (!deleted.empty())
            FModified = true;
        UpdateStatus();
        throw;
    }
    Model->RemoveEntries(deleted);
    if (!deleted.empty())
        FModified = true;
    UpdateStatus();
}

// Opens only the first checked entry in row order. An entry in the recycle bin, or one the user
// may not modify, is opened read-only. Documents have a dialog of their own.
void TfrmOldPasswords::acModifyExecute()
{
    const std::vector<TInfo2Item*> entries = Model->CheckedEntries();
    if (entries.empty())
        return;
    TInfo2Item* item = entries.front();
    const bool readOnly = (item->Collection() && item->Collection()->IsTrash()) || !item->CanModify();
    bool changed = false;
    if (item->InfoClass() == icDocument)
        changed = ExecuteDocumentEntry(this, FCurrentFrame, item, readOnly);
    else
        changed = ModifyEntry(this, FCurrentFrame, item, readOnly);
    if (changed) {
        FModified = true;
        // The edited entry keeps its place until the next filter run, even if it no longer
        // matches.
        Model->Refresh();
    }
}

// Uses the first checked entry in row order and does nothing when it has no address. The right to
// use the entry is checked before UseItem and before the browser is started.
void TfrmOldPasswords::acOpenURLExecute()
{
    const std::vector<TInfo2Item*> entries = Model->CheckedEntries();
    if (entries.empty())
        return;
    TInfo2Item* item = entries.front();
    const QString url = item->GetURL();
    if (url.isEmpty())
        return;
    if (OpenURLProbe()) {
        OpenURLProbe()(item, url);
        return;
    }
    dmStorage->CheckItemPolicy(Database(), item, arUse);
    FCurrentFrame->UseItem(item);
    QString error;
    // A failure that comes without a text is passed over silently.
    if (!OpenURLInBrowser(item, item->CustomBrowser(), error, url) && !error.isEmpty())
        MessageDlg(this, windowTitle(), error, TDialogIcon::Warning);
}

void TfrmOldPasswords::acExportExecute()
{
    // Both the rights in the database and the local policy are checked before the user is asked
    // for a file name.
    dmStorage->CheckPolicy(Database(), arRightE);
    LocalPolicy().CheckFeature(pfExport);
    const QString fileName = AskExportFileName(this, ExportFileName, QStringLiteral("CSV (*.csv)"),
                                               QStringLiteral("ExportDialog"), SaveDialogProbe());
    // An empty name means that no file was chosen, so nothing is written.
    if (fileName.isEmpty())
        return;
    // A list of entries with user names and addresses: never readable by others.
    SaveTreeToCsvFile(vtEntries, fileName, true);
}

// Blocks until the dialog is closed and returns whether any entry was changed or deleted, however
// it was closed. Without a view or an open file it returns false and shows nothing.
bool ShowCleanUpPasswords(IEntryEditingView* view, bool checkExpired)
{
    if (!view || !view->WorkingFile())
        return false;
    // Declared before the form and therefore destroyed after it, so the guard covers the form's
    // whole lifetime.
    TModalDialogGuard guard;
    TfrmOldPasswords form(view, checkExpired, nullptr);
    CenterOnMainForm(&form);
    form.exec();
    return form.FModified;
}

// Enters the functions into the registry, through which other code can call these dialogs without
// including their headers. It has to run before the first such call.
void RegisterEntryDialogs()
{
    TRoutineRegistry<TEntryDialogs>& dialogs = EntryDialogRegistry();
    dialogs.Set(&TEntryDialogs::ShowCleanUpPasswords, &ShowCleanUpPasswords);
    dialogs.Set(&TEntryDialogs::ExecuteGrantAccess, &ExecuteGrantAccess);
    dialogs.Set(&TEntryDialogs::FindExistingBrowserEntry, &FindExistingBrowserEntry);
}
