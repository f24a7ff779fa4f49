/*
 * Lists the access rights that the database's signed-in user has issued and revokes selected ones
 * on the server. FillList turns each matching right into a row of ready texts, Sort reorders those
 * rows, and the dialog shows them in a tree view. The rows point at rights that stay owned by the
 * working file's permission list, so a right must leave the model before it leaves that list. The
 * chosen sort lives in function statics and outlasts the dialog. A language change rebuilds the
 * rows, because their texts are stored and not looked up when painted.
 */
#include "tooldialogs/flShares.h"

#include "tooldialogs/flToolDialogCommon.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/flModalDialogs.h"
#include "services/flIconCatalogue.h"
#include "services/flListCommands.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "server/flServerData.h"
#include "shell/flShellInterfaces.h"

#include <QAction>
#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

using namespace tooldialogs;

// The result is five characters wide whatever the bits are, so the letters line up from row to
// row: use and read alone give "XR---", and no rights give "-----".
QString RightsText(uint32_t rights)
{
    QString s;
    s += (rights & arUse) ? QLatin1Char('X') : QLatin1Char('-');
    s += (rights & arRead) ? QLatin1Char('R') : QLatin1Char('-');
    s += (rights & arModify) ? QLatin1Char('M') : QLatin1Char('-');
    s += (rights & arInsert) ? QLatin1Char('I') : QLatin1Char('-');
    s += (rights & arDelete) ? QLatin1Char('D') : QLatin1Char('-');
    return s;
}

namespace {
// Walks the tree depth first. Should two items share a fingerprint, the one visited later replaces
// the earlier in the hash.
void IndexTree(const TInfo2Items& list, QHash<QString, TInfo2Item*>& index)
{
    for (const auto& child : list) {
        // Inserted before the group test, so a folder can be found by its fingerprint as well as
        // the entries inside it.
        index.insert(child->FingerPrint(), child.get());
        if (child->IsGroup())
            IndexTree(child->SubItems(), index);
    }
}

// The first covered item's line split at "=".
void FirstLine(const TFRDAccessRights& right, QString& fingerprint, QString& bits)
{
    // The caller must have checked that the list is not empty, as constFirst needs an element.
    // "ab12=3" gives fingerprint "ab12" and bits "3"; a line without "=" is taken whole as the
    // fingerprint and leaves the bits empty.
    const QString& line = right.ItemAllowRights.constFirst();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    fingerprint = eq < 0 ? line : line.left(eq);
    bits = eq < 0 ? QString() : line.mid(eq + 1);
}
} // namespace

TSharesModel::TSharesModel(IEntryEditingView* view, QObject* parent) : QAbstractTableModel(parent), FView(view)
{
}

// Rebuilds the three parallel vectors FRows, FTexts and FImages, in which one index means one row.
// The rows come in the order of the permission list, so callers that want the remembered order
// call Sort afterwards. Without a view or a working file the list ends up empty.
void TSharesModel::FillList()
{
    beginResetModel();
    FRows.clear();
    FTexts.clear();
    FImages.clear();
    FByFingerprint.clear();
    TPassFile* db = FView ? FView->WorkingFile() : nullptr;
    if (db) {
        IndexTree(db->Passwords(), FByFingerprint);
        IManager* manager = EditingManager();
        const TFLServerData* directory = manager ? manager->ServerData() : nullptr;
        for (const auto& owned : db->AccessPermissions()) {
            TFRDAccessRights* right = owned.get();
            // Rights granted by somebody else are left out; the user names are compared without
            // regard to case.
            if (right->Issuer.compare(db->UserID, Qt::CaseInsensitive) != 0)
                continue;
            std::array<QString, colCount> t;
            int image = -1;
            // A right without item lines covers the whole database and shows its own Attr; one
            // with item lines takes its bits from the first line instead.
            uint32_t rights = right->Attr;
            if (!right->ItemAllowRights.isEmpty()) {
                QString fingerprint, bits;
                FirstLine(*right, fingerprint, bits);
                bool ok = false;
                const uint value = bits.trimmed().toUInt(&ok);
                // Bits that are missing or not a number count as no rights, so the row shows
                // "-----" and does not fall back to Attr.
                rights = ok ? value : 0;
                if (TInfo2Item* e = FByFingerprint.value(fingerprint, nullptr)) {
                    t[colDescription] = e->ID();
                    t[colPath] = e->GetLocation();
                    image = GetEntryImageIndex(db, *e);
                } else {
                    // The path stays empty and the image stays -1 here, which data() takes as no
                    // icon. The row is still listed, so the right can be revoked although its
                    // entry is gone.
                    t[colDescription] = LangText("TfrmShares", "txtEntryNotFound");
                }
            } else {
                t[colDescription] = LangText("TfrmShares", "txtDatabase");
            }
            const TFLServerUser* user = directory ? directory->ServerUsers.FindById(right->UserID) : nullptr;
            // Groups are searched only when no user has the ID. Without server data both pointers
            // are null and the row gets the text for an unknown user.
            const TFLServerGroup* group = !user && directory ? directory->ServerGroups.FindById(right->UserID) : nullptr;
            if (user)
                t[colSharedWith] = user->FullName.isEmpty() ? user->Name
                                                             : QStringLiteral("%1 (%2)").arg(user->Name, user->FullName);
            else if (group)
                t[colSharedWith] = group->Name;
            else
                t[colSharedWith] = LangText("TfrmShares", "txtUserNotFound");
            t[colValidFrom] = ShortDateStr(right->ValidFrom);
            t[colValidTo] = ShortDateStr(right->ExpiryDate);
            t[colRights] = RightsText(rights);
            FRows.push_back(right);
            FTexts.push_back(t);
            FImages.push_back(image);
        }
    }
    endResetModel();
}

void TSharesModel::Sort(int column, bool ascending)
{
    if (column < 0 || column >= colCount)
        return;
    // The sort works on row numbers, so that one result can reorder all three vectors alike: an
    // order of 2, 0, 1 puts the old row 2 first.
    std::vector<size_t> order(FRows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The texts are compared once per pair through their sort keys.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(FRows.size());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const auto& t : FTexts)
        keys.push_back(collator.sortKey(t[size_t(column)]));
    // Both directions use a strict comparison, as stable_sort requires. Rows with equal texts
    // therefore keep their present order even when descending, which merely negating the ascending
    // test would not give.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int r = keys[a].compare(keys[b]);
        return ascending ? r < 0 : r > 0;
    });
    beginResetModel();
    std::vector<TFRDAccessRights*> rows;
    std::vector<std::array<QString, colCount>> texts;
    std::vector<int> images;
    for (size_t i : order) {
        rows.push_back(FRows[i]);
        // Each index occurs once in the order, so no text is moved from twice; the sort keys were
        // made before and no longer need the texts.
        texts.push_back(std::move(FTexts[i]));
        images.push_back(FImages[i]);
    }
    FRows = std::move(rows);
    FTexts = std::move(texts);
    FImages = std::move(images);
    endResetModel();
}

// Takes the row out of all three vectors between the begin and end calls, so that views never see
// them with different lengths. The right itself is not touched; acRevokeExecute removes it from
// the database's list afterwards.
void TSharesModel::RemoveRow(int row)
{
    beginRemoveRows({}, row, row);
    FRows.erase(FRows.begin() + row);
    FTexts.erase(FTexts.begin() + row);
    FImages.erase(FImages.begin() + row);
    endRemoveRows();
}

// The model is flat. A tree view also asks for the children of each row, and the answer for a
// valid parent has to be 0.
int TSharesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }
int TSharesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TSharesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return FTexts.at(size_t(index.row()))[size_t(index.column())];
    if (role == Qt::DecorationRole && index.column() == colDescription && FView && FImages[size_t(index.row())] >= 0)
        return FView->imlMainSmall(FImages[size_t(index.row())]);
    return {};
}

QVariant TSharesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The column titles are one translated text with a line per column, in the order of the enum.
    // A line that is missing gives an empty title.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return LangText("TfrmShares", "txtColumns").split(QLatin1Char('\n')).value(section);
    return {};
}

int& TfrmShares::SortColumn()
{
    static int column = TSharesModel::colPath;
    return column;
}

bool& TfrmShares::SortAscending()
{
    static bool ascending = true;
    return ascending;
}

TfrmShares::TfrmShares(IEntryEditingView* view, QWidget* parent) : QDialog(parent), FCurrentFrame(view)
{
    setObjectName(QStringLiteral("frmShares"));
    setProperty("HelpKeyword", QStringLiteral("shared-entries"));
    resize(820, 460);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgHeader"));
    picture->setPixmap(CatalogueIcon(TIconSet::Main, 27).pixmap(32, 32));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* header = new QLabel(this);
    header->setObjectName(QStringLiteral("lblHeader"));
    header->setWordWrap(true);
    top->addWidget(header, 1);
    layout->addLayout(top);

    Model = new TSharesModel(view, this);
    lvPermissions = new QTreeView(this);
    lvPermissions->setObjectName(QStringLiteral("lvPermissions"));
    lvPermissions->setRootIsDecorated(false);
    lvPermissions->setUniformRowHeights(true);
    lvPermissions->setAllColumnsShowFocus(true);
    lvPermissions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvPermissions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPermissions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPermissions->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid palette(midlight); }"));
    lvPermissions->setModel(Model);
    lvPermissions->header()->setSectionsClickable(true);
    lvPermissions->header()->setSortIndicatorShown(true);
    // In the order of the model's column enum: the texts get the wide columns, the two dates 90
    // each and the rights 70.
    static const int Widths[TSharesModel::colCount] = {180, 180, 170, 90, 90, 70};
    for (int c = 0; c < TSharesModel::colCount; ++c)
        lvPermissions->setColumnWidth(c, Widths[c]);
    FitColumnsToHeaders(lvPermissions);
    layout->addWidget(lvPermissions, 1);

    acRevoke = MakeAction(this, "acRevoke");
    acClose = MakeAction(this, "acClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ActionButton(this, acRevoke));
    buttons->addStretch();
    buttons->addWidget(ActionButton(this, acClose));
    layout->addLayout(buttons);

    connect(acRevoke, &QAction::triggered, this, [this] { Guarded(this, [this] { acRevokeExecute(); }); });
    connect(acClose, &QAction::triggered, this, &QDialog::reject);
    connect(lvPermissions->header(), &QHeaderView::sectionClicked, this, &TfrmShares::HeaderClicked);
    auto update = [this] { acRevoke->setEnabled(lvPermissions->selectionModel()->hasSelection()); };
    // The selection model exists only once setModel has run, so this connection has to come after
    // it.
    connect(lvPermissions->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    // A reset clears the selection without a selectionChanged signal, so the action's state is
    // refreshed from the model's own signal too.
    connect(Model, &QAbstractItemModel::modelReset, this, update);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, update);

    Model->FillList();
    Model->Sort(SortColumn(), SortAscending());
    lvPermissions->header()->setSortIndicator(SortColumn(), SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    update();
    // The list's own texts (columns, missing entries and users) follow the language too.
    siLang.OnChangeLanguage = [this] {
        // FillList returns to the order of the permission list, hence the second sort.
        Model->FillList();
        Model->Sort(SortColumn(), SortAscending());
        emit Model->headerDataChanged(Qt::Horizontal, 0, TSharesModel::colCount - 1);
        FitColumnsToHeaders(lvPermissions);
    };
    siLang.Attach(this);
}

void TfrmShares::HeaderClicked(int column)
{
    HeaderClickSort(lvPermissions->header(), column, SortColumn(), SortAscending());
    // Sorts by whatever the two statics hold after the click was handled; the next dialog opens
    // with the same values.
    Model->Sort(SortColumn(), SortAscending());
}

// Asks once for the whole selection, then revokes row by row: first on the server, then in the
// model, last in the working file's list. Any answer but Yes changes nothing.
void TfrmShares::acRevokeExecute()
{
    TTaskDialog ask;
    ask.Caption = windowTitle();
    ask.Title = siLang.Tx(QStringLiteral("txtRevokeTitle"));
    ask.Text = siLang.Tx(QStringLiteral("txtRevokeQuestion"));
    ask.MainIcon = TDialogIcon::Question;
    ask.CommonButtons = tcbYes | tcbCancel;
    ask.Execute(this);
    if (ask.ModalResult != mrYes)
        return;
    IManager* manager = EditingManager();
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!manager || !db)
        return;
    const QItemSelectionModel* selection = lvPermissions->selectionModel();
    // Runs from the bottom up because rows are removed on the way. With rows 1 and 3 selected, 3
    // goes first and row 1 keeps its number; from the top, removing 1 would turn row 3 into row 2.
    for (int row = Model->rowCount() - 1; row >= 0; --row) {
        if (!selection->isRowSelected(row, {}))
            continue;
        TFRDAccessRights* right = Model->RightAt(row);
        // A refusal ends the run with the server's answer. Rows revoked before it stay gone, and
        // this row and those above it stay listed.
        if (!manager->DeletePermission(*right)) {
            TTaskDialog refused;
            refused.Caption = windowTitle();
            refused.Text = manager->LastServerResponse();
            refused.MainIcon = TDialogIcon::Warning;
            refused.CommonButtons = tcbClose;
            refused.Execute(this);
            return;
        }
        // The model lets go of the pointer first, while the permission list still holds the right.
        Model->RemoveRow(row);
        TFRDAccessUsers& rights = db->AccessPermissions();
        for (int i = 0; i < rights.Count(); ++i)
            if (rights.GetItem(i) == right) {
                rights.Delete(i);
                break;
            }
    }
}

void ExecuteShares(IEntryEditingView* view)
{
    if (!view || !view->WorkingFile())
        return;
    // Declared before the form, so it is released only after the form has been destroyed.
    TModalDialogGuard guard;
    TfrmShares form(view, view->ViewWidget());
    form.exec();
}
