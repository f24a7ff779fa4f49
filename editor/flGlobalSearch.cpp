/*
 * Searches the entries of the open databases from one tool window and takes the main window to the
 * hit the user picks. Typing restarts a delay timer; the timer, the search button or a key leads
 * to DoSearch, and RunSearch then walks each loaded, unlocked database and hands its hits to the
 * model in batches. Pending events run in the middle of a search, so other handlers steer it
 * through shared flags: FAbortSearch stops the walk, FSearchAgain asks for one more run, and
 * FSearching prevents nesting. Rows hold plain pointers to views and items, so a database's rows
 * must go before it does.
 */
#include "editor/flGlobalSearch.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flDatabaseNotices.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"
#include "views/flSearchBoxKeys.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace {
// A running search lets pending events through at most this often (milliseconds), so Esc and
// typing reach it.
constexpr int kSearchPumpInterval = 50;

// Turns a standard exception into the cell's text, so one entry that cannot be read neither ends
// the search nor throws while the list paints. Other exception types still pass through.
QString Guarded(const std::function<QString()>& text)
{
    try {
        return text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

// ---- model ----

TGlobalSearchModel::TGlobalSearchModel(QObject* parent) : QAbstractTableModel(parent) {}

int TGlobalSearchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TGlobalSearchModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant TGlobalSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TGlobalSearchRow& row = FRows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return row.Text(index.column());
    case Qt::DecorationRole:
        if (index.column() == 0 && row.EditingView)
            return row.EditingView->imlMainSmall(row.ImageIndex);
        if (index.column() == 4 && row.LocationImageIndex >= 0)
            return CatalogueIcon(TIconSet::Storage, row.LocationImageIndex);
        return {};
    case Qt::BackgroundRole:
        // The first, third, fifth ... row in the alternate colour.
        if (index.row() % 2 == 0)
            return QApplication::palette().brush(QPalette::AlternateBase);
        return {};
    default: return {};
    }
}

QVariant TGlobalSearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // All five captions come as one text with a line for each column. A text with fewer lines
    // gives an empty caption, since value() does not fail beyond the end.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return LangText("TfrmGlobalSearch", "vtEntries.Columns").split(u'\n').value(section);
    return {};
}

// Sorts positions by prepared keys and then moves each row once. Fewer than two rows or a column
// outside 0 to 4 leaves everything as it is.
void TGlobalSearchModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= 5 || FRows.size() < 2)
        return;
    // Has to be sent before any row moves, so that views can secure their selection and current
    // row.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> byPosition(FRows.size());
    std::iota(byPosition.begin(), byPosition.end(), 0);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(FRows.size());
    // One key for each row spares comparing texts again and again. Sorting by column 2 or 3 also
    // makes the login or address of every row that has not shown it yet.
    for (const TGlobalSearchRow& row : FRows)
        keys.push_back(collator.sortKey(row.Text(column)));
    std::stable_sort(byPosition.begin(), byPosition.end(), [&](int a, int b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        // Descending tests c > 0 instead of negating the ascending result: equal rows must compare
        // as not less in both directions, which the sort requires and which keeps their order.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<TGlobalSearchRow> sorted;
    sorted.reserve(FRows.size());
    std::vector<int> newPosition(FRows.size());
    // Builds the sorted rows and the map from old to new position together. Rows C, A, B give
    // byPosition 1, 2, 0 and newPosition 2, 0, 1: C, once row 0, is now row 2.
    for (size_t i = 0; i < byPosition.size(); ++i) {
        sorted.push_back(std::move(FRows[size_t(byPosition[i])]));
        newPosition[size_t(byPosition[i])] = int(i);
    }
    FRows = std::move(sorted);
    // Persistent indexes still carry the old row numbers. Mapping them through newPosition keeps
    // the selection on the same hit rather than on the same row number.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.append(index(newPosition[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TGlobalSearchModel::Clear()
{
    if (FRows.empty())
        return;
    beginResetModel();
    FRows.clear();
    endResetModel();
}

// Moves the rows in and empties the caller's vector for its next batch. Ten rows plus three new
// ones announce rows 10 to 12; an empty batch returns early because it has no valid range to
// announce.
void TGlobalSearchModel::Append(std::vector<TGlobalSearchRow>& rows)
{
    if (rows.empty())
        return;
    beginInsertRows({}, int(FRows.size()), int(FRows.size() + rows.size()) - 1);
    std::move(rows.begin(), rows.end(), std::back_inserter(FRows));
    endInsertRows();
    rows.clear();
}

// Only compares the pointer and never follows it, since the view may already be in destruction.
// After a sort its hits can be scattered, so one reset covers them all; without hits there is no
// reset and the selection survives.
void TGlobalSearchModel::RemoveView(IDatabaseView* view)
{
    if (std::none_of(FRows.begin(), FRows.end(), [view](const TGlobalSearchRow& r) { return r.View == view; }))
        return;
    beginResetModel();
    FRows.erase(std::remove_if(FRows.begin(), FRows.end(), [view](const TGlobalSearchRow& r) { return r.View == view; }),
                FRows.end());
    endResetModel();
}

// Fills name, type and location at once and leaves login and address for Text to make on demand.
// The row does not own the item and is valid only while the database stays loaded.
TGlobalSearchRow TGlobalSearchModel::MakeRow(IDatabaseView* view, IEntryEditingView* editing, TPassFile* database,
                                             const QString& fileName, TInfo2Item* item)
{
    TGlobalSearchRow row;
    row.View = view;
    row.EditingView = editing;
    row.Item = item;
    row.ImageIndex = GetEntryImageIndex(database, *item);
    row.LocationImageIndex = FileLocationImageIndex(view->Location());
    row.FTexts[0] = Guarded([item] { return item->ID(); });
    row.FTexts[1] = Guarded([item] { return EntryTypeCaption(*item); });
    row.FTexts[4] = Guarded([&fileName, item] { return fileName + QLatin1Char('\\') + item->FullPath(); });
    // Bits 2 and 3 mark the texts still to be made, a value of 12.
    row.FPending = 1 << 2 | 1 << 3;
    return row;
}

// Makes a pending text on first request and keeps it. The bit is cleared first, so a getter that
// fails leaves its error text in the cell and is not tried again. Asking for column 3 takes
// FPending from 12 to 4; later requests no longer touch the item.
const QString& TGlobalSearchRow::Text(int column) const
{
    if (FPending & (1 << column)) {
        FPending &= uint8_t(~(1 << column));
        TInfo2Item* item = Item;
        FTexts[size_t(column)] = column == 2 ? Guarded([item] { return item->GetLogin(); })
                                             : Guarded([item] { return NormalizeURL(item->GetURL()); });
    }
    return FTexts[size_t(column)];
}

// ---- list ----

void TGlobalSearchTree::keyboardSearch(const QString& search)
{
    QAbstractItemModel* m = model();
    if (!m || search.isEmpty() || m->rowCount() == 0)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Keys within the system's input interval extend the typed text: "a" and then "b" looks for
    // "ab". After a longer pause the new key starts over.
    const bool continued = now - FLastKey <= QApplication::keyboardInputInterval();
    FLastKey = now;
    FTyped = continued ? FTyped + search : search;
    const int rows = m->rowCount();
    // Without a current row, row 0 stands in for it, so a new search begins at row 1 and comes to
    // row 0 last.
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    // A continued search may stay on the current row; a new one starts on the next.
    const int start = continued ? current : (current + 1) % rows;
    // Goes round the list once, wrapping past the end: with five rows and row 4 current, a new
    // search starts at row 0. Without a match the current row stays.
    for (int n = 0; n < rows; ++n) {
        const int row = (start + n) % rows;
        const QModelIndex i = m->index(row, 0);
        if (i.data().toString().startsWith(FTyped, Qt::CaseInsensitive)) {
            setCurrentIndex(i);
            scrollTo(i);
            return;
        }
    }
}

// ---- form ----

std::function<std::vector<IDatabaseView*>()>& TfrmGlobalSearch::ViewsProbe()
{
    // Returned by reference, so the source of the views can be replaced. This default skips tab 0
    // and tabs without a view, and gives an empty list when there is no main window.
    static std::function<std::vector<IDatabaseView*>()> probe = [] {
        std::vector<IDatabaseView*> views;
        if (TfrmMain* main = MainWindow())
            for (int i = 1; i < main->PageControl()->count(); ++i)
                if (IDatabaseView* v = main->ViewOfTab(i))
                    views.push_back(v);
        return views;
    };
    return probe;
}

std::function<void(IDatabaseView*)>& TfrmGlobalSearch::SelectFrameProbe()
{
    static std::function<void(IDatabaseView*)> probe = [](IDatabaseView* view) {
        if (TfrmMain* main = MainWindow())
            main->SelectFrame(view);
    };
    return probe;
}

TfrmGlobalSearch::TfrmGlobalSearch(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmGlobalSearch"));
    setProperty("HelpKeyword", QStringLiteral("global-search-window"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearchButton = edtSearch->addAction(CatalogueIcon(TIconSet::Main, 69), QLineEdit::LeadingPosition);
    edtSearchButton->setObjectName(QStringLiteral("edtSearchButton"));
    edtSearchClear = edtSearch->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                          QLineEdit::TrailingPosition);
    edtSearchClear->setObjectName(QStringLiteral("edtSearchClear"));
    edtSearchClear->setVisible(false);
    edtSearch->installEventFilter(this);
    layout->addWidget(edtSearch);

    FModel = new TGlobalSearchModel(this);
    vtEntries = new TGlobalSearchTree(this);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    vtEntries->setRootIsDecorated(false);
    vtEntries->setUniformRowHeights(true);
    vtEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtEntries->setModel(FModel);
    vtEntries->header()->setStretchLastSection(true);
    // Widths are meant for 96 dpi and scaled to the screen: 180 becomes 270 at 144 dpi.
    for (auto [column, width] : {std::pair{0, 180}, {1, 100}, {2, 140}, {3, 160}})
        vtEntries->header()->resizeSection(column, qRound(width * logicalDpiX() / 96.0));
    // Enabling sorting sorts at once by the header's indicator, so column and direction are set
    // beforehand.
    vtEntries->header()->setSortIndicator(0, Qt::AscendingOrder);
    vtEntries->setSortingEnabled(true);
    vtEntries->installEventFilter(this);
    layout->addWidget(vtEntries, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(false);
    btnCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    layout->addWidget(buttons);

    TimerSearch = new QTimer(this);
    TimerSearch->setObjectName(QStringLiteral("TimerSearch"));
    TimerSearch->setSingleShot(true);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (btnOk->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textChanged also fires when code changes the box, textEdited only when the user does.
    // Clearing is therefore handled either way, while the delay timer starts on typing alone.
    connect(edtSearch, &QLineEdit::textChanged, this, &TfrmGlobalSearch::edtSearchChange);
    connect(edtSearch, &QLineEdit::textEdited, this, &TfrmGlobalSearch::edtSearchEdited);
    connect(edtSearchButton, &QAction::triggered, this, &TfrmGlobalSearch::DoSearch);
    connect(edtSearchClear, &QAction::triggered, this, &TfrmGlobalSearch::edtSearchRightButtonClick);
    connect(TimerSearch, &QTimer::timeout, this, &TfrmGlobalSearch::TimerSearchTimer);
    connect(vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmGlobalSearch::UpdateActions);
    // A reset empties the selection without selectionChanged, so OK has to be updated from here.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TfrmGlobalSearch::UpdateActions);
    // A database that goes while the window is open (its view locks, closes or reads it anew):
    // a running search stops and its hits go at once, before anything can paint or choose them.
    connect(&DatabaseNotices(), &TDatabaseNotices::DatabaseGoes, this,
            [this](IDatabaseView* view, TPassFile*) { ForgetView(view); });
    connect(vtEntries, &QAbstractItemView::doubleClicked, this, [this] {
        if (btnOk->isEnabled())
            btnOk->click();
    });

    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
    resize(qRound(820 * logicalDpiX() / 96.0), qRound(420 * logicalDpiY() / 96.0));
    // Until a placement is stored the window opens over the main window as the dialogs do:
    // restoring nothing would put its client area in the screen's corner, the title bar above it.
    TFLIniFile* ini = OptionsIniFile();
    // Over a main window partly off the screen it stays inside the screen, as a dialog over its
    // owner (the database properties) does.
    QWidget* main = MainForm();
    if (ini && ini->ValueExists(QStringLiteral("GlobalSearch"), QStringLiteral("PosLeft")))
        RestoreFormSettings(*ini, this, QStringLiteral("GlobalSearch"));
    else if (main && main->isVisible())
        adjustPosition(main);
    else
        CenterOnMainForm(this);
    UpdateActions();
}

TfrmGlobalSearch::~TfrmGlobalSearch()
{
    // Saving in the destructor stores the placement whether the window was accepted or cancelled.
    if (TFLIniFile* ini = OptionsIniFile())
        SaveFormSettings(*ini, this, QStringLiteral("GlobalSearch"));
}

// The pointer leads into the model's own rows. It holds only until the rows are next added to,
// sorted, removed or cleared, so it must not be kept while events run.
const TGlobalSearchRow* TfrmGlobalSearch::SelectedRow() const
{
    const QModelIndexList rows = vtEntries->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : &FModel->Row(rows.first().row());
}

void TfrmGlobalSearch::UpdateTexts()
{
    setWindowTitle(siLang.Tx(QStringLiteral("txtTitle")).arg(QApplication::applicationDisplayName()));
    emit FModel->headerDataChanged(Qt::Horizontal, 0, FModel->columnCount() - 1);
    if (FModel->rowCount() > 0) // the type column
        emit FModel->layoutChanged();
}

void TfrmGlobalSearch::UpdateActions() { btnOk->setEnabled(SelectedRow() != nullptr); }

void TfrmGlobalSearch::ClearResults()
{
    // Stops a running search and drops a queued one; otherwise new hits would fill the list that
    // is being emptied here.
    FAbortSearch = true;
    FSearchAgain = false;
    FModel->Clear();
    UpdateActions();
}

void TfrmGlobalSearch::edtSearchChange(const QString& text)
{
    edtSearchClear->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        TimerSearch->stop();
        ClearResults();
    }
}

// Each edit restarts the delay: with 300 ms, keys at 0 and 200 ms start one search at 500 ms. A
// SearchDelay of zero or less means typing alone starts none.
void TfrmGlobalSearch::edtSearchEdited(const QString& text)
{
    if (text.isEmpty())
        return;
    TimerSearch->stop();
    if (Options().SearchDelay > 0) {
        TimerSearch->setInterval(Options().SearchDelay);
        TimerSearch->start();
    }
}

void TfrmGlobalSearch::TimerSearchTimer()
{
    TimerSearch->stop();
    DoSearch();
}

void TfrmGlobalSearch::edtSearchRightButtonClick()
{
    // clear() already empties the results through edtSearchChange, but an empty box sends no
    // signal; the direct call covers that case.
    edtSearch->clear();
    ClearResults();
}

// Runs one search at a time. Requests that arrive during a run, however many, lead to a single
// further run, which reads the box anew.
void TfrmGlobalSearch::DoSearch()
{
    if (edtSearch->text().trimmed().isEmpty())
        return;
    if (FSearching) {
        // Never a search inside a running one: that one stops and the new one follows it.
        FAbortSearch = true;
        FSearchAgain = true;
        return;
    }
    FSearching = true;
    try {
        do {
            // Reset before the run, not after it, so a request made while RunSearch lets events
            // through is not lost.
            FSearchAgain = false;
            RunSearch();
        } while (FSearchAgain);
    } catch (...) {
        // Left set after an exception, the flag would make each later call ask for a stop of a
        // search that no longer runs.
        FSearching = false;
        throw;
    }
    FSearching = false;
}

void TfrmGlobalSearch::WatchView(IDatabaseView* view)
{
    QWidget* widget = view->Widget();
    if (!widget || FWatched.contains(widget))
        return;
    // The view is stored under its widget because, when destroyed fires, the widget's derived part
    // is gone and the view can no longer be obtained from it. Taking the entry out lets a later
    // widget at the same address be watched again.
    FWatched.insert(widget, view);
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { ForgetView(FWatched.take(gone)); });
}

// Stops the search whichever database goes, because RunSearch also holds a list of view pointers
// taken at its start. A queued search still follows and asks for the views afresh.
void TfrmGlobalSearch::ForgetView(IDatabaseView* view)
{
    // The walk may stand inside that database; a later Esc keeps its usual meaning.
    if (FSearching)
        FAbortSearch = true;
    FModel->RemoveView(view);
    UpdateActions();
}

void TfrmGlobalSearch::RunSearch()
{
    const QString text = edtSearch->text().trimmed();
    if (text.isEmpty())
        return;
    // Clears a stop left over from an earlier run, which would otherwise end this one at the first
    // check.
    FAbortSearch = false;
    TSearchEntryEngine engine(text);
    FModel->Clear();
    UpdateActions();
    const bool hideExpired = Options().HideExpiredSearch;
    std::vector<TGlobalSearchRow> found;
    QElapsedTimer sincePump;
    sincePump.start();
    // Appends what was found, then lets pending events run; false once stopped.
    auto pump = [&]() {
        // The batch is handed over before events run. If a view goes during those events, all its
        // hits are then in the model, where ForgetView removes them, and none is left in found to
        // be appended later.
        FModel->Append(found);
        QCoreApplication::processEvents();
        sincePump.restart();
        return !FAbortSearch;
    };
    for (IDatabaseView* view : ViewsProbe()()) {
        if (FAbortSearch)
            return;
        // Locked or unloaded databases are passed over, and so are views that offer no working
        // file.
        if (!view || view->IsLocked() || !view->IsLoaded())
            continue;
        auto* editing = dynamic_cast<IEntryEditingView*>(view);
        TPassFile* database = editing ? editing->WorkingFile() : nullptr;
        if (!database)
            continue;
        // Watched before the walk begins, because events let through during the walk can destroy
        // the view.
        WatchView(view);
        const QString fileName = QFileInfo(view->LocalFileName()).fileName();
        // A folder's contents come before the folder itself.
        std::function<bool(TInfo2Items&)> walk = [&](TInfo2Items& collection) {
            for (const auto& owned : collection) {
                // Once pump returns false the collection may no longer exist, so each level
                // returns at once without touching its items. The time is checked between items
                // only; one slow match delays the pump.
                if (sincePump.elapsed() >= kSearchPumpInterval && !pump())
                    return false;
                if (FAbortSearch)
                    return false;
                TInfo2Item* item = owned.get();
                if (item->IsGroup() && !walk(item->SubItems()))
                    return false;
                // The expiry test reads the clock: it comes last.
                if (!item->CanUse() || !engine.IsMatch(item) || (hideExpired && item->Expired()))
                    continue;
                found.push_back(TGlobalSearchModel::MakeRow(view, editing, database, fileName, item));
            }
            return true;
        };
        const bool completed = walk(database->Passwords());
        // Hands over the rest of the batch, which may not have reached the pump interval.
        FModel->Append(found);
        if (!completed)
            return; // stopped: the hits so far stay, unsorted
    }
    // Sorting waits until every database has been walked; until then batches are appended in walk
    // order. The header is read now, so a column clicked during the search counts.
    FModel->sort(vtEntries->header()->sortIndicatorSection(), vtEntries->header()->sortIndicatorOrder());
    UpdateActions();
}

bool TfrmGlobalSearch::edtSearchKeyDown(int key)
{
    return SearchBoxKey(key, {FAbortSearch, vtEntries, this,
                              [this] {
                                  // A pending delay is cancelled first, or the same text would be
                                  // searched again when it ran out.
                                  TimerSearch->stop();
                                  DoSearch();
                              },
                              [this] { edtSearchRightButtonClick(); }});
}

bool TfrmGlobalSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == edtSearch && edtSearchKeyDown(key))
            return true;
        // Return in the list presses OK. The key is consumed even without a selected hit, so the
        // dialog does not act on it.
        if (watched == vtEntries && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (btnOk->isEnabled())
                btnOk->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting and rejecting both pass through here. The window may close from within a search's own
// event pump, and exec cannot return until that search has unwound, so it is stopped and neither
// the queue nor the timer may start another.
void TfrmGlobalSearch::done(int result)
{
    FAbortSearch = true;
    FSearchAgain = false;
    TimerSearch->stop();
    QDialog::done(result);
}

// True means the window was accepted, even if switching to the hit failed.
bool ShowGlobalSearch()
{
    TModalDialogGuard modal;
    TfrmGlobalSearch form(nullptr);
    if (form.exec() != QDialog::Accepted)
        return false;
    // The row belongs to the form's model, which is still alive here because the form lasts until
    // the function returns. The view is brought forward first and then asked to locate the item.
    if (const TGlobalSearchRow* row = form.SelectedRow()) {
        try {
            TfrmGlobalSearch::SelectFrameProbe()(row->View);
            if (row->EditingView)
                row->EditingView->LocateInfoItem(row->Item);
        } catch (...) {
            // The window has closed already; a failed switch leaves things as they are.
        }
    }
    return true;
}
