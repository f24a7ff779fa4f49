/*
 * Finds the entries whose chosen fields contain a text and replaces that text in the checked ones.
 * A search walks the chosen folder with one TReplaceMatcher, collects the hits in FFound and hands
 * them to the model in one go. The replace then goes through the checked rows and, for a server
 * database, locks, sends and unlocks one entry at a time. Both loops test FAbortSearch, which the
 * close button sets. FModified records that an entry was changed and becomes the result of the
 * whole dialog.
 */
#include "tooldialogs/flSearchAndReplace.h"

#include "services/flNamedObjects.h"
#include "tooldialogs/flToolDialogCommon.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "services/flModalDialogs.h"
#include "services/flListCommands.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

using namespace tooldialogs;

namespace {
// In these two classes the names of custom fields are searched and replaced along with the values;
// in others just the values are.
bool NamesCount(const TInfo2Item& item)
{
    return item.InfoClass() == icPassword || item.InfoClass() == icCustom;
}
} // namespace

// Qt finds an empty string in every text, so callers have to rule out an empty search beforehand,
// as ReplaceInItem does.
bool TextMatches(const QString& text, const QString& search, bool matchCase)
{
    return text.contains(search, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Hits are replaced from left to right without overlap, and inserted text is not searched again:
// "aa" replaced by "b" in "aaa" gives "ba".
QString ReplaceInText(const QString& text, const QString& search, const QString& replacement, bool matchCase)
{
    QString result = text;
    result.replace(search, replacement, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return result;
}

// Builds a matcher for a single test. A search over many entries keeps one matcher instead, so
// that its reader and text buffer are used again.
bool ItemMatches(const TInfo2Item& item, const QString& search, const TReplaceOptions& o)
{
    TReplaceMatcher matcher(search, o);
    return matcher.Matches(item);
}

TReplaceMatcher::TReplaceMatcher(const QString& search, const TReplaceOptions& options)
    : FSearch(search), FOptions(options), FCase(options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)
{
}

// Decodes the value into the shared buffer FPlain, looks for the text and wipes the buffer before
// returning. A null key is passed for values without a second key. FLastEmpty tells Matches that
// nothing came out, which for a non-empty stored value means that it could not be read.
bool TReplaceMatcher::StoredContains(const QString& stored, const TKey128* key)
{
    FLastEmpty = true;
    if (stored.isEmpty())
        return false;
    FReader.Read(stored, key, FPlain);
    FLastEmpty = FPlain.IsEmpty();
    const bool found = FPlain.View().contains(QStringView(FSearch), FCase);
    FPlain.Wipe();
    return found;
}

bool TReplaceMatcher::Matches(const TInfo2Item& item)
{
    // Blanks alone trim to nothing, which every text would contain.
    if (FSearch.isEmpty())
        return false;
    // The fields are tested one after another and the first hit ends the test. The description
    // comes first and needs no decoding.
    const TReplaceOptions& o = FOptions;
    if (o.Fields[rfDescription] && item.ID().contains(FSearch, FCase))
        return true;
    // The user name and the password are those of a link's master, as the entry reads them.
    const TInfo2Item& effective = *item.Effective();
    if (o.Fields[rfUserName] && StoredContains(effective.StoredLogin(), nullptr))
        return true;
    // An entry whose password may not be read is not matched by it; its other fields still count.
    if (o.Fields[rfPassword] && item.CanReadPass()) {
        std::unique_ptr<TKey128> key = item.GetSecondKey();
        const QString& stored = effective.StoredPass();
        // The result waits in a variable so that the key is wiped before the method can return.
        const bool found = StoredContains(stored, key.get());
        if (key)
            WipeKey128(*key);
        if (found)
            return true;
        // A value that does not decrypt is read once more by the entry, which notes it.
        if (FLastEmpty && !stored.isEmpty()) {
            // Called just for what the read itself sets off; the text is wiped unused.
            QString plain = item.GetPass();
            WipeString(plain);
        }
    }
    if (o.Fields[rfURL] && StoredContains(item.StoredURL(), nullptr))
        return true;
    if (o.Fields[rfComments] && StoredContains(item.StoredComment(), nullptr))
        return true;
    if (o.Fields[rfCustomFields]) {
        const TPswFields& fields = item.GetFields();
        const bool names = NamesCount(item);
        TKey128 key;
        const TInfo2Item* owner = fields.Owner();
        // One key serves all custom fields of the entry and is fetched once, before the loop.
        // Without an owner or a key, keyed is false and the values are read with a null key.
        const bool keyed = owner && owner->FieldSecondKey(key);
        bool found = false;
        // A hit ends the loop instead of returning from it, so that the key is wiped below in
        // either case.
        for (int i = 0; i < fields.Count() && !found; ++i)
            found = (names && fields[i]->Name().contains(FSearch, FCase)) ||
                    StoredContains(fields[i]->StoredValue(), keyed ? &key : nullptr);
        if (keyed)
            WipeKey128(key);
        if (found)
            return true;
    }
    return false;
}

// Replaces the text in each chosen field that contains it and tells whether there was one. It
// reads and writes the item itself and does not go through Effective() as Matches does, so
// acReplaceExecute passes over links before calling it.
bool ReplaceInItem(TInfo2Item& item, const QString& search, const QString& replacement, const TReplaceOptions& o)
{
    if (search.isEmpty())
        return false;
    const bool mc = o.MatchCase;
    bool changed = false;
    // Does the work for one field. A field without the text returns before its setter, so
    // untouched fields are not written again.
    auto apply = [&](const QString& old, auto setter) {
        if (!TextMatches(old, search, mc))
            return;
        QString updated = ReplaceInText(old, search, replacement, mc);
        setter(updated);
        WipeString(updated);
        changed = true;
    };
    if (o.Fields[rfDescription])
        apply(item.ID(), [&](const QString& v) { item.SetID(v); });
    if (o.Fields[rfUserName])
        apply(item.GetLogin(), [&](const QString& v) { item.SetLogin(v); });
    // The same condition as in Matches: a password that may not be read is not replaced either.
    if (o.Fields[rfPassword] && item.CanReadPass()) {
        QString pass = item.GetPass();
        apply(pass, [&](const QString& v) { item.SetPass(v); });
        WipeString(pass);
    }
    if (o.Fields[rfURL])
        apply(item.GetURL(), [&](const QString& v) { item.SetURL(v); });
    if (o.Fields[rfComments])
        apply(item.GetComment(), [&](const QString& v) { item.SetComment(v); });
    if (o.Fields[rfCustomFields]) {
        TPswFields& fields = item.GetFields();
        const bool names = NamesCount(item);
        for (int i = 0; i < fields.Count(); ++i) {
            TPswField* f = fields[i];
            if (names)
                apply(f->Name(), [&](const QString& v) { f->SetName(v); });
            // Name and value are handled separately, so one field can change in both. The plain
            // value is wiped before the next field is read.
            QString value = f->GetValue();
            apply(value, [&](const QString& v) { f->SetValue(v); });
            WipeString(value);
        }
    }
    return changed;
}

// ---- model ----

TReplaceListModel::TReplaceListModel(IEntryEditingView* view, QObject* parent)
    : TCheckedItemsModel(view, colCount, parent)
{
}

// Gives the cell's text and also serves as the sort key for the text columns. The importance
// column has no case here and stays empty, as it shows a check box and an icon instead.
QString TReplaceListModel::CellText(const TInfo2Item& e, int column)
{
    switch (column) {
    case colDescription: return e.ID();
    case colModified: return DateTimeToDisplayStr(e.CDate());
    case colExpiry: return ExpiryDateToStr(e);
    case colUserName: return e.GetLogin();
    case colURL: return e.GetURL();
    case colPath: return e.FullPath();
    case colComments: return e.GetComment();
    default: return {};
    }
}

void TReplaceListModel::Sort(int column, bool ascending)
{
    // A three-way comparison: importance and dates go by their stored values, since a displayed
    // date need not sort in order of time, and the rest goes by cell text.
    auto cmp = [column](const TInfo2Item& a, const TInfo2Item& b) {
        auto num = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (column) {
        case colImportance: return num(a.Importance(), b.Importance());
        case colModified: return num(a.CDate(), b.CDate());
        case colExpiry: return num(a.EDate(), b.EDate());
        default: return CompareText(CellText(a, column), CellText(b, column));
        }
    };
    SortRows([&](const TInfo2Item& a, const TInfo2Item& b) {
        const int r = cmp(a, b);
        // Both directions use a strict test, so equal rows count as not less either way, which a
        // sort requires. Negating the ascending result would break that.
        return ascending ? r < 0 : r > 0;
    });
}

QVariant TReplaceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TInfo2Item& e = *ItemAt(index.row());
    if (role == Qt::DisplayRole)
        return CellText(e, index.column());
    if (role == Qt::CheckStateRole && index.column() == colImportance)
        return CheckState(index.row());
    // FView may be null, and the rows are then shown without icons.
    if (role == Qt::DecorationRole && FView) {
        // Importance 1 gets no icon; 0 gets image 120 and other values get 121.
        if (index.column() == colImportance && e.Importance() != 1)
            return FView->imlMainSmall(e.Importance() == 0 ? 120 : 121);
        if (index.column() == colDescription)
            return FView->imlMainSmall(GetEntryImageIndex(FView->WorkingFile(), e));
    }
    return {};
}

QVariant TReplaceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // All headings are in one translated text, one per line in column order. A text with too few
    // lines gives an empty heading, because value() returns an empty string past the end.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return LangText("TfrmSearchAndReplace", "txtColumns").split(QLatin1Char('\n')).value(section);
    return {};
}

// ---- dialog ----

namespace {
// The fields to search in: three columns of two, filled column by column, each column a third
// of the list's width and the list two rows high.
class TFieldColumns : public QListWidget {
public:
    explicit TFieldColumns(QWidget* parent) : QListWidget(parent)
    {
        // Flowing downwards with wrapping fills one column before the next is begun, and Adjust
        // repeats the layout on a resize. The scroll bars can be off because height and grid are
        // sized for the items.
        setFlow(QListView::TopToBottom);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Asked by the layout once the style and font are known, so the rows are measured as drawn.
    QSize sizeHint() const override { return {QListWidget::sizeHint().width(), ListHeight()}; }
    // Three times the widest item plus the frame: items up to 60 wide and a frame of 1 give 182.
    // With rows 20 high the height is 40 + 10 + 2 = 52.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, sizeHintForIndex(indexFromItem(item(i))).width());
        return {kColumns * widest + 2 * frameWidth(), ListHeight()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QListWidget::resizeEvent(event);
        UpdateGrid();
    }
    void changeEvent(QEvent* event) override
    {
        QListWidget::changeEvent(event);
        // A new font or style changes the row height, so the layout has to ask for the size again
        // and the grid is worked out anew.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            updateGeometry();
            UpdateGrid();
        }
    }

private:
    static constexpr int kColumns = 3, kRows = 2;
    int RowHeight() const
    {
        // An empty list has no row to measure, so the height is estimated from the font.
        const int row = count() > 0 ? sizeHintForRow(0) : -1;
        return row > 0 ? row : fontMetrics().height() + 6;
    }
    // Half a row more than two: the list wraps to the next column only when an item would end
    // past the bottom, and a partly shown third row never fits.
    int ListHeight() const { return kRows * RowHeight() + RowHeight() / 2 + 2 * frameWidth(); }
    void UpdateGrid()
    {
        // A viewport 302 wide gives cells 100 wide. The width is kept at 1 or more because
        // QListView treats an empty grid size as no grid at all.
        const QSize grid(std::max(1, viewport()->width() / kColumns), RowHeight());
        // Setting the size starts a new layout, so it is left out when nothing has changed.
        if (gridSize() != grid)
            setGridSize(grid);
    }
};
} // namespace

// Creates the widgets first and connects them afterwards, because UpdateStatus and UpdateActions
// read the model, the list and the status labels. Both are called once at the end to give the
// empty form its first state.
TfrmSearchAndReplace::TfrmSearchAndReplace(IEntryEditingView* view, QWidget* parent)
    : QDialog(parent), FCurrentFrame(view)
{
    setObjectName(QStringLiteral("frmSearchAndReplace"));
    setProperty("HelpKeyword", QStringLiteral("search-replace"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 620);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    edtSearchFor = new QLineEdit(this);
    edtSearchFor->setObjectName(QStringLiteral("edtSearchFor"));
    edtReplaceWith = new QLineEdit(this);
    edtReplaceWith->setObjectName(QStringLiteral("edtReplaceWith"));
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    auto label = [this](const char* name, QWidget* buddy) {
        auto* l = Make<QLabel>(this, name);
        // The buddy lets the label's shortcut key move the focus to its field.
        l->setBuddy(buddy);
        return l;
    };
    top->addWidget(label("lblSearchFor", edtSearchFor), 0, 0);
    top->addWidget(edtSearchFor, 0, 1);
    top->addWidget(label("lblReplaceWith", edtReplaceWith), 1, 0);
    top->addWidget(edtReplaceWith, 1, 1);
    top->addWidget(label("lblGroup", cbGroup), 2, 0);
    top->addWidget(cbGroup, 2, 1);
    chkSubGroups = new QCheckBox(this);
    chkSubGroups->setObjectName(QStringLiteral("chkSubGroups"));
    chkSubGroups->setChecked(true);
    chkMatchCase = new QCheckBox(this);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    chkMatchCase->setChecked(true);
    top->addWidget(chkSubGroups, 3, 1);
    top->addWidget(chkMatchCase, 4, 1);

    clbOptions = new TFieldColumns(this);
    clbOptions->setObjectName(QStringLiteral("clbOptions"));
    // Item i stands for field i of TReplaceOptions; Options() reads the checks back by the same
    // index, so the order must not change on one side alone.
    for (int i = 0; i < rfCount; ++i) {
        auto* item = new QListWidgetItem(clbOptions);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(i == rfURL || i == rfComments ? Qt::Unchecked : Qt::Checked);
    }
    top->addWidget(label("lblSearchIn", clbOptions), 5, 0, Qt::AlignTop);
    top->addWidget(clbOptions, 5, 1);
    layout->addLayout(top);

    acFind = MakeAction(this, "acFind");
    acReplace = MakeAction(this, "acReplace");
    acCheckAll = MakeAction(this, "acCheckAll");
    acUncheckAll = MakeAction(this, "acUncheckAll");
    acInvertChecks = MakeAction(this, "acInvertChecks");
    acProperties = MakeAction(this, "acProperties");
    acOpenURL = MakeAction(this, "acOpenURL");
    auto* actions = new QHBoxLayout;
    QPushButton* find = ActionButton(this, acFind);
    // Makes Enter start the search.
    find->setDefault(true);
    actions->addWidget(find);
    actions->addWidget(ActionButton(this, acReplace));
    auto* clear = new QPushButton(this);
    clear->setObjectName(QStringLiteral("btnClear"));
    actions->addWidget(clear);
    actions->addStretch();
    layout->addLayout(actions);

    Model = new TReplaceListModel(view, this);
    vtEntries = NewEntryList(this, Model);
    // The widths follow the order of the column numbers. The array is sized by colCount, so a
    // column added without a width would get 0.
    static const int Widths[TReplaceListModel::colCount] = {44, 180, 120, 90, 120, 160, 180, 160};
    for (int c = 0; c < TReplaceListModel::colCount; ++c)
        vtEntries->setColumnWidth(c, Widths[c]);
    FitColumnsToHeaders(vtEntries, 1);
    layout->addWidget(vtEntries, 1);
    auto* pmEntries = new QMenu(this);
    pmEntries->setObjectName(QStringLiteral("pmEntries"));
    pmEntries->addActions({acCheckAll, acUncheckAll, acInvertChecks});
    pmEntries->addSeparator();
    pmEntries->addActions({acProperties, acOpenURL});

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(close);
    layout->addLayout(bottom);
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    StatusPanel1 = new QLabel(status);
    StatusPanel2 = new QLabel(status);
    status->addWidget(StatusPanel1, 1);
    status->addWidget(StatusPanel2, 2);
    layout->addWidget(status);

    // Connects an action to a method, runs it inside Guarded and then refreshes the actions, since
    // the method may have changed rows, checks or texts.
    auto on = [this](QAction* a, void (TfrmSearchAndReplace::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] {
            Guarded(this, [this, handler] { (this->*handler)(); });
            UpdateActions();
        });
    };
    on(acFind, &TfrmSearchAndReplace::btnSearchClick);
    on(acReplace, &TfrmSearchAndReplace::acReplaceExecute);
    on(acProperties, &TfrmSearchAndReplace::acPropertiesExecute);
    on(acOpenURL, &TfrmSearchAndReplace::acOpenURLExecute);
    connect(acCheckAll, &QAction::triggered, Model, [this] { Model->SetAllChecked(true); });
    connect(acUncheckAll, &QAction::triggered, Model, [this] { Model->SetAllChecked(false); });
    connect(acInvertChecks, &QAction::triggered, Model, &TReplaceListModel::InvertChecks);
    connect(clear, &QPushButton::clicked, this, &TfrmSearchAndReplace::btnClearClick);
    connect(close, &QPushButton::clicked, this, [this] {
        // Set before the dialog closes, so that a search or replace still running stops at its
        // next test of the flag.
        FAbortSearch = true;
        reject();
    });
    connect(vtEntries, &QTreeView::doubleClicked, acProperties, &QAction::trigger);
    connect(vtEntries, &QWidget::customContextMenuRequested, this, [this, pmEntries](const QPoint& pos) {
        // The menu shares its actions with the buttons, so their state is brought up to date
        // before it opens.
        UpdateActions();
        pmEntries->popup(vtEntries->viewport()->mapToGlobal(pos));
    });
    connect(vtEntries->header(), &QHeaderView::sectionClicked, this, &TfrmSearchAndReplace::HeaderClicked);
    connect(Model, &TReplaceListModel::ChecksChanged, this, [this] {
        UpdateStatus();
        UpdateActions();
    });
    connect(edtSearchFor, &QLineEdit::textChanged, this, &TfrmSearchAndReplace::UpdateActions);
    connect(edtReplaceWith, &QLineEdit::textChanged, this, &TfrmSearchAndReplace::UpdateActions);
    connect(vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmSearchAndReplace::UpdateActions);
    UpdateStatus();
    UpdateActions();
    // Status texts and column headings are composed in code, so they are renewed when the language
    // changes, and the columns are fitted to the new headings.
    siLang.OnChangeLanguage = [this] {
        UpdateStatus();
        emit Model->headerDataChanged(Qt::Horizontal, 0, TReplaceListModel::colCount - 1);
        FitColumnsToHeaders(vtEntries, 1);
    };
    siLang.Attach(this);
}

// Inside this class the name hides the global function that returns the program's settings, which
// is why SearchFolder writes ::Options().
TReplaceOptions TfrmSearchAndReplace::Options() const
{
    TReplaceOptions o;
    for (int i = 0; i < rfCount; ++i)
        o.Fields[i] = clbOptions->item(i)->checkState() == Qt::Checked;
    o.MatchCase = chkMatchCase->isChecked();
    return o;
}

void TfrmSearchAndReplace::LoadFromView()
{
    // Without a view or a database the folder box stays empty.
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!db)
        return;
    FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                    [db](const TInfo2Item& folder) { return GetEntryImageIndex(db, folder); });
    cbGroup->setCurrentIndex(0);
}

// Replace needs a replacement that differs from the search text, a search text that is more than
// blanks, and at least one checked row. Find just needs some text; blanks alone can be sent but
// are trimmed in btnSearchClick and find nothing.
void TfrmSearchAndReplace::UpdateActions()
{
    acFind->setEnabled(!edtSearchFor->text().isEmpty());
    const QString replacement = edtReplaceWith->text();
    acReplace->setEnabled(!replacement.isEmpty() && replacement != edtSearchFor->text()
                          && !edtSearchFor->text().trimmed().isEmpty() && Model->CheckedCount() > 0);
    const bool selected = vtEntries->selectionModel()->hasSelection();
    acProperties->setEnabled(selected);
    acOpenURL->setEnabled(selected);
}

void TfrmSearchAndReplace::UpdateStatus()
{
    StatusPanel1->setText(siLang.Tx(QStringLiteral("txtChecked")).arg(Model->CheckedCount()));
    StatusPanel2->setText(Model->Count() > 0 ? ChooseCountForms(siLang.Tx(QStringLiteral("txtFound")), {Model->Count()}).arg(Model->Count())
                                             : siLang.Tx(QStringLiteral("txtNothingFound")));
}

// Walks one folder and adds the hits to FFound in tree order. It calls itself for subfolders with
// the same matcher, so the decoding buffer is shared by the whole walk.
void TfrmSearchAndReplace::SearchFolder(TInfo2Items& collection, TReplaceMatcher& matcher)
{
    TEventPump pump;
    const bool hideExpired = ::Options().HideExpiredSearch;
    const TDateTime today = fl::Date();
    for (const auto& child : collection) {
        pump.Pump();
        // Tested right after the pump, as the close button sets the flag from its click handler.
        // The exception leaves all levels of the recursion at once, and btnSearchClick catches it.
        if (FAbortSearch)
            throw EAbort();
        TInfo2Item* item = child.get();
        // With subfolders included, a group is entered and not tested as an entry itself.
        if (item->IsGroup() && chkSubGroups->isChecked()) {
            SearchFolder(item->SubItems(), matcher);
            continue;
        }
        // Follows the program's own search option, so an expired entry can be missing here
        // although its text matches.
        if (hideExpired && ExpiredBy(*item, today))
            continue;
        if (matcher.Matches(*item))
            FFound.push_back(item);
    }
}

void TfrmSearchAndReplace::btnSearchClick()
{
    Model->Clear();
    FAbortSearch = false;
    const QString search = edtSearchFor->text().trimmed();
    // The folder box carries a pointer to the folder's entries. When there is none, the search
    // starts at the top of the database.
    auto* start = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!start && db)
        start = &db->Passwords();
    // The wait cursor and the stopped repainting have to be undone on both ways out, so the catch
    // block repeats the steps that follow it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    vtEntries->setUpdatesEnabled(false);
    // The rows go into the list in one insertion: one per row would cost more than the search.
    FFound.clear();
    try {
        if (start && !search.isEmpty()) {
            TReplaceMatcher matcher(search, Options());
            SearchFolder(*start, matcher);
        }
    } catch (...) {
        // An aborted or failed search still lists what it found so far, all checked, before the
        // exception goes on to the caller.
        Model->Append(FFound);
        FFound.clear();
        vtEntries->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
        Model->SetAllChecked(true);
        throw;
    }
    Model->Append(FFound);
    FFound.clear();
    vtEntries->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    Model->SetAllChecked(false);
    Model->SetAllChecked(true);
    // A sort order chosen earlier at the header is applied to the new rows; a negative column
    // means that none was chosen.
    if (FSortColumn >= 0)
        Model->Sort(FSortColumn, FSortAscending);
    UpdateStatus();
}

// Asks first, then works through the checked rows in list order. Each finished row is unchecked,
// so after a stop the remaining checks show what is still to be done and a second run continues
// there.
void TfrmSearchAndReplace::acReplaceExecute()
{
    if (edtSearchFor->text().trimmed().isEmpty())
        return;
    TTaskDialog ask;
    ask.Caption = windowTitle();
    ask.Title = siLang.Tx(QStringLiteral("txtReplaceTitle"));
    ask.Text = ChooseCountForms(siLang.Tx(QStringLiteral("txtReplaceCount")), {0, Model->CheckedCount()}).arg(edtSearchFor->text()).arg(Model->CheckedCount())
               + QStringLiteral("\n\n")
               + siLang.Tx(QStringLiteral("txtReplaceQuestion")).arg(edtReplaceWith->text());
    ask.MainIcon = TDialogIcon::Warning;
    ask.CommonButtons = tcbYes | tcbCancel;
    ask.Execute(this);
    if (ask.ModalResult != mrYes)
        return;
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!db)
        return;
    const bool server = FCurrentFrame->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    // A server database cannot be locked or updated without the manager, so the run ends before
    // the first entry is changed.
    if (server && !manager)
        throw EAbort();
    const TCurFile& file = FCurrentFrame->CurrentFile();
    vtEntries->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The loop can be left by a return or an exception as well as at its end; the destructor
    // restores repainting, cursor and check state in each case.
    struct TRestore {
        TfrmSearchAndReplace* Form;
        ~TRestore()
        {
            Form->vtEntries->setUpdatesEnabled(true);
            QApplication::restoreOverrideCursor();
            Form->Model->NotifyChecks();
        }
    } restore{this};
    FAbortSearch = false;
    // Trimmed as in btnSearchClick, so that the replace looks for the same text as the search did.
    const QString search = edtSearchFor->text().trimmed();
    const QString replacement = edtReplaceWith->text().trimmed();
    const TReplaceOptions options = Options();
    // The author as SetEntryAuthorAndDate names it, asked once: the account lookup reads the
    // system's user and host files.
    const QString author = db->ServerUser.isEmpty() ? GetLoggedOnUserName() : db->ServerUser;
    TEventPump pump;
    for (int row = 0; row < Model->Count(); ++row) {
        if (!Model->Checked(row))
            continue;
        pump.Pump();
        if (FAbortSearch)
            throw EAbort();
        TInfo2Item* e = Model->ItemAt(row);
        // Entries that may not be changed are passed over, and so are links, which the search can
        // list because of their master's user name or password. Both stay checked.
        if (!e->CanModify() || e->IsLink())
            continue;
        if (server) {
            manager->EnsureConnected(file);
            // A refused lock ends the whole run; the rows done so far stay changed.
            if (!manager->LockItem(file, e))
                return;
        }
        bool sent = true;
        try {
            // The old state goes into the history before the replace, or the history would hold
            // the new values. An entry setting of 1 keeps history, 0 does not, and other values
            // follow the database.
            if (e->KeepHistory() == 1 || (db->KeepHistory && e->KeepHistory() != 0))
                e->AddToHistory(e->HistoryItems());
            ReplaceInItem(*e, search, replacement, options);
            // Set before the entry is sent, so the dialog reports a change in memory even when the
            // server update fails.
            FModified = true;
            const TDateTime now = fl::Now();
            e->SetLastAccessed(now);
            e->SetAuthor(author);
            e->SetCDate(now);
            if (server) {
                manager->EnsureConnected(file);
                sent = manager->UpdateItem(file, e);
            }
        } catch (...) {
            // The lock is given back here because the exception skips the normal unlock below.
            if (server)
                manager->UnlockItem(file, e);
            throw;
        }
        if (server)
            manager->UnlockItem(file, e);
        // Checked after the unlock, so that a refused update does not leave the entry locked. The
        // row keeps its check.
        if (!sent)
            throw EAbort();
        Model->SetChecked(row, false, false);
    }
}

// Empties the results and both texts; the folder, the field choice and the two check boxes stay as
// they are.
void TfrmSearchAndReplace::btnClearClick()
{
    Model->Clear();
    edtSearchFor->clear();
    edtReplaceWith->clear();
    UpdateStatus();
}

void TfrmSearchAndReplace::acPropertiesExecute()
{
    const QModelIndexList rows = vtEntries->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The selected rows need not come in list order, so the topmost one is looked for.
    int first = rows.front().row();
    for (const QModelIndex& r : rows)
        first = std::min(first, r.row());
    TInfo2Item* e = Model->ItemAt(first);
    if (EditEntry(this, FCurrentFrame, e)) {
        FModified = true;
        // The whole row is drawn again, as an edit can change several columns. The entry stays in
        // the list even if it no longer matches.
        emit Model->dataChanged(Model->index(first, 0), Model->index(first, TReplaceListModel::colCount - 1));
    }
}

// Opens a single address: the first one from the top among the selected rows, passing over entries
// without one.
void TfrmSearchAndReplace::acOpenURLExecute()
{
    QModelIndexList rows = vtEntries->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& r : rows) {
        TInfo2Item* e = Model->ItemAt(r.row());
        if (!e->StoredURL().isEmpty()) {
            OpenEntryURLRoutine()(e, QString(), 0);
            return;
        }
    }
}

// The chosen column and direction are kept in the form, so the next search sorts its results the
// same way.
void TfrmSearchAndReplace::HeaderClicked(int column)
{
    HeaderClickSort(vtEntries->header(), column, FSortColumn, FSortAscending);
    Model->Sort(FSortColumn, FSortAscending);
}

// Returns true when an entry was changed, whether by a replace or in the properties dialog, and
// false without an open database.
bool ExecuteSearchAndReplace(IEntryEditingView* view)
{
    if (!view || !view->WorkingFile())
        return false;
    // Created before the form and therefore released after it.
    TModalDialogGuard guard;
    TfrmSearchAndReplace form(view, view->ViewWidget());
    form.LoadFromView();
    form.exec();
    return form.FModified;
}
