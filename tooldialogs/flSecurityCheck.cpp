/*
 * Runs a two-page wizard that rates the passwords of a database: the first page picks the scope,
 * the second shows one scored row per entry. Moving to the second page gathers either the
 * database's own entries or copies held by the dialog, then analyses them on a thread pool, or one
 * at a time when breaches are looked up as well. Rows are appended unseen and announced to the
 * tree in batches, so hiding rows has to follow each flush and each sort. Rows hold bare pointers
 * to entries, so the results must be emptied before the copies are freed. Cancelling raises
 * EAbort, which ends the analysis but keeps the rows already there.
 */
#include "tooldialogs/flSecurityCheck.h"

#include "tooldialogs/flToolDialogCommon.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFloatFormat.h"
#include "platform/flWait.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flProgress.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrameEntry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

using namespace tooldialogs;

namespace {
QString Analyzing() { return LangText("TfrmSecurityCheck", "txtAnalyzing"); }
QString PleaseWait() { return LangText("TfrmSecurityCheck", "txtPleaseWait"); }

// Read from the application palette at each call, so a palette change shows at the next paint.
QColor GreyText() { return QApplication::palette().color(QPalette::Disabled, QPalette::Text); }

// Expiry wins over importance: an expired entry with importance 2 gets picture 122, not 121.
// Importances other than 0 and 2 give no picture, and neither does a null view, which the models
// have until LoadFromView replaces them.
QVariant ImportanceIcon(IEntryEditingView* view, const TInfo2Item& e)
{
    if (!view)
        return {};
    if (e.Expired())
        return view->imlMainSmall(122);
    if (e.Importance() == 0)
        return view->imlMainSmall(120);
    if (e.Importance() == 2)
        return view->imlMainSmall(121);
    return {};
}

// Three-way comparison that needs operator < alone: CmpSec(3, 5) is -1, CmpSec(5, 3) is 1, and
// values where neither is less count as equal. Swapping the arguments reverses the order.
template <typename T>
int CmpSec(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The quality column: a framed bar filled from the left by the score's gradient.
class TQualityDelegate : public QStyledItemDelegate {
public:
    // The delegate reads scores straight from this model, so whoever gives the tree another model
    // must give it a new delegate too.
    TQualityDelegate(TSecurityResultsModel* model, QObject* parent) : QStyledItemDelegate(parent), FModel(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != TSecurityResultsModel::colQuality) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        // The style paints the cell first, with its selection background; the bar then goes on top
        // of it.
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter);
        const double scale = opt.widget ? opt.widget->logicalDpiX() / 96.0 : 1.0;
        // Margins at 96 dpi are 2 pixels at the sides and 8 above and below; at 192 dpi they are 4
        // and 16.
        QRect r = option.rect.adjusted(int(2 * scale), int(8 * scale), -int(2 * scale), -int(8 * scale));
        // Low rows leave no room for the scaled margins. At 96 dpi a row 18 pixels high would keep
        // 18 - 16 = 2, so it falls back to margins of 2 and gets a bar 14 high.
        if (r.width() <= 2 || r.height() <= 2)
            r = option.rect.adjusted(2, 2, -2, -2);
        painter->save();
        painter->setPen(QApplication::palette().color(QPalette::Dark));
        painter->setBrush(QApplication::palette().color(QPalette::Base));
        // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, hence the -1. The fill is then confined to the inside of that frame.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
        const int score = FModel->Row(index.row()).Score;
        // Whole pixels, rounded down: a score of 50 in 81 pixels fills 40. The minimum keeps a
        // score above 100 inside the frame, and a width of 0 draws no fill.
        const int width = std::min(r.width(), score * r.width() / 100);
        if (width > 0) {
            TColor start = 0, end = 0;
            GetQualityColors(score, start, end);
            DrawGradientRect(*painter, QRect(r.left(), r.top(), width, r.height()), start, end, 255);
        }
        painter->restore();
    }

private:
    TSecurityResultsModel* FModel;
};

// Runs a job on the calling thread and on a few workers, each with an index of its own; the
// workers stay for the whole analysis.
class TRatingPool {
public:
    // Starts one thread fewer than asked for, because the caller of Run does the work of index 0
    // itself. With workers = 1 no thread is started and Run is a plain call.
    explicit TRatingPool(int workers)
    {
        for (int i = 1; i < workers; ++i)
            FThreads.emplace_back([this, i] { Work(i); });
    }
    ~TRatingPool()
    {
        {
            // The flag changes under the lock so that a worker between testing its condition and
            // going to sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        // The threads use the lock and the conditions of this object, so they must have ended
        // before its members are destroyed. A worker still inside a job finishes it first.
        for (std::thread& t : FThreads)
            t.join();
    }
    int Size() const { return int(FThreads.size()) + 1; }
    // Returns when every index has run the job; the first exception is raised here.
    void Run(const std::function<void(int)>& job)
    {
        {
            // The job, the count and the generation are published together under the lock; a
            // worker that wakes sees either the whole new round or none of it.
            std::lock_guard<std::mutex> lock(FLock);
            FJob = &job;
            FPending = int(FThreads.size());
            FError = nullptr;
            // A changed generation is what tells a worker that there is a new round; without it a
            // worker could run the same job twice or sleep through one.
            ++FGeneration;
        }
        FWake.notify_all();
        std::exception_ptr own;
        // The exception is held back, not let through at once: the workers may still be using the
        // job and whatever it captured from the caller's frame.
        try {
            job(0);
        } catch (...) {
            own = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, [this] { return FPending == 0; });
        FJob = nullptr;
        // The caller's own exception goes before one of a worker. Either way it is raised after
        // the wait, when no thread is using the job.
        if (own)
            std::rethrow_exception(own);
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    void Work(int index)
    {
        // Equal to the initial FGeneration, so a thread that gets going only after the first Run
        // has begun still finds 1 != 0 and takes part. Run counts on that, since it waits for each
        // worker.
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
                if (FStop)
                    return;
                seen = FGeneration;
                job = FJob;
            }
            // An exception leaving a thread's function would terminate the program, so it is
            // carried over to Run.
            std::exception_ptr error;
            try {
                (*job)(index);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(FLock);
                // The first worker to fail is reported, later errors of the same round are
                // dropped. The count goes down after a failure as well, or Run would wait forever.
                if (error && !FError)
                    FError = error;
                --FPending;
            }
            // One wake-up is enough, as the thread inside Run is the sole waiter on FDone.
            FDone.notify_one();
        }
    }

    // Filled in the constructor's body, when the lock, the conditions and the counters declared
    // below already exist; starting threads in an initializer here would let them use members not
    // yet built.
    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FWake, FDone;
    // Borrowed from the caller of Run and valid for the length of that call.
    const std::function<void(int)>* FJob = nullptr;
    uint64_t FGeneration = 0;
    int FPending = 0;
    bool FStop = false;
    std::exception_ptr FError;
};

// The entry's password as GetPass reads it (a link's through its master, under the second
// password's key when one applies), through the reader of a whole analysis.
void ReadPassword(const TInfo2Item& entry, TProtectedValueReader& reader, TPlainText& plain)
{
    // The stored value comes from the effective entry, but the second key is asked of the entry
    // itself. The key may be null, and it is wiped as soon as the value has been read.
    const QString& stored = entry.Effective()->StoredPass();
    std::unique_ptr<TKey128> key = entry.GetSecondKey();
    reader.Read(stored, key.get(), plain);
    if (key)
        WipeKey128(*key);
    // A value that does not decrypt is read once more by the entry, which notes it.
    if (plain.IsEmpty() && !stored.isEmpty()) {
        // The text is dropped at once: the call is made for its note, and plain stays empty for
        // the caller.
        QString again = entry.GetPass();
        WipeString(again);
    }
}

// Goes down into groups at any depth and keeps tree order. The date is handed in so that a run
// passing midnight judges its entries by one day.
void CollectEligible(const TInfo2Items& list, bool excludeExpired, double today, std::vector<TInfo2Item*>& out)
{
    for (const auto& child : list) {
        if (child->IsGroup())
            CollectEligible(child->SubItems(), excludeExpired, today, out);
        else if (IsSecurityCheckEligible(*child, excludeExpired, today))
            out.push_back(child.get());
    }
}

// Fills the list of the first page. It asks less than CollectEligible: expired entries and entries
// without a password are listed here and drop out when the analysis starts.
void CollectReadable(const TInfo2Items& list, bool recursive, std::vector<TInfo2Item*>& out)
{
    for (const auto& child : list) {
        TInfo2Item* item = child.get();
        if (item->IsGroup()) {
            if (recursive)
                CollectReadable(item->SubItems(), recursive, out);
            continue;
        }
        if (item->CanReadPass())
            out.push_back(item);
    }
}

} // namespace

// Without a dictionary FReader stays null, and Rate passes that null on. Each rater owns its
// reader, which lets RateInParallel give one to each thread.
TQualityRater::TQualityRater()
{
    if (PasswordDictionaryAvailable())
        FReader = std::make_unique<TDictionaryReader>(true);
}

TQualityRater::~TQualityRater() = default;

// Returns the score; bits, match and strength are filled in as further results of the same
// estimate.
int TQualityRater::Rate(const QString& password, double& bits, double& match, TPasswordStrength& strength)
{
    return EstimatePasswordQuality(password, bits, match, strength, FReader.get());
}

// For single questions; a loop should read the date once and use the overload below.
bool IsSecurityCheckEligible(const TInfo2Item& e, bool excludeExpired)
{
    return IsSecurityCheckEligible(e, excludeExpired, fl::Date());
}

// An entry counts when its password may be read, its class is icPassword or icCustom and its
// stored password is not empty. Being expired rules it out only if excludeExpired is set.
bool IsSecurityCheckEligible(const TInfo2Item& e, bool excludeExpired, double today)
{
    if (e.IsGroup() || !e.CanReadPass())
        return false;
    if (e.InfoClass() != icPassword && e.InfoClass() != icCustom)
        return false;
    if (e.StoredPass().isEmpty())
        return false;
    return !(excludeExpired && ExpiredBy(e, today));
}

// ---- card 1 list ----

TSecurityEntriesModel::TSecurityEntriesModel(IEntryEditingView* view, QObject* parent)
    : TCheckedItemsModel(view, colCount, parent)
{
}

// The importance column has no text and falls to the default; data() gives it a picture and a
// check box instead.
QString TSecurityEntriesModel::CellText(const TInfo2Item& e, int column)
{
    switch (column) {
    case colDescription: return e.ID();
    case colUserName: return e.GetLogin();
    case colURL: return e.GetURL();
    case colType: return EntryTypeCaption(e);
    case colPath: return e.GetLocation();
    default: return {};
    }
}

void TSecurityEntriesModel::Sort(int column, bool ascending)
{
    // Descending order turns the test round instead of negating it: equal rows must answer false
    // in both directions, as a sort requires of its predicate.
    SortRows([&](const TInfo2Item& a, const TInfo2Item& b) {
        const int r = column == colImportance ? CmpSec(a.Importance(), b.Importance())
                                              : CompareText(CellText(a, column), CellText(b, column));
        return ascending ? r < 0 : r > 0;
    });
}

QVariant TSecurityEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TInfo2Item& e = *ItemAt(index.row());
    switch (role) {
    case Qt::DisplayRole: return CellText(e, index.column());
    case Qt::CheckStateRole:
        // An invalid QVariant means no check box, so the other columns get none.
        return index.column() == colImportance ? CheckState(index.row()) : QVariant();
    case Qt::DecorationRole:
        if (index.column() == colImportance)
            return ImportanceIcon(FView, e);
        if (index.column() == colDescription && FView)
            return FView->imlMainSmall(GetEntryImageIndex(FView->WorkingFile(), e));
        return {};
    case Qt::ForegroundRole: return e.Expired() ? QVariant(GreyText()) : QVariant();
    default: return {};
    }
}

QVariant TSecurityEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The captions are one language text with a line per column. value() gives an empty caption
    // when a translation has too few lines, where plain indexing would go out of range.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return LangText("TfrmSecurityCheck", "txtEntryColumns").split(QLatin1Char('\n')).value(section);
    return {};
}

// ---- results ----

TSecurityResultsModel::TSecurityResultsModel(IEntryEditingView* view, QObject* parent)
    : QAbstractTableModel(parent), FView(view)
{
}

void TSecurityResultsModel::Clear()
{
    beginResetModel();
    FRows.clear();
    FShown = 0;
    endResetModel();
}

// Adds the row without telling the views: rowCount() reports FShown, so the row stays unknown to
// them until Flush. This spares one insert notification per entry.
int TSecurityResultsModel::Append(const TSecurityRow& row)
{
    FRows.push_back(row);
    return Count() - 1;
}

// Announces the waiting rows as one insertion and returns the first of them. With 256 shown and
// 300 held it announces 256 to 299 and returns 256; with none waiting it returns the count, so a
// loop from there does nothing.
int TSecurityResultsModel::Flush()
{
    const int first = FShown;
    if (FShown < Count()) {
        beginInsertRows({}, FShown, Count() - 1);
        FShown = Count();
        endInsertRows();
    }
    return first;
}

void TSecurityResultsModel::RowChanged(int row)
{
    // A row not yet flushed has no valid index for the views; it will be read with its current
    // values when it is announced.
    if (row < FShown)
        emit dataChanged(index(row, 0), index(row, colCount - 1));
}

void TSecurityResultsModel::Sort(int column, bool ascending)
{
    auto cmp = [column](const TSecurityRow& a, const TSecurityRow& b) {
        switch (column) {
        case colImportance: return CmpSec(a.Entry->Importance(), b.Entry->Importance());
        case colDescription: return CmpSec(a.Entry->ID(), b.Entry->ID()); // ordinal
        case colEntropy: return CmpSec(a.Bits, b.Bits);
        case colDictionary: return CmpSec(fl::RoundHalfEven(a.Match - b.Match), 0);
        case colBreaches: return CmpSec(a.Breaches, b.Breaches);
        case colQuality: return CmpSec(a.Score, b.Score);
        // Strength and length compare with the operands swapped, so the first click puts the
        // greatest on top: lengths 8 and 20 give CmpSec(20, 8) = 1, which places 20 first.
        case colStrength: return CmpSec(int(b.Strength), int(a.Strength));
        case colLength: return CmpSec(b.Length, a.Length);
        default: return 0;
        }
    };
    // Sorting resets the model, which makes a tree forget its hidden rows, so the caller has to
    // hide them again. Rows still waiting for Flush are sorted too and count as shown from here
    // on.
    beginResetModel();
    FShown = Count();
    // Stable, so rows equal in this column keep the order of the sort before.
    std::stable_sort(FRows.begin(), FRows.end(), [&](const TSecurityRow& a, const TSecurityRow& b) {
        const int r = cmp(a, b);
        return ascending ? r < 0 : r > 0;
    });
    endResetModel();
}

// Importance and quality have no text: the first shows a picture, the second is painted by the
// delegate from the score.
QString TSecurityResultsModel::CellText(int row, int column) const
{
    const TSecurityRow& r = FRows.at(size_t(row));
    switch (column) {
    case colDescription: return r.Entry->ID();
    case colEntropy: return ChooseCountForms(LangText("TfrmSecurityCheck", "txtBits"), {r.Bits}).arg(r.Bits);
    case colDictionary: return QLocale().toString(r.Match, 'f', 2) + QStringLiteral(" %");
    case colBreaches: return QString::number(r.Breaches);
    case colStrength: return TdmStorage::PasswordStrengthToString(r.Strength);
    case colLength: return QString::number(r.Length);
    default: return {};
    }
}

// FShown, not Count(): the views must not learn of appended rows before beginInsertRows announces
// them. A valid parent has no rows, as this is a flat table.
int TSecurityResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FShown; }
int TSecurityResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TSecurityResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TSecurityRow& r = FRows.at(size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::DecorationRole:
        if (index.column() == colImportance)
            return ImportanceIcon(FView, *r.Entry);
        if (index.column() == colDescription && FView)
            return FView->imlMainSmall(GetEntryImageIndex(FView->WorkingFile(), *r.Entry));
        return {};
    case Qt::ForegroundRole: return r.Entry->Expired() ? QVariant(GreyText()) : QVariant();
    default: return {};
    }
}

QVariant TSecurityResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return LangText("TfrmSecurityCheck", "txtResultColumns").split(QLatin1Char('\n')).value(section);
    return {};
}

// ---- wizard ----

std::function<uint32_t()>& TfrmSecurityCheck::ClockProbe()
{
    // Empty in normal use, when the system tick count is read. A clock put here also takes the
    // sleep out of the breach pause, so waiting depends on its values alone.
    static std::function<uint32_t()> probe;
    return probe;
}

int& TfrmSecurityCheck::PwnedPauseMs()
{
    // Three seconds between breach lookups; 0 or less switches the pause off.
    static int pause = 3000;
    return pause;
}

TfrmSecurityCheck::TfrmSecurityCheck(QWidget* parent)
    : QDialog(parent), FTempCollection(std::make_unique<TInfo2Items>())
{
    setObjectName(QStringLiteral("frmSecurityCheck"));
    setProperty("HelpKeyword", QStringLiteral("password-analyzer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(Pages, 1);

    // Card 1: scope and options.
    auto* card1 = new QWidget(Pages);
    card1->setObjectName(QStringLiteral("tsSelect"));
    auto* c1 = new QGridLayout(card1);
    rbPrintSelected = new QRadioButton(card1);
    rbPrintSelected->setObjectName(QStringLiteral("rbPrintSelected"));
    rbPrintAll = new QRadioButton(card1);
    rbPrintAll->setObjectName(QStringLiteral("rbPrintAll"));
    rbCurrentView = new QRadioButton(card1);
    rbCurrentView->setObjectName(QStringLiteral("rbCurrentView"));
    cbGroup = new QComboBox(card1);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    chkRecursive = new QCheckBox(card1);
    chkRecursive->setObjectName(QStringLiteral("chkRecursive"));
    // Both models start without a view and so without pictures; LoadFromView puts others in their
    // place once the view is known.
    EntriesModel = new TSecurityEntriesModel(nullptr, this);
    vtEntries = NewEntryList(card1, EntriesModel);
    vtEntries->header()->setSortIndicatorShown(true);
    chkPowned = new QCheckBox(card1);
    chkPowned->setObjectName(QStringLiteral("chkPowned"));
    chkPowned->setChecked(true);
    chkExcludeExpired = new QCheckBox(card1);
    chkExcludeExpired->setObjectName(QStringLiteral("chkExcludeExpired"));
    chkExcludeExpired->setChecked(true);
    c1->addWidget(rbPrintSelected, 0, 0);
    c1->addWidget(cbGroup, 0, 1);
    c1->addWidget(chkRecursive, 0, 2);
    c1->addWidget(rbPrintAll, 1, 0, 1, 3);
    c1->addWidget(rbCurrentView, 2, 0, 1, 3);
    c1->addWidget(vtEntries, 3, 0, 1, 3);
    c1->addWidget(chkPowned, 4, 0, 1, 3);
    c1->addWidget(chkExcludeExpired, 5, 0, 1, 3);
    c1->setRowStretch(3, 1);
    c1->setColumnStretch(1, 1);
    Pages->addWidget(card1);
    acCheckAll = MakeAction(this, "acCheckAll");
    acUncheckAll = MakeAction(this, "acUncheckAll");
    acInvertSelection = MakeAction(this, "acInvertSelection");
    auto* pmEntries = new QMenu(this);
    pmEntries->setObjectName(QStringLiteral("pmEntries"));
    pmEntries->addActions({acCheckAll, acUncheckAll, acInvertSelection});

    // Card 2: results.
    auto* card2 = new QWidget(Pages);
    card2->setObjectName(QStringLiteral("tsResults"));
    auto* c2 = new QVBoxLayout(card2);
    lblAnalyzed = new QLabel(card2);
    lblAnalyzed->setObjectName(QStringLiteral("lblAnalyzed"));
    lblAnalyzed->setWordWrap(true);
    lblWait = new QLabel(card2);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    lblAnalyzed->setVisible(false);
    ResultsModel = new TSecurityResultsModel(nullptr, this);
    vtResults = new QTreeView(card2);
    vtResults->setObjectName(QStringLiteral("vtResults"));
    vtResults->setRootIsDecorated(false);
    vtResults->setUniformRowHeights(true);
    vtResults->setAllColumnsShowFocus(true);
    vtResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtResults->setModel(ResultsModel);
    vtResults->setItemDelegate(new TQualityDelegate(ResultsModel, vtResults));
    vtResults->header()->setSectionsClickable(true);
    // Needs both trees with their models set, since a header has no sections to size or move
    // before that.
    LayOutColumns();
    chkShowWeak = new QCheckBox(card2);
    chkShowWeak->setObjectName(QStringLiteral("chkShowWeak"));
    acEdit = MakeAction(this, "acEdit");
    auto* c2bottom = new QHBoxLayout;
    c2bottom->addWidget(chkShowWeak);
    c2bottom->addStretch();
    c2bottom->addWidget(ActionButton(card2, acEdit));
    c2->addWidget(lblAnalyzed);
    c2->addWidget(lblWait);
    c2->addWidget(vtResults, 1);
    c2->addLayout(c2bottom);
    Pages->addWidget(card2);

    layout->addLayout(WizardButtons(this, btnBack, btnNext, btnCancel));

    // Makes a slot that runs a member handler through Guarded. It takes no arguments, which lets
    // it serve signals that send some, such as clicked(bool) and currentIndexChanged(int).
    auto guarded = [this](void (TfrmSecurityCheck::*handler)()) {
        return [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btnNext, &QPushButton::clicked, this, guarded(&TfrmSecurityCheck::btnNextClick));
    connect(btnBack, &QPushButton::clicked, this, guarded(&TfrmSecurityCheck::btnBackClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked comes from the user and not from setChecked, so code that sets a radio button must
    // call rbPrintAllClick itself, as LoadFromView does.
    for (QRadioButton* rb : {rbPrintSelected, rbPrintAll, rbCurrentView})
        connect(rb, &QRadioButton::clicked, this, guarded(&TfrmSecurityCheck::rbPrintAllClick));
    connect(cbGroup, &QComboBox::currentIndexChanged, this, guarded(&TfrmSecurityCheck::cbGroupChange));
    connect(chkRecursive, &QCheckBox::clicked, this, [this] {
        if (cbGroup->isEnabled())
            Guarded(this, [this] { cbGroupChange(); });
    });
    // The model is the context object, so these connections end with it.
    connect(acCheckAll, &QAction::triggered, EntriesModel, [this] { EntriesModel->SetAllChecked(true); });
    connect(acUncheckAll, &QAction::triggered, EntriesModel, [this] { EntriesModel->SetAllChecked(false); });
    connect(acInvertSelection, &QAction::triggered, EntriesModel, &TSecurityEntriesModel::InvertChecks);
    connect(vtEntries, &QWidget::customContextMenuRequested, this,
            [this, pmEntries](const QPoint& pos) { pmEntries->popup(vtEntries->viewport()->mapToGlobal(pos)); });
    connect(acEdit, &QAction::triggered, this, guarded(&TfrmSecurityCheck::acEditExecute));
    // A disabled action ignores trigger(), so a double click obeys the same condition as the
    // button.
    connect(vtResults, &QTreeView::doubleClicked, acEdit, &QAction::trigger);
    connect(chkShowWeak, &QCheckBox::clicked, this, &TfrmSecurityCheck::chkShowWeakClick);
    connect(vtEntries->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A second click on the same column turns the direction; another column starts ascending.
        FEntriesSortAscending = column == FEntriesSortColumn ? !FEntriesSortAscending : true;
        FEntriesSortColumn = column;
        vtEntries->header()->setSortIndicator(column, FEntriesSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EntriesModel->Sort(column, FEntriesSortAscending);
    });
    connect(vtResults->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        FSortAscending = column == FSortColumn ? !FSortAscending : true;
        FSortColumn = column;
        vtResults->header()->setSortIndicatorShown(true);
        vtResults->header()->setSortIndicator(column, FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ResultsModel->Sort(column, FSortAscending);
        // The sort has reset the model and moved the rows, so the hidden state is set again from
        // the rows themselves.
        ApplyHidden();
    });
    auto updateEdit = [this] { acEdit->setEnabled(vtResults->selectionModel()->hasSelection()); };
    connect(vtResults->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateEdit);
    // A model reset drops the selection without selectionChanged, so the edit action would stay
    // enabled if the reset were not watched too.
    connect(ResultsModel, &QAbstractItemModel::modelReset, this, updateEdit);
    updateEdit();
    UpdateButtons();
    siLang.OnChangeLanguage = [this] {
        UpdateButtons();
        // Captions and cell texts are fetched when painted, so the views just have to be told to
        // ask again. An empty model is skipped because it has no valid corner indexes, and the
        // columns are fitted last, to the new captions.
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(EntriesModel),
                                          static_cast<QAbstractItemModel*>(ResultsModel)}) {
            emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
            if (model->rowCount() > 0)
                emit model->dataChanged(model->index(0, 0),
                                        model->index(model->rowCount() - 1, model->columnCount() - 1));
        }
        FitColumnsToHeaders(vtEntries, 1);
        FitColumnsToHeaders(vtResults, 1);
    };
    siLang.Attach(this);
}

TfrmSecurityCheck::~TfrmSecurityCheck()
{
    // The rows of the copying scopes point into FTempCollection, which goes before the lists do;
    // the dialog hiding on its way out lays the results out again and would read freed copies.
    ResultsModel->Clear();
    FCollection = nullptr;
}

void TfrmSecurityCheck::LayOutColumns()
{
    // The "!" columns are as wide as what they hold: a picture, in the entry list after a check box.
    const QStyle* style = vtEntries->style();
    // A picture of 16 pixels with its margins. For a focus margin of 2 this is 16 + 4 + 8 = 28;
    // with a check box of 13 + 4 = 17 the first column of the entry list is 45 wide.
    const int picture = 16 + 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vtEntries) + 8;
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, vtEntries) + 4;
    const int entryWidths[TSecurityEntriesModel::colCount] = {picture + check, 220, 120, 160, 90, 160};
    for (int c = 0; c < TSecurityEntriesModel::colCount; ++c)
        vtEntries->setColumnWidth(c, entryWidths[c]);
    // Shown in the order !, Description, Length, Entropy, Dictionary, Breaches, Quality, Strength.
    QHeaderView* header = vtResults->header();
    // moveSection takes positions on screen, so the column is looked up first. A repeated call
    // finds it at 2 already and moves nothing. The widths below go by column number, not by that
    // screen order.
    header->moveSection(header->visualIndex(TSecurityResultsModel::colLength), 2);
    const int resultWidths[TSecurityResultsModel::colCount] = {picture, 220, 80, 90, 80, 140, 90, 60};
    for (int c = 0; c < TSecurityResultsModel::colCount; ++c)
        vtResults->setColumnWidth(c, resultWidths[c]);
    FitColumnsToHeaders(vtEntries, 1);
    FitColumnsToHeaders(vtResults, 1);
}

// True when the rows show copies, false when they point at the database's own entries.
// acEditExecute needs to know which it is.
bool TfrmSecurityCheck::CopyScope() const { return !rbPrintAll->isChecked(); }

void TfrmSecurityCheck::LoadFromView(IEntryEditingView* view, TInfo2Items* collection)
{
    FCurrentFrame = view;
    // The models draw with the view's pictures.
    auto* entries = new TSecurityEntriesModel(view, this);
    auto* results = new TSecurityResultsModel(view, this);
    // After the swaps the local names hold the old models. They are let go further down, when the
    // trees already use the new ones.
    std::swap(EntriesModel, entries);
    std::swap(ResultsModel, results);
    vtEntries->setModel(EntriesModel);
    vtResults->setModel(ResultsModel);
    vtResults->setItemDelegate(new TQualityDelegate(ResultsModel, vtResults));
    // A new model gives the headers their default sections again.
    LayOutColumns();
    entries->deleteLater();
    results->deleteLater();
    // The old connections would last until the deferred deletion, so they are cut now and the
    // actions reach the new model alone.
    disconnect(acCheckAll, nullptr, nullptr, nullptr);
    disconnect(acUncheckAll, nullptr, nullptr, nullptr);
    disconnect(acInvertSelection, nullptr, nullptr, nullptr);
    connect(acCheckAll, &QAction::triggered, EntriesModel, [this] { EntriesModel->SetAllChecked(true); });
    connect(acUncheckAll, &QAction::triggered, EntriesModel, [this] { EntriesModel->SetAllChecked(false); });
    connect(acInvertSelection, &QAction::triggered, EntriesModel, &TSecurityEntriesModel::InvertChecks);
    // setModel gave the tree a new selection model and the results model is new as well, so both
    // connections made in the constructor have to be made again.
    auto updateEdit = [this] { acEdit->setEnabled(vtResults->selectionModel()->hasSelection()); };
    connect(vtResults->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateEdit);
    connect(ResultsModel, &QAbstractItemModel::modelReset, this, updateEdit);
    updateEdit();

    TPassFile* db = view ? view->WorkingFile() : nullptr;
    if (!db)
        return;
    {
        // Filling the combo and setting its index would each start cbGroupChange; with signals
        // blocked the list is loaded by the explicit call below.
        const QSignalBlocker block(cbGroup);
        FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& folder) { return GetEntryImageIndex(db, folder); });
        // A folder that is not in the combo falls back to the first item.
        const int found = FindComboItemByData(cbGroup, collection);
        cbGroup->setCurrentIndex(found >= 0 ? found : 0);
    }
    cbGroupChange();
    // No folder, or the root list, means the whole database; another folder preselects the folder
    // scope.
    const bool root = !collection || collection == &db->Passwords();
    (root ? rbPrintAll : rbPrintSelected)->setChecked(true);
    rbPrintAllClick();
}

void TfrmSecurityCheck::rbPrintAllClick()
{
    const bool selected = rbPrintSelected->isChecked();
    cbGroup->setEnabled(selected);
    chkRecursive->setEnabled(selected);
    vtEntries->setEnabled(selected);
    if (selected)
        cbGroupChange();
    else
        EntriesModel->SetEntries({});
}

void TfrmSecurityCheck::cbGroupChange()
{
    // The combo's data is a pointer to a folder's list, which stays the database's. An empty combo
    // gives null, and the list is then empty.
    auto* folder = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
    std::vector<TInfo2Item*> entries;
    if (folder)
        CollectReadable(*folder, chkRecursive->isChecked(), entries);
    EntriesModel->SetEntries(std::move(entries));
    // The entries arrive in tree order, so the order last chosen in the header is applied again.
    EntriesModel->Sort(FEntriesSortColumn, FEntriesSortAscending);
}

void TfrmSecurityCheck::UpdateButtons()
{
    btnBack->setEnabled(Pages->currentIndex() != 0);
    const bool last = Pages->currentIndex() == Pages->count() - 1;
    btnNext->setText(siLang.Tx(last ? QStringLiteral("txtFinish") : QStringLiteral("txtNext")));
}

void TfrmSecurityCheck::btnNextClick()
{
    if (Pages->currentIndex() == Pages->count() - 1) {
        accept();
        return;
    }
    Pages->setCurrentIndex(Pages->currentIndex() + 1);
    UpdateButtons();
    // Draws the results page at once, before the analysis takes over this thread.
    repaint();
    if (Pages->currentIndex() == 1) {
        // Runs at each arrival from the first page, so going back, changing the options and
        // pressing Next makes a fresh analysis. Without a working file the page stays empty.
        FCollection = CollectEntries();
        if (FCollection)
            AnalyzeEntries(*FCollection);
    }
}

void TfrmSecurityCheck::btnBackClick()
{
    if (Pages->currentIndex() > 0)
        Pages->setCurrentIndex(Pages->currentIndex() - 1);
    UpdateButtons();
}

// The result belongs to the database or to FTempCollection, not to the caller; in the second case
// its entries last until the next call that copies. Null means there is no working file.
TInfo2Items* TfrmSecurityCheck::CollectEntries()
{
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!db)
        return nullptr;
    if (rbPrintAll->isChecked())
        return &db->Passwords();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    ResultsModel->Clear(); // its rows may point at the copies about to go
    FTempCollection->Clear();
    // The copy must carry the source's fingerprint, by which acEditExecute finds the original
    // again.
    auto copy = [this](const TInfo2Item& source) {
        TInfo2Item* c = FTempCollection->Add();
        source.CopyPropsTo(*c);
    };
    if (rbPrintSelected->isChecked()) {
        // The checked rows alone are taken; expired or otherwise unsuitable ones among them are
        // left out later by CollectEligible.
        for (int r = 0; r < EntriesModel->rowCount(); ++r)
            if (EntriesModel->Checked(r))
                copy(*EntriesModel->Entries()[size_t(r)]);
    } else {
        for (TInfo2Item* e : FCurrentFrame->ViewListEntries())
            if (!e->IsGroup())
                copy(*e);
    }
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    return FTempCollection.get();
}

void TfrmSecurityCheck::AnalyzeEntries(TInfo2Items& collection)
{
    QApplication::processEvents();
    const bool excludeExpired = chkExcludeExpired->isChecked();
    const TDateTime today = fl::Date();
    std::vector<TInfo2Item*> entries;
    CollectEligible(collection, excludeExpired, today, entries);
    const int count = int(entries.size());
    ShowProgress(Analyzing(), PleaseWait(), 0, count);
    setEnabled(false);
    vtResults->setColumnHidden(TSecurityResultsModel::colBreaches, !chkPowned->isChecked());
    lblWait->setVisible(true);
    lblAnalyzed->setVisible(false);
    ResultsModel->Clear();
    // Answers are reused within one analysis and by edits after it; a new analysis asks again.
    FBreachCache.clear();
    FRater = std::make_unique<TQualityRater>();
    // Its destructor runs on each way out: the end of the loop, the early return of the parallel
    // path, a cancel and other exceptions. Rows still waiting are thus shown and the dialog is
    // enabled again in each case.
    struct TFinish {
        TfrmSecurityCheck* Form;
        ~TFinish()
        {
            Form->FlushResults();
            Form->lblAnalyzed->setVisible(true);
            Form->lblWait->setVisible(false);
            Form->setEnabled(true);
            CloseProgress();
        }
    } finish{this};
    try {
        if (!chkPowned->isChecked()) {
            RateInParallel(entries, Analyzing());
            return;
        }
        // Breach lookups one after the other, with the pause after each answer.
        TEventPump pump;
        int position = 0;
        for (TInfo2Item* e : entries) {
            const bool pumped = pump.Pump();
            // Cancel arrives through the events just pumped, so the flag is tested right after
            // them and before the next entry is started.
            if (GAbort)
                throw EAbort();
            TSecurityRow row;
            row.Entry = e;
            // AnalyzeNode works on a row of the model, so the row goes in first with empty
            // results. It remains unseen until a flush.
            const int r = ResultsModel->Append(row);
            ++position;
            // The last entry is reported even without a pump, so the progress reaches its end.
            if (pumped || position == count)
                UpdateProgress(Analyzing(), e->ID(), position, count);
            AnalyzeNode(r);
            if (pumped)
                FlushResults();
        }
    } catch (const EAbort&) {
        // Cancelled: the rows rated so far stay.
    }
}

// Works in chunks, each in four steps: decrypt and digest here, rate new passwords on the pool,
// append the rows, wipe. Rows follow the order of the entries whichever thread finishes first.
// Cancel is tested between chunks, so a row is never added half rated.
void TfrmSecurityCheck::RateInParallel(const std::vector<TInfo2Item*>& entries, const QString& progressText)
{
    struct TRating {
        double Bits = 0, Match = 0;
        TPasswordStrength Strength = psWeak;
        int Score = 0;
    };
    // Rating is a function of the password alone: it runs on several threads, and a password
    // met before in this analysis takes its first rating. The entries are read on this thread.
    TRatingPool pool(std::clamp(QThread::idealThreadCount(), 1, 8));
    // One rater for each index of the pool, so no two threads share a dictionary reader. The
    // form's own rater serves index 0.
    std::vector<std::unique_ptr<TQualityRater>> raters;
    raters.push_back(std::move(FRater));
    while (int(raters.size()) < pool.Size())
        raters.push_back(std::make_unique<TQualityRater>());
    // Declared after raters and so destroyed before it: the rater is moved back while it still
    // exists, also on a cancel. It refers to the first element, so raters must not grow after this
    // point.
    struct TKeepRater {
        std::unique_ptr<TQualityRater>& Slot;
        std::unique_ptr<TQualityRater>& First;
        ~TKeepRater() { Slot = std::move(First); } // a later edit rates with it
    } keep{FRater, raters.front()};
    // Keyed by digest so that no plain password is kept for the length of the analysis.
    QHash<QByteArray, TRating> rated; // by the password's digest
    const size_t n = entries.size();
    // Chunks sized to take about 20 ms, so events are pumped and Cancel is seen about as often
    // as with one entry at a time.
    const size_t maxChunk = 4096;
    size_t chunk = 256;
    // No chunk exceeds this, as its size is at most maxChunk and at most what is left; the buffers
    // below are made once and reused.
    const size_t room = std::min(n, maxChunk);
    // The passwords of a chunk, decrypted by one reader; each plain text is wiped when it is
    // refilled and when the analysis ends.
    TProtectedValueReader reader;
    // Declared before passwords, so the characters outlive the strings that point at them.
    std::unique_ptr<TPlainText[]> plains(new TPlainText[room]);
    std::vector<QString> passwords(room); // the plain texts' characters, not copied
    std::vector<QByteArray> digests(room);
    std::vector<TRating> ratings(room);
    std::vector<int> source(room); // -1 rated before, else the row rated for it
    std::vector<size_t> todo;
    QHash<QByteArray, int> firstInChunk;
    TEventPump pump;
    // Read once: the dialog is disabled during the analysis, so the user cannot change it
    // meanwhile.
    const bool weakOnly = chkShowWeak->isChecked();
    QElapsedTimer chunkClock;
    for (size_t begin = 0, size = 0; begin < n; begin += size) {
        chunkClock.start();
        const bool pumped = pump.Pump();
        if (GAbort)
            throw EAbort();
        size = std::min(chunk, n - begin);
        todo.clear();
        firstInChunk.clear();
        for (size_t i = 0; i < size; ++i) {
            ReadPassword(*entries[begin + i], reader, plains[i]);
            const QStringView plain = plains[i].View();
            // Points at the decrypted characters without copying them, so wiping plains[i] leaves
            // no second copy. The string is valid until that wipe and must not be changed, since
            // writing to it would make a copy.
            passwords[i] = QString::fromRawData(reinterpret_cast<const QChar*>(plain.data()), plain.size());
            QByteArray utf8 = plain.toUtf8();
            digests[i] = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
            WipeBytes(utf8);
            // Rated in an earlier chunk: the rating is taken over now and the row needs no work on
            // the pool.
            const auto known = rated.constFind(digests[i]);
            if (known != rated.constEnd()) {
                ratings[i] = known.value();
                source[i] = -1;
                continue;
            }
            const auto first = firstInChunk.constFind(digests[i]);
            if (first != firstInChunk.constEnd()) {
                source[i] = first.value();
                continue;
            }
            firstInChunk.insert(digests[i], int(i));
            source[i] = int(i);
            todo.push_back(i);
        }
        // Taken in small runs by whichever thread is free: a thread the system holds back does
        // not keep the others waiting.
        std::atomic<size_t> next{0};
        pool.Run([&](int part) {
            TQualityRater& rater = *raters[size_t(part)];
            for (;;) {
                const size_t from = next.fetch_add(8);
                if (from >= todo.size())
                    return;
                for (size_t k = from; k < std::min(from + 8, todo.size()); ++k) {
                    TRating& r = ratings[todo[k]];
                    // The slot may still hold the rating of an earlier chunk.
                    r = TRating();
                    r.Score = rater.Rate(passwords[todo[k]], r.Bits, r.Match, r.Strength);
                }
            }
        });
        // Run has returned, so the workers are done with ratings and the table is changed by this
        // thread alone.
        for (size_t k : todo)
            rated.insert(digests[k], ratings[k]);
        for (size_t i = 0; i < size; ++i) {
            // A row rated in this chunk has itself as its source, a repeat has the row rated for
            // it, and -1 means the earlier rating was already copied into the row's own slot.
            const TRating& r = source[i] >= 0 ? ratings[size_t(source[i])] : ratings[i];
            TSecurityRow row;
            row.Entry = entries[begin + i];
            // Whole bits, with halves going to the even number: 64.5 becomes 64 and 65.5 becomes
            // 66.
            row.Bits = fl::RoundHalfEven(r.Bits);
            row.Match = r.Match;
            row.Strength = r.Strength;
            row.Length = int(passwords[i].size());
            row.Score = r.Score;
            row.Hidden = weakOnly && r.Score > 33;
            ResultsModel->Append(row);
        }
        for (size_t i = 0; i < size; ++i) {
            // The string lets go of the characters before they are wiped, so none is left pointing
            // at cleared memory.
            passwords[i].clear();
            plains[i].Wipe();
        }
        const int position = int(begin + size);
        if (pumped || position == int(n)) {
            UpdateProgress(progressText, entries[begin + size - 1]->ID(), position, int(n));
            FlushResults();
        }
        // At least 1, because a chunk can finish within the clock's resolution and the time is a
        // divisor below.
        const qint64 ms = std::max<qint64>(1, chunkClock.elapsed());
        // Scales the next chunk to 20 ms: 256 entries in 10 ms give 512, in 80 ms 64. Measured as
        // 1 ms they would give 5120, which is cut to 4096; slow chunks do not go below 16.
        chunk = std::clamp<size_t>(size * 20 / size_t(ms), 16, maxChunk);
    }
}

// Rates one row in place, for the breach loop and again after an edit. It works on rows the view
// does not know yet as well as on shown ones.
void TfrmSecurityCheck::AnalyzeNode(int index)
{
    TSecurityRow& row = ResultsModel->Row(index);
    QString pass = row.Entry->GetPass();
    double bits = 0, match = 0;
    TPasswordStrength strength = psWeak;
    if (!FRater)
        FRater = std::make_unique<TQualityRater>();
    int score = FRater->Rate(pass, bits, match, strength);
    row.Bits = fl::RoundHalfEven(bits);
    row.Match = match;
    row.Strength = strength;
    row.Length = int(pass.size());
    if (chkPowned->isChecked()) {
        QByteArray utf8 = pass.toUtf8();
        const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
        utf8.fill('\0');
        // Entries with the same password share one lookup, and an answer from the cache skips the
        // pause too, since the service was not asked.
        auto cached = FBreachCache.constFind(digest);
        int breaches;
        if (cached != FBreachCache.constEnd()) {
            breaches = cached.value();
        } else {
            breaches = dmStorage->CheckPwned(pass, true);
            FBreachCache.insert(digest, breaches);
            // The row shows its answer also when the pause below is cancelled.
            row.Breaches = breaches;
            // A breached password scores 1 however strong it is: 90 with five breaches becomes 1.
            // An answer of 0 or less leaves the score as rated.
            row.Score = breaches > 0 ? 1 : score;
            ResultsModel->RowChanged(index);
            // The service is not asked more often than the pause allows.
            const std::function<uint32_t()> clock = ClockProbe() ? ClockProbe() : [] { return fl::GetTickCount32(); };
            const uint32_t answered = clock();
            // The unsigned difference survives the tick counter's wrap: answered at 0xFFFFFFF0 and
            // read at 0x10, it is 32. The second test lets a pause of 0 end at once, where the
            // first alone would still hold for equal ticks.
            while (uint32_t(clock() - answered) <= uint32_t(PwnedPauseMs()) && PwnedPauseMs() > 0) {
                // Keeps the windows painting and lets a click on Cancel arrive during the pause.
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                if (QCoreApplication::closingDown())
                    break;
                if (GAbort) {
                    // The throw skips the wipe at the end, so the password is cleared here.
                    WipeString(pass);
                    throw EAbort();
                }
                // Keeps the loop from spinning on the processor; with a clock of its own the pause
                // needs no real time.
                if (!ClockProbe())
                    QThread::msleep(10);
            }
        }
        row.Breaches = breaches;
        if (breaches > 0)
            score = 1;
    }
    WipeString(pass);
    row.Score = score;
    // A row hidden before may now have to be shown, so the old state is kept for the test below.
    const bool wasHidden = row.Hidden;
    row.Hidden = chkShowWeak->isChecked() && score > 33;
    // A row not yet flushed is unknown to the tree, and FlushResults will hide it when it is
    // announced.
    if ((row.Hidden || wasHidden) && index < ResultsModel->rowCount())
        vtResults->setRowHidden(index, {}, row.Hidden);
    ResultsModel->RowChanged(index);
}

void TfrmSecurityCheck::ApplyHidden()
{
    for (int r = 0; r < ResultsModel->Count(); ++r)
        vtResults->setRowHidden(r, {}, ResultsModel->Row(r).Hidden);
}

void TfrmSecurityCheck::FlushResults()
{
    const int first = ResultsModel->Flush();
    // Newly inserted rows start out visible, so just the hidden ones among them need a call; rows
    // shown earlier are left as they are.
    for (int r = first; r < ResultsModel->Count(); ++r)
        if (ResultsModel->Row(r).Hidden)
            vtResults->setRowHidden(r, {}, true);
}

// Works from the scores already in the rows, so switching the filter rates nothing again.
void TfrmSecurityCheck::chkShowWeakClick()
{
    for (int r = 0; r < ResultsModel->Count(); ++r) {
        TSecurityRow& row = ResultsModel->Row(r);
        row.Hidden = chkShowWeak->isChecked() && !(row.Score < 33);
    }
    ApplyHidden();
}

void TfrmSecurityCheck::acEditExecute()
{
    const QModelIndexList rows = vtResults->selectionModel()->selectedRows();
    if (rows.isEmpty() || !FCurrentFrame)
        return;
    const int r = rows.front().row();
    TInfo2Item* shown = ResultsModel->Row(r).Entry;
    TInfo2Item* target = shown;
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (CopyScope()) {
        // The row shows a copy, but the edit has to reach the database, so the original is looked
        // up by fingerprint. If it is no longer there, nothing is edited.
        target = db ? db->FindItem(shown->FingerPrint()) : nullptr;
        if (!target)
            return;
    }
    // When EditEntry answers false, the row keeps its rating and the file is not marked as
    // modified.
    if (!EditEntry(this, FCurrentFrame, target))
        return;
    // The copy follows the database's entry, so the row rates the new password.
    if (target != shown)
        target->CopyPropsTo(*shown);
    // With the breach check on, a password not yet in the cache is looked up here too, including
    // the pause.
    AnalyzeNode(r);
    vtResults->viewport()->update();
    FCurrentFrame->SetModified(true);
}

// Does nothing without a view or an open file. A null collection means the whole database. The
// dialog lives on the stack, so its results and copies are gone when this returns.
void ExecuteSecurityCheck(IEntryEditingView* view, TInfo2Items* collection)
{
    if (!view || !view->WorkingFile())
        return;
    TModalDialogGuard guard;
    TfrmSecurityCheck form(view->ViewWidget());
    form.LoadFromView(view, collection);
    form.exec();
}
