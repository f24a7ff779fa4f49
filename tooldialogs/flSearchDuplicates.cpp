/*
 * Finds entries that share a user name, password or URL and lists them in a two-level tree where
 * they can be edited, opened, deleted or exported. A search flattens the database's folders into a
 * list of borrowed entry pointers, hashes the checked fields into buckets, turns the buckets into
 * groups with a header text, and hands the groups to the tree model. The dialog drives this and
 * blocks its own input while a search or deletion runs, because the pointers hold only as long as
 * the entries exist. After a deletion the rows of the deleted entries must therefore leave the
 * model before the tree is used again. A header text identifies its group, which is how collapsed
 * groups are found again after a model reset.
 */
#include "tooldialogs/flSearchDuplicates.h"

#include "services/flNamedObjects.h"
#include "tooldialogs/flToolDialogCommon.h"

#include "model/flAccessRights.h"
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flListCommands.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flWaitScreen.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

using namespace tooldialogs;

namespace {
QString WantToDelete() { return LangText("TfrmSearhDuplicates", "txtWantToDelete"); }
} // namespace

// ---- headers ----

int TDuplicateHeaders::PasswordNumber(const QString& storedPassword)
{
    // The lookup key is case-folded, so stored values that differ only in case get the same
    // number.
    const QString key = storedPassword.toCaseFolded();
    auto it = FIndex.constFind(key);
    if (it != FIndex.constEnd())
        return it.value();
    FPasswords.append(storedPassword);
    // Taken after the append, so numbering starts at 1: the first new value gets 1, the next new
    // one 2, and a repeated one its earlier number.
    const int number = int(FPasswords.size());
    FIndex.insert(key, number);
    return number;
}

// Names the checked fields of one entry. The password appears only as its number, and asking for
// that number assigns one on first use, so numbers follow the order in which headers are built.
QString TDuplicateHeaders::GroupHeader(const TInfo2Item& entry)
{
    QString s;
    if (FCriteria.UserName)
        s += LangText("TfrmSearhDuplicates", "txtUserName") + QLatin1Char(' ') + entry.GetLogin() + QStringLiteral(" / ");
    if (FCriteria.Password)
        s += LangText("TfrmSearhDuplicates", "txtPasswordNumber") + QString::number(PasswordNumber(entry.StoredPass())) + QStringLiteral(" / ");
    if (FCriteria.URL)
        s += LangText("TfrmSearhDuplicates", "txtURL") + QLatin1Char(' ') + entry.GetURL() + QStringLiteral(" / ");
    // Each part ends in " / ". Trimming leaves " /" at the end and the chop removes those two
    // characters: "caption bob / " becomes "caption bob /" and then "caption bob".
    s = s.trimmed();
    if (s.size() > 2)
        s.chop(2);
    return s;
}

// ---- search ----

namespace {
// Walks the folders depth first and appends their entries in tree order. That order later decides
// which entry opens a group. The pointers are borrowed; the lists keep ownership.
void Collect(const TInfo2Items& list, bool hideExpired, double today, std::vector<TInfo2Item*>& out)
{
    for (const auto& child : list) {
        TInfo2Item* item = child.get();
        // A folder is only descended into and is never a candidate itself.
        if (item->IsGroup()) {
            Collect(item->SubItems(), hideExpired, today, out);
            continue;
        }
        // An entry with an unreadable password is left out whatever the criteria, even when only
        // user names or URLs are compared.
        if (!item->CanReadPass())
            continue;
        if (hideExpired && ExpiredBy(*item, today))
            continue;
        out.push_back(item);
    }
}

// One family of buckets: entries with equal keys; an empty key stands for "never matches". The
// members of all buckets lie in one array, bucket by bucket, each in ascending entry order (a
// vector per bucket would cost an allocation per distinct value).
struct TBuckets {
    std::vector<int> BucketOf; // per entry, -1 without a key
    std::vector<int> Start;    // bucket b's members are Order[Start[b]] .. Order[Start[b + 1] - 1]
    std::vector<int> Order;
    std::vector<char> Used;    // a round has taken the bucket

    // A counting sort in three passes: number the keys and count their members, turn the counts
    // into start positions, then place the entries. Keys a, b, a give BucketOf 0, 1, 0, sizes 2,
    // 1, Start 0, 2, 3 and Order 0, 2, 1.
    void Build(const std::vector<TInfo2Item*>& entries, const std::function<QString(const TInfo2Item&)>& key)
    {
        BucketOf.assign(entries.size(), -1);
        QHash<QString, int> index;
        index.reserve(qsizetype(entries.size()));
        std::vector<int> sizes;
        for (size_t i = 0; i < entries.size(); ++i) {
            const QString k = key(*entries[i]);
            // Only a null string means "no key". An empty but non-null string would form a bucket,
            // so the key functions must return QString() for entries that are to be skipped.
            if (k.isNull())
                continue;
            auto it = index.find(k);
            if (it == index.end()) {
                it = index.insert(k, int(sizes.size()));
                sizes.push_back(0);
            }
            BucketOf[i] = it.value();
            ++sizes[size_t(it.value())];
        }
        // One slot more than there are buckets: the last bucket gets an end too, and Start.back()
        // is the total number of members, 0 when no entry has a key.
        Start.assign(sizes.size() + 1, 0);
        for (size_t b = 0; b < sizes.size(); ++b)
            Start[b + 1] = Start[b] + sizes[b];
        Order.assign(size_t(Start.back()), 0);
        // Write positions, one per bucket, kept apart from Start because they advance with each
        // placed entry while Start must stay as it is for the search.
        std::vector<int> next(Start.begin(), Start.end() - 1);
        for (size_t i = 0; i < entries.size(); ++i)
            if (BucketOf[i] >= 0)
                Order[size_t(next[size_t(BucketOf[i])]++)] = int(i);
        Used.assign(sizes.size(), 0);
    }
};

// Part of a tuple key: the length first, so no value can run into the next.
void AppendKeyPart(QString& key, const QString& value)
{
    // "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc". Without the lengths both
    // would read "abc" and count as equal.
    key += QString::number(value.size());
    key += QLatin1Char(':');
    key += value;
}
} // namespace

// The date is taken once, so a single day applies to the whole walk. The result points into the
// database and must not outlive its entries.
std::vector<TInfo2Item*> CollectDuplicateCandidates(const TPassFile& database, bool hideExpired)
{
    std::vector<TInfo2Item*> out;
    Collect(database.Passwords(), hideExpired, fl::Date(), out);
    return out;
}

// Each entry opens a round that gathers the later entries sharing one of its buckets. In OR mode
// on user name and URL, take (bob, x), (bob, y), (ann, x), (ann, z). Entry 0 gathers 1 by name and
// 2 by URL. Entry 2, though already placed, still opens its own round and gathers 3, so it is
// listed in two groups. Matches are not followed further within a round.
std::vector<TDuplicateGroup> FindDuplicateGroups(const std::vector<TInfo2Item*>& entries,
                                                 const TDuplicateCriteria& criteria,
                                                 const std::function<bool(int)>& cancelled)
{
    std::vector<TDuplicateGroup> groups;
    if (!criteria.Any())
        return groups;
    // In a round every later entry that is not yet placed and shares the bucket matches, and is
    // placed; so a bucket yields matches once, in the round of its first member, and never again.
    std::vector<TBuckets> families;
    using TGetter = QString (TInfo2Item::*)() const;
    // The comparison uses the stored forms of the fields, whereas the group header shows the user
    // name and URL through GetLogin and GetURL.
    std::vector<TGetter> checked;
    if (criteria.UserName)
        checked.push_back(&TInfo2Item::StoredLogin);
    if (criteria.Password)
        checked.push_back(&TInfo2Item::StoredPass);
    if (criteria.URL)
        checked.push_back(&TInfo2Item::StoredURL);
    if (criteria.AndMode) {
        // AND mode needs a single family, whose key joins all checked fields. One empty field
        // makes the key null, so that entry matches nothing.
        families.emplace_back().Build(entries, [&checked](const TInfo2Item& e) {
            QString key(QLatin1String(""));
            for (TGetter get : checked) {
                const QString& v = (e.*get)();
                if (v.isEmpty())
                    return QString();
                AppendKeyPart(key, v);
            }
            return key;
        });
    } else {
        // OR mode builds one family per checked field, so an entry with an empty URL can still
        // match by its user name.
        for (TGetter get : checked)
            families.emplace_back().Build(entries, [get](const TInfo2Item& e) {
                const QString& v = (e.*get)();
                // An empty string need not be null. Without this conversion all entries lacking
                // the field could land in one bucket and count as duplicates of each other.
                return v.isEmpty() ? QString() : v;
            });
    }

    const size_t n = entries.size();
    std::vector<char> placed(n, 0); // this search's marks; the entries stay untouched
    TDuplicateHeaders headers(criteria);
    QHash<QString, size_t> groupByHeader;
    std::vector<int> matches;
    for (size_t i = 0; i < n; ++i) {
        // Asked once per entry, before its round. Cancelling ends the loop but keeps the groups
        // found so far, and these are returned.
        if (cancelled && cancelled(int(i)))
            break;
        placed[i] = 0;
        matches.clear();
        for (TBuckets& family : families) {
            const int b = family.BucketOf[i];
            if (b < 0 || family.Used[size_t(b)])
                continue;
            family.Used[size_t(b)] = 1;
            for (int k = family.Start[size_t(b)]; k < family.Start[size_t(b) + 1]; ++k) {
                const int m = family.Order[size_t(k)];
                // Skips the opening entry itself and entries that an earlier round has already
                // placed.
                if (size_t(m) > i && !placed[size_t(m)])
                    matches.push_back(m);
            }
        }
        if (matches.empty())
            continue;
        // One family delivers its members in ascending order and without repeats. Several can
        // overlap: 3, 5 by name and 2, 3 by URL must become 2, 3, 5. Sorting comes first because
        // std::unique drops only neighbouring equals.
        if (families.size() > 1) {
            std::sort(matches.begin(), matches.end());
            matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
        }
        // The header comes from the entry that opened the round. If a group with the same header
        // exists, the new rows join it, so no two groups in the result carry equal headers.
        const QString header = headers.GroupHeader(*entries[i]);
        auto it = groupByHeader.constFind(header);
        size_t g;
        if (it != groupByHeader.constEnd()) {
            g = it.value();
        } else {
            g = groups.size();
            groups.push_back({header, {}});
            groupByHeader.insert(header, g);
        }
        // Taken only after the possible push_back above, which may move the groups in memory and
        // would leave an earlier reference dangling.
        std::vector<TInfo2Item*>& rows = groups[g].Rows;
        placed[i] = 1;
        rows.push_back(entries[i]);
        for (int m : matches) {
            placed[size_t(m)] = 1;
            rows.push_back(entries[size_t(m)]);
        }
    }
    return groups;
}

// Joins the fields with semicolons. A field is quoted if it contains a space, control character,
// quote or semicolon, and inner quotes are doubled: a"b becomes "a""b". An empty field leaves
// nothing between its separators.
QByteArray DuplicateCsvLine(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        const QString& f = fields[i];
        bool quote = false;
        for (QChar c : f)
            if (c == u' ' || c < QChar(0x20) || c == QChar(0x7F) || c == u'"' || c == u';') {
                quote = true;
                break;
            }
        if (quote) {
            QString inner = f;
            inner.replace(QLatin1String("\""), QLatin1String("\"\""));
            line += QLatin1Char('"') + inner + QLatin1Char('"');
        } else {
            line += f;
        }
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

// ---- model ----

TDuplicatesModel::TDuplicatesModel(IEntryEditingView* view, QObject* parent) : QAbstractItemModel(parent), FView(view)
{
}

// The reset makes an attached view forget its selection, expansion and spanned rows, so the dialog
// calls ExpandGroups afterwards.
void TDuplicatesModel::SetGroups(std::vector<TDuplicateGroup> groups)
{
    beginResetModel();
    FGroups = std::move(groups);
    endResetModel();
}

// Counts entry rows over all groups without the header rows, and an entry listed in two groups
// counts twice. Not to be confused with rowCount, which answers the view for one parent.
int TDuplicatesModel::RowCount() const
{
    int count = 0;
    for (const TDuplicateGroup& g : FGroups)
        count += int(g.Rows.size());
    return count;
}

// An index carries its level in the internal id: 0 is a group header, g + 1 an entry row of group
// g. Id 3 thus means a row in FGroups[2]. Headers and invalid indexes give null.
TInfo2Item* TDuplicatesModel::EntryAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    const TDuplicateGroup& g = FGroups.at(size_t(index.internalId() - 1));
    return g.Rows.at(size_t(index.row()));
}

// Compares the pointers only and never follows them, so it can run after the entries themselves
// are gone. Every row of an entry goes, in all groups. A group left with one row stays; only empty
// groups are dropped.
void TDuplicatesModel::RemoveEntries(const std::vector<TInfo2Item*>& entries)
{
    if (entries.empty())
        return;
    const std::unordered_set<const TInfo2Item*> gone(entries.begin(), entries.end());
    beginResetModel();
    for (TDuplicateGroup& g : FGroups)
        std::erase_if(g.Rows, [&gone](TInfo2Item* e) { return gone.count(e) > 0; });
    std::erase_if(FGroups, [](const TDuplicateGroup& g) { return g.Rows.empty(); });
    endResetModel();
}

// Looks through all groups because an entry may be listed more than once. Only the cells are
// repainted: the groups and their headers stay as the search made them, even if the edit changed a
// compared field.
void TDuplicatesModel::RefreshEntry(const TInfo2Item* entry)
{
    for (size_t g = 0; g < FGroups.size(); ++g)
        for (size_t r = 0; r < FGroups[g].Rows.size(); ++r)
            if (FGroups[g].Rows[r] == entry)
                emit dataChanged(createIndex(int(r), 0, quintptr(g + 1)), createIndex(int(r), colCount - 1, quintptr(g + 1)));
}

namespace {
int64_t AttachmentBytes(const TInfo2Item& e)
{
    return e.AttachmentsCount() > 0 ? int64_t(e.Attachments().TotalSize()) : 0;
}

template <typename T>
int CmpDup(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Dates, frequency and attachment size are compared by value, since as text 10 would sort before
// 9. The remaining columns compare the text the user sees.
int CompareRows(const TInfo2Item& a, const TInfo2Item& b, int column)
{
    switch (column) {
    case TDuplicatesModel::colType: return CmpDup(int(a.InfoClass()), int(b.InfoClass()));
    case TDuplicatesModel::colCreated: return CmpDup(a.CDate(), b.CDate());
    case TDuplicatesModel::colExpires: return CmpDup(a.EDate(), b.EDate());
    case TDuplicatesModel::colAccessed: return CmpDup(a.LastAccessed(), b.LastAccessed());
    case TDuplicatesModel::colFrequency: return CmpDup(a.UsageFrequency(), b.UsageFrequency());
    case TDuplicatesModel::colAttachments: return CmpDup(AttachmentBytes(a), AttachmentBytes(b));
    default:
        return CompareText(TDuplicatesModel::CellText(a, column), TDuplicatesModel::CellText(b, column));
    }
}
} // namespace

// Sorts the entries inside each group; the groups keep their order. The reset collapses the tree,
// so the dialog wraps this call in KeepingExpansion.
void TDuplicatesModel::SortRows(int column, bool ascending)
{
    beginResetModel();
    for (TDuplicateGroup& g : FGroups)
        std::stable_sort(g.Rows.begin(), g.Rows.end(), [column, ascending](TInfo2Item* a, TInfo2Item* b) {
            const int r = CompareRows(*a, *b, column);
            // Descending order tests r > 0 rather than negating r < 0. Equal rows must give false
            // both ways, as std::stable_sort requires, and so they keep their previous order.
            return ascending ? r < 0 : r > 0;
        });
    endResetModel();
}

// Used for the tree cells, for text sorting and for the CSV export alike, so a change here shows
// up in all three.
QString TDuplicatesModel::CellText(const TInfo2Item& e, int column)
{
    switch (column) {
    case colDescription: return e.ID();
    case colType: return InfoClassToStr(e.InfoClass());
    case colUserName: return e.GetLogin();
    case colURL: return e.GetURL();
    case colCreated: return DateTimeToDisplayStr(e.CDate());
    case colExpires: return ExpiryDateToStr(e);
    // A value of 1 or less is shown as blank instead of as a date.
    case colAccessed: return e.LastAccessed() > 1 ? DateTimeToDisplayStr(e.LastAccessed()) : QString();
    case colFrequency: return UsageFrequencyToStr(e.UsageFrequency());
    case colAttachments: {
        const int64_t bytes = AttachmentBytes(e);
        return bytes > 0 ? TdmStorage::BytesToString(bytes) : QString();
    }
    default: return {};
    }
}

// Top-level rows get id 0 and entry rows the number of their group plus one, which parent and
// EntryAt decode again. Entry rows have no children, hence the empty result for a parent with a
// non-zero id.
QModelIndex TDuplicatesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= colCount || row < 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < FGroups.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0)
        return {};
    const size_t g = size_t(parent.row());
    if (g >= FGroups.size() || size_t(row) >= FGroups[g].Rows.size())
        return {};
    return createIndex(row, column, quintptr(g + 1));
}

// Undoes the coding of index: id 3 leads to the header in row 2. The parent is always given in
// column 0, the only column for which rowCount reports children.
QModelIndex TDuplicatesModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TDuplicatesModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FGroups.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(FGroups.at(size_t(parent.row())).Rows.size());
}

int TDuplicatesModel::columnCount(const QModelIndex&) const { return colCount; }

QVariant TDuplicatesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    TInfo2Item* e = EntryAt(index);
    if (!e) {
        // A header has content only in its first column, which the dialog spans across the whole
        // row.
        if (index.column() != 0)
            return {};
        if (role == Qt::DisplayRole)
            return FGroups.at(size_t(index.row())).Header;
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    if (role == Qt::DisplayRole)
        return CellText(*e, index.column());
    if (role == Qt::DecorationRole && index.column() == colDescription && FView)
        return FView->imlMainSmall(GetEntryImageIndex(FView->WorkingFile(), *e));
    return {};
}

QVariant TDuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // All captions come as one text with a line per column. If the text has fewer lines than there
    // are columns, value() yields an empty caption instead of failing.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return LangText("TfrmSearhDuplicates", "txtColumns").split(QLatin1Char('\n')).value(section);
    return {};
}

// ---- dialog ----

std::function<bool(QWidget*, const QString&)>& TfrmSearhDuplicates::ConfirmProbe()
{
    // Returned by reference so that a caller can install a function that answers in place of the
    // message box. While it is empty, the normal question is asked.
    static std::function<bool(QWidget*, const QString&)> probe;
    return probe;
}

std::function<QString(QWidget*, const QString&)>& TfrmSearhDuplicates::SaveDialogProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe;
    return probe;
}

int& TfrmSearhDuplicates::SortColumn()
{
    // Static, so the chosen sort column, like the direction below, outlasts the dialog and applies
    // to the next one opened in the same run.
    static int column = TDuplicatesModel::colType;
    return column;
}

bool& TfrmSearhDuplicates::SortAscending()
{
    static bool ascending = true;
    return ascending;
}

TfrmSearhDuplicates::TfrmSearhDuplicates(IEntryEditingView* view, QWidget* parent)
    : QDialog(parent), FCurrentFrame(view)
{
    setObjectName(QStringLiteral("frmSearhDuplicates"));
    setProperty("HelpKeyword", QStringLiteral("duplicates-find"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);

    auto* criteria = new QGroupBox(this);
    criteria->setObjectName(QStringLiteral("gbCriteria"));
    auto* row = new QHBoxLayout(criteria);
    chkUserName = Make<QCheckBox>(this, "chkUserName");
    chkPassword = Make<QCheckBox>(this, "chkPassword");
    chkURL = Make<QCheckBox>(this, "chkURL");
    rbAND = new QRadioButton(this);
    rbAND->setObjectName(QStringLiteral("rbAND"));
    // The two radio buttons exclude each other because they share a parent, so checking this one
    // is enough to settle the mode.
    rbAND->setChecked(true);
    rbOR = new QRadioButton(this);
    rbOR->setObjectName(QStringLiteral("rbOR"));
    for (QWidget* w : std::initializer_list<QWidget*>{chkUserName, chkPassword, chkURL, rbAND, rbOR})
        row->addWidget(w);
    row->addStretch();
    acFind = MakeAction(this, "acFind");
    QPushButton* findButton = ActionButton(this, acFind);
    findButton->setDefault(true);
    row->addWidget(findButton);
    layout->addWidget(criteria);

    Model = new TDuplicatesModel(view, this);
    lvPasswords = new QTreeView(this);
    lvPasswords->setObjectName(QStringLiteral("lvPasswords"));
    lvPasswords->setModel(Model);
    lvPasswords->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvPasswords->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPasswords->setAllColumnsShowFocus(true);
    lvPasswords->setUniformRowHeights(true);
    lvPasswords->setContextMenuPolicy(Qt::CustomContextMenu);
    lvPasswords->header()->setSectionsClickable(true);
    lvPasswords->header()->setSortIndicatorShown(true);
    // In the order of the column enumeration. A column added there without a width here would get
    // 0 and be invisible until widened.
    static const int Widths[TDuplicatesModel::colCount] = {200, 90, 120, 160, 110, 90, 110, 100, 80};
    for (int c = 0; c < TDuplicatesModel::colCount; ++c)
        lvPasswords->setColumnWidth(c, Widths[c]);
    FitColumnsToHeaders(lvPasswords);
    layout->addWidget(lvPasswords, 1);

    acModify = MakeAction(this, "acModify", QKeySequence(Qt::CTRL | Qt::Key_M));
    acDelete = MakeAction(this, "acDelete", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acOpenURL = MakeAction(this, "acOpenURL", QKeySequence(Qt::Key_F5));
    acSelectAll = MakeAction(this, "acSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    acExport = MakeAction(this, "acExport");
    acClose = MakeAction(this, "acClose");
    auto* pmEntries = new QMenu(this);
    pmEntries->setObjectName(QStringLiteral("pmEntries"));
    pmEntries->addActions({acModify, acDelete, acOpenURL, acSelectAll});

    auto* buttons = new QHBoxLayout;
    for (QAction* a : {acModify, acDelete, acOpenURL})
        buttons->addWidget(ActionButton(this, a));
    buttons->addStretch();
    buttons->addWidget(ActionButton(this, acExport));
    buttons->addWidget(ActionButton(this, acClose));
    layout->addLayout(buttons);

    // Binds an action to a handler. The states are recomputed after each run because a handler can
    // change the rows or the entries without the selection changing.
    auto on = [this](QAction* a, void (TfrmSearhDuplicates::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] {
            Guarded(this, [this, handler] { (this->*handler)(); });
            UpdateActions();
        });
    };
    on(acFind, &TfrmSearhDuplicates::acFindExecute);
    on(acModify, &TfrmSearhDuplicates::acModifyExecute);
    on(acDelete, &TfrmSearhDuplicates::acDeleteExecute);
    on(acOpenURL, &TfrmSearhDuplicates::acOpenURLExecute);
    on(acExport, &TfrmSearhDuplicates::acExportExecute);
    connect(acSelectAll, &QAction::triggered, lvPasswords, &QTreeView::selectAll);
    connect(acClose, &QAction::triggered, this, &QDialog::reject);
    // A double click on a group header is left to the tree. Going through trigger() rather than
    // calling the handler respects the disabled state of the action.
    connect(lvPasswords, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (Model->EntryAt(index))
            acModify->trigger();
    });
    connect(lvPasswords, &QWidget::customContextMenuRequested, this, [this, pmEntries](const QPoint& pos) {
        UpdateActions();
        pmEntries->popup(lvPasswords->viewport()->mapToGlobal(pos));
    });
    connect(lvPasswords->header(), &QHeaderView::sectionClicked, this, &TfrmSearhDuplicates::HeaderClicked);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would be to the wrong object.
    connect(lvPasswords->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmSearhDuplicates::UpdateActions);
    // A reset clears the selection without emitting selectionChanged, so the actions need this
    // signal as well.
    connect(Model, &QAbstractItemModel::modelReset, this, &TfrmSearhDuplicates::UpdateActions);
    for (QCheckBox* c : {chkUserName, chkPassword, chkURL})
        connect(c, &QCheckBox::toggled, this, &TfrmSearhDuplicates::UpdateActions);
    lvPasswords->header()->setSortIndicator(SortColumn(), SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    UpdateActions();
    siLang.OnChangeLanguage = [this] {
        // The captions are fetched in headerData on demand, so the header has to be told to ask
        // for them again. The widths are then fitted to the new texts.
        emit Model->headerDataChanged(Qt::Horizontal, 0, TDuplicatesModel::colCount - 1);
        FitColumnsToHeaders(lvPasswords);
    };
    siLang.Attach(this);
}

void TfrmSearhDuplicates::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FSearchedOnShow)
        return;
    // Set before the call is queued, so showing the dialog again does not start a second search.
    // Queuing lets the show event finish before the long search begins.
    FSearchedOnShow = true;
    QMetaObject::invokeMethod(this, [this] {
        Guarded(this, [this] { acFindExecute(); });
        UpdateActions();
    }, Qt::QueuedConnection);
}

void TfrmSearhDuplicates::UpdateActions()
{
    // A selected header counts here too, so Modify and Open URL can be enabled with no entry
    // selected. Their handlers then find nothing to act on and return.
    const bool selected = lvPasswords->selectionModel()->hasSelection();
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    acFind->setEnabled(chkUserName->isChecked() || chkPassword->isChecked() || chkURL->isChecked());
    acModify->setEnabled(selected);
    acDelete->setEnabled(selected && db && db->CanDelete);
    acOpenURL->setEnabled(selected);
    acExport->setEnabled(Model->RowCount() > 0);
}

void TfrmSearhDuplicates::acFindExecute()
{
    // The old rows go first, and processing events lets the emptied list be painted before the
    // search occupies the thread.
    Model->Clear();
    QApplication::processEvents();
    ShowWaitScreenEx(siLang.Tx(QStringLiteral("txtPleaseWait")), true);
    // The flag is global and may still be set from an earlier cancelled search, which would end
    // this one before its first round.
    GWaitCancel = false;
    // Events are pumped during the search. With the dialog enabled, the user could delete entries
    // whose pointers the search still holds.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<TDuplicateGroup> groups;
    // Undoes the disabling, the cursor and the wait screen on every way out of the block,
    // including the early return and an exception.
    struct TCleanUp {
        TfrmSearhDuplicates* Form;
        ~TCleanUp()
        {
            Form->setEnabled(true);
            QApplication::restoreOverrideCursor();
            HideWaitScreen();
        }
    };
    {
        TCleanUp cleanUp{this};
        TDuplicateCriteria criteria;
        criteria.UserName = chkUserName->isChecked();
        criteria.Password = chkPassword->isChecked();
        criteria.URL = chkURL->isChecked();
        criteria.AndMode = rbAND->isChecked();
        TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
        // The model was already cleared, so this leaves an empty list rather than the previous
        // result.
        if (!criteria.Any() || !db)
            return;
        const std::vector<TInfo2Item*> entries = CollectDuplicateCandidates(*db, Options().HideExpiredSearch);
        TEventPump pump;
        // Pumping lets a click on cancel arrive; the flag it sets is then returned. After a cancel
        // the groups found so far are still shown.
        groups = FindDuplicateGroups(entries, criteria, [&pump](int) {
            pump.Pump();
            return GWaitCancel;
        });
    }
    Model->SetGroups(std::move(groups));
    ExpandGroups();
}

void TfrmSearhDuplicates::ExpandGroups(const QSet<QString>& collapsed)
{
    // Marked while the layout after the model's reset is still pending, the groups are laid out
    // once; the tree's own expandAll took about a second for 4 000 groups.
    const std::vector<TDuplicateGroup>& groups = Model->Groups();
    for (int g = 0; g < Model->rowCount(); ++g) {
        // A reset discards the spanning along with the expansion, so both are set again for each
        // group.
        lvPasswords->setFirstColumnSpanned(g, {}, true);
        if (!collapsed.contains(groups[size_t(g)].Header))
            lvPasswords->expand(Model->index(g, 0));
    }
    // Laid out at once so that the scroll bar has its full range when KeepingExpansion restores
    // its position.
    lvPasswords->doItemsLayout();
}

// Runs a change that resets the model and then restores the view. Collapsed groups are remembered
// by header and not by row, because the rows shift when a deletion removes a group.
void TfrmSearhDuplicates::KeepingExpansion(const std::function<void()>& change)
{
    // Equal headers make one group, so a header names its group.
    QSet<QString> collapsed;
    const std::vector<TDuplicateGroup>& groups = Model->Groups();
    for (int g = 0; g < Model->rowCount(); ++g)
        if (!lvPasswords->isExpanded(Model->index(g, 0)))
            collapsed.insert(groups[size_t(g)].Header);
    const int scrolled = lvPasswords->verticalScrollBar()->value();
    change();
    ExpandGroups(collapsed);
    // Must come after ExpandGroups: a scroll bar limits its value to the current range, which is
    // too short while the groups are collapsed.
    lvPasswords->verticalScrollBar()->setValue(scrolled);
}

// Returns the selected entries in tree order, whatever order they were clicked in. Selected
// headers are ignored, and an entry selected in two groups is returned once.
std::vector<TInfo2Item*> TfrmSearhDuplicates::SelectedEntries() const
{
    std::vector<TInfo2Item*> out;
    std::unordered_set<const TInfo2Item*> seen;
    const QItemSelectionModel* selection = lvPasswords->selectionModel();
    for (int g = 0; g < Model->rowCount(); ++g) {
        const QModelIndex group = Model->index(g, 0);
        for (int r = 0; r < Model->rowCount(group); ++r) {
            const QModelIndex row = Model->index(r, 0, group);
            if (!selection->isSelected(row))
                continue;
            TInfo2Item* e = Model->EntryAt(row);
            if (seen.insert(e).second)
                out.push_back(e);
        }
    }
    return out;
}

void TfrmSearhDuplicates::acModifyExecute()
{
    const QModelIndex current = lvPasswords->currentIndex();
    // The focused row takes precedence. If it is a header or there is none, the first selected
    // entry is edited instead.
    TInfo2Item* e = Model->EntryAt(current);
    if (!e) {
        const std::vector<TInfo2Item*> selected = SelectedEntries();
        if (selected.empty())
            return;
        e = selected.front();
    }
    if (EditEntry(this, FCurrentFrame, e)) {
        Model->RefreshEntry(e);
        FModified = true;
    }
}

void TfrmSearhDuplicates::acOpenURLExecute()
{
    // Opens only one address, that of the first selected entry that has one.
    for (TInfo2Item* e : SelectedEntries())
        if (!e->StoredURL().isEmpty()) {
            OpenEntryURLRoutine()(e, QString(), 0);
            return;
        }
}

void TfrmSearhDuplicates::acDeleteExecute()
{
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    std::vector<TInfo2Item*> entries = SelectedEntries();
    if (!db || entries.empty())
        return;
    // A server database asks for a reason through the manager, and that question also serves as
    // the confirmation. Otherwise a plain yes or no is asked. Without a manager nothing is
    // deleted.
    const bool server = FCurrentFrame->IsServerDatabase();
    QString reason;
    if (server) {
        IManager* manager = EditingManager();
        if (!manager || manager->AskDeleteReason(WantToDelete(), reason) != mrYes)
            return;
    } else {
        const bool yes = ConfirmProbe() ? ConfirmProbe()(this, WantToDelete())
                                        : MessageDlg(this, windowTitle(), WantToDelete(), TDialogIcon::Question,
                                                     tcbYes | tcbNo) == mrYes;
        if (!yes)
            return;
    }
    if (server)
        ShowWaitScreen();
    setEnabled(false);
    // The walk runs from the last row up; an entry listed in two groups goes once, with all
    // of its rows.
    std::reverse(entries.begin(), entries.end());
    // DeleteEntries reports here what it has deleted, so the list is usable even when it stops
    // with an exception halfway.
    std::vector<TInfo2Item*> deleted;
    try {
        FCurrentFrame->DeleteEntries(entries, reason, deleted);
    } catch (...) {
        // Entries deleted before the failure must leave the tree as well, or their rows would
        // point to entries that are gone. Modified is set for the same reason, and the exception
        // then goes on to the caller.
        KeepingExpansion([&] { Model->RemoveEntries(deleted); });
        setEnabled(true);
        if (server)
            HideWaitScreen();
        FModified = true;
        throw;
    }
    KeepingExpansion([&] { Model->RemoveEntries(deleted); });
    setEnabled(true);
    if (server)
        HideWaitScreen();
    FModified = true;
}

// Writes the entries in their current tree order without the group headers. An entry listed in two
// groups gets two lines.
void TfrmSearhDuplicates::SaveToCsv(const QString& fileName) const
{
    QStringList captions;
    for (int c = 0; c < TDuplicatesModel::colCount; ++c)
        captions << Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QByteArray bytes = DuplicateCsvLine(captions);
    for (const TDuplicateGroup& g : Model->Groups())
        for (const TInfo2Item* e : g.Rows) {
            QStringList fields;
            for (int c = 0; c < TDuplicatesModel::colCount; ++c)
                fields << TDuplicatesModel::CellText(*e, c);
            // The additional empty field makes each entry line end in a semicolon: nine columns
            // give nine separators, while the caption line has eight.
            fields << QString();
            bytes += DuplicateCsvLine(fields);
        }
    WriteSecretFile(fileName, bytes);
}

void TfrmSearhDuplicates::acExportExecute()
{
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    // Both checks come before the file dialog. Their results are not used here, so a refusal can
    // stop the export only by an exception.
    dmStorage->CheckPolicy(db, arRightE);
    LocalPolicy().CheckFeature(pfExport);
    const QString fileName = AskExportFileName(this, ExportFileName, siLang.Tx(QStringLiteral("txtCsvFilter")),
                                               QStringLiteral("SaveDialog1"), SaveDialogProbe());
    // An empty name means that no file was chosen, and nothing is written.
    if (fileName.isEmpty())
        return;
    SaveToCsv(fileName);
}

void TfrmSearhDuplicates::HeaderClicked(int column)
{
    // Works on the shared sort column and direction, which the next line reads again. The call
    // must therefore come before the sort.
    HeaderClickSort(lvPasswords->header(), column, SortColumn(), SortAscending());
    KeepingExpansion([this] { Model->SortRows(SortColumn(), SortAscending()); });
}

// Returns true if an entry was edited or a deletion was attempted, which tells the caller that the
// database may have changed. Without a view or an open file no dialog appears and the result is
// false.
bool ExecuteSearchDuplicates(IEntryEditingView* view)
{
    if (!view || !view->WorkingFile())
        return false;
    TModalDialogGuard guard;
    TfrmSearhDuplicates form(view, view->ViewWidget());
    form.exec();
    return form.FModified;
}
