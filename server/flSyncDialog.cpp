/*
 * Compares two open databases entry by entry and carries out the changes the user picks to bring
 * them into line. Prepare takes the two views, CompareDatabases sorts the differences into groups
 * of nodes (moved, missing, modified), and FillTree shows them as rows. Rows and nodes find each
 * other through a raw node pointer in the item and the FItems map, so both are rebuilt together.
 * Synchronize applies the checked nodes one by one, logs each step, and compares again when
 * something changed. For a server database the server is asked through the manager or the view,
 * and a refusal surfaces as an exception.
 */
#include "server/flSyncDialog.h"

#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "server/flServerForms.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"
#include "services/flTaskDialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <functional>

namespace flsync {

namespace {

// Serves both as the logged result and as the success test in ApplyRow: a step counts when its
// result text equals this one.
const QString kOK = QStringLiteral("OK");

QString AccessDenied() { return fl::SysErrorMessage(EACCES); }

// Null counts as not eligible. Both searches skip an entry that fails here together with
// everything below it, so a folder without these rights hides its whole content from the
// comparison.
bool Eligible(const TInfo2Item* item)
{
    return item && item->CanRead(true) && item->CanModify() && item->CanDelete();
}

// The top-level list an item lives in (the entries or the recycle bin).
const TInfo2Items* RootList(const TInfo2Item* item)
{
    // The collection of a nested entry is its folder's list, so the walk goes up to the topmost
    // ancestor before asking for the collection.
    const TInfo2Item* top = item;
    while (TInfo2Item* parent = top->ParentItem())
        top = parent;
    return top->Collection();
}

// The item of that fingerprint among the database's entries; the recycle bin and the templates
// do not count.
TInfo2Item* FindEntry(const TPassFile* database, const QString& fingerprint)
{
    TInfo2Item* item = database->FindItem(fingerprint);
    return item && RootList(item) == &database->Passwords() ? item : nullptr;
}

bool InRecycleBin(const TPassFile* database, const QString& fingerprint)
{
    TInfo2Item* item = database->FindItem(fingerprint);
    return item && RootList(item) == &database->TrashCan();
}

// A top-level entry gives an empty string, so two top-level entries count as having the same
// parent in FindMovedEntries.
QString ParentFinger(const TInfo2Item* item)
{
    const TInfo2Item* parent = item->ParentItem();
    return parent ? parent->FingerPrint() : QString();
}

// The action's picture in the shared small list (its index is the action code).
QIcon ActionIcon(uint32_t action)
{
    return dmStorage ? dmStorage->svgSmall.Icon(int(action)) : CatalogueIcon(TIconSet::Main, int(action));
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// The suffix is relative to the other side: if mine is dated a day after other, mine gets
// txtNewer, and the call with swapped arguments gives txtOlder. Without an entry of its own the
// text is empty; with no partner or an equal date it is the date alone.
QString DateText(const TInfo2Item* mine, const TInfo2Item* other)
{
    if (!mine)
        return {};
    QString text = DateTimeToDisplayStr(mine->CDate());
    if (other) {
        const int cmp = CompareDateTimeSecond(mine->CDate(), other->CDate());
        if (cmp > 0)
            text += LangText("TfrmSyncFiles", "txtNewer");
        else if (cmp < 0)
            text += LangText("TfrmSyncFiles", "txtOlder");
    }
    return text;
}

// Which side is the source of an action: 1, 2, or 0 for none.
int SourceSide(uint32_t action)
{
    // Writing into the first database reads from the second, so the "First" actions give 2. Delete
    // and Skip have no source and give 0; RefreshRow colours those rows by the action itself.
    switch (action) {
    case saAddToFirst:
    case saMoveInFirst:
    case saUpdateFirst:
        return 2;
    case saAddToSecond:
    case saMoveInSecond:
    case saUpdateSecond:
        return 1;
    default:
        return 0;
    }
}

// Copies properties, history, attachments and icon; history and attachments are replaced, so a
// second run finds the pair equal.
void CopyEntry(const TInfo2Item& source, TPassFile& sourceDb, TInfo2Item& target, TPassFile& targetDb)
{
    // The bytes of a document entry are not handled here. AddEntry and UpdateEntry run
    // CopyDocument for them afterwards.
    source.CopyPropsTo(target);
    target.HistoryItems().Assign(source.HistoryItems());
    target.Attachments().Assign(source.Attachments());
    sourceDb.CopyEntryIconTo(targetDb, source, target);
}

QString ServerChangeFailed() { return LangText("TfrmSyncFiles", "txtServerChangeFailed"); }

QString GroupCaption(int kind)
{
    return kind == sgMoved     ? LangText("TfrmSyncFiles", "txtMovedItems")
           : kind == sgMissing ? LangText("TfrmSyncFiles", "txtMissingItems")
                               : LangText("TfrmSyncFiles", "txtModifiedItems");
}

// Turns a false result of a manager call into an exception. The code behind it therefore runs for
// accepted changes alone, and ApplyRow logs the reason of a refusal.
void ServerCheck(IManager* manager, bool ok)
{
    if (!ok)
        throw EFLException(ServerFailureText(manager, ServerChangeFailed()));
}

// Gives a manager that was asked to connect for the view's file, or throws; the callers need no
// null check.
IManager* ServerOf(IEntryEditingView* view)
{
    IManager* manager = EditingManager();
    if (!manager)
        throw EFLException(ServerChangeFailed());
    manager->EnsureConnected(view->CurrentFile());
    return manager;
}

// Reads the source entry's document and stores it for the target entry, through the server for a
// server database; the bytes in between are wiped.
void CopyDocument(IEntryEditingView* from, TInfo2Item& source, IEntryEditingView* to, TInfo2Item& target)
{
    QByteArray bytes;
    // The guard is declared before the buffers, so it runs after they are gone, and it also runs
    // when loading or storing throws.
    auto wipe = qScopeGuard([&] { fl::SecureClear(bytes); });
    {
        // This buffer lives in its own block: it must be finished with the bytes before the second
        // buffer opens on them and reads from the start.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        if (from->IsServerDatabase()) {
            IManager* manager = ServerOf(from);
            ServerCheck(manager, manager->LoadDocument(from->CurrentFile(), &source, buffer));
        } else {
            from->CurrentFile().LoadDocumentFromDB(source, buffer);
        }
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (to->IsServerDatabase()) {
        IManager* manager = ServerOf(to);
        ServerCheck(manager, manager->CreateDocument(to->CurrentFile(), &target, buffer));
    } else {
        to->CurrentFile().SaveDocumentToDB(target, buffer);
    }
}

// Removes and frees the entry of that fingerprint when the database still holds it.
void DropEntry(TPassFile* database, const QString& fingerprint)
{
    // A fingerprint that is not found is no error, because a server reply may have removed the
    // entry already.
    if (TInfo2Item* left = database->FindItem(fingerprint)) {
        // The index must forget the entry and everything below it before the entry is extracted;
        // otherwise it would keep pointers to freed items. The function calls itself for the
        // content of folders, which is why it is a std::function and not a plain lambda.
        std::function<void(TInfo2Item*)> unindex = [&](TInfo2Item* item) {
            database->DeleteFromIndex(item);
            if (item->IsGroup())
                for (const auto& below : item->SubItems())
                    unindex(below.get());
        };
        unindex(left);
        left->Collection()->Extract(left);
    }
}

} // namespace

// The First and Second variants share one text, so a row shows its direction through the green
// source side that RefreshRow paints. An unknown code gives an empty text.
QString SyncActionName(uint32_t action)
{
    switch (action) {
    case saAddToFirst:
    case saAddToSecond:
        return LangText("TfrmSyncFiles", "txtActionAdd");
    case saSkip:
        return LangText("TfrmSyncFiles", "txtActionSkip");
    case saMoveInFirst:
    case saMoveInSecond:
        return LangText("TfrmSyncFiles", "txtActionMove");
    case saUpdateFirst:
    case saUpdateSecond:
        return LangText("TfrmSyncFiles", "txtActionUpdate");
    case saDelete:
        return LangText("TfrmSyncFiles", "txtActionDelete");
    default:
        return {};
    }
}

// ---- TSyncEditLink ----

TSyncEditLink::TSyncEditLink(QComboBox* box) : FBox(box) { FBox->hide(); }

// The dialog holds the link as a member, so this runs before the QWidget destructor deletes the
// box as a child of the list.
TSyncEditLink::~TSyncEditLink()
{
    if (FBox)
        FBox->hide();
}

// Fills the box with the actions that suit the row's group and preselects the present one. Other
// columns and group rows, which have no Parent, are refused, and the box is then left as it was.
bool TSyncEditLink::PrepareEdit(TSyncNode* node, int column)
{
    if (column != 2 || !node || !node->Parent)
        return false;
    FEditNode = node;
    FEditColumn = column;
    FBox->hide();
    FBox->clear();
    auto add = [this](uint32_t action) {
        FBox->addItem(ActionIcon(action), SyncActionName(action), QVariant::fromValue(action));
    };
    // True for rows of the missing group, which are made with one side null; this adds Delete to
    // their choices. Rows of the modified group are made with both sides set.
    const bool oneMissing = !node->Entry1 || !node->Entry2;
    switch (node->Parent->GroupKind) {
    case sgMoved:
        add(saMoveInFirst);
        add(saMoveInSecond);
        break;
    case sgModified:
        add(saUpdateSecond);
        add(saUpdateFirst);
        if (oneMissing)
            add(saDelete);
        break;
    default:
        // The empty side is the target: with Entry2 set and Entry1 null, the offered copy goes
        // into the first database.
        add(node->Entry2 ? saAddToFirst : saAddToSecond);
        if (oneMissing)
            add(saDelete);
        break;
    }
    // Skip is not among the choices, so for a skipped row findData gives -1 and the box shows no
    // selection. EndEdit then keeps Skip unless the user picks something.
    FBox->setCurrentIndex(FBox->findData(QVariant::fromValue(node->Action)));
    return true;
}

void TSyncEditLink::BeginEdit()
{
    FEditing = true;
    FBox->show();
    // The focus must be in the box, because its loss is what ends the edit in
    // TfrmSyncFiles::eventFilter when the user clicks elsewhere.
    FBox->setFocus();
}

bool TSyncEditLink::EndEdit()
{
    const bool had = FEditing;
    FEditing = false;
    // Index -1 means nothing was picked, and the node keeps its action. The row still shows the
    // old text here; FinishEdit refreshes it.
    if (FEditNode && FBox->currentIndex() >= 0)
        FEditNode->Action = FBox->currentData().toUInt();
    FBox->hide();
    return had;
}

// The node is not written to while the box is open, so closing the box without storing is all a
// cancel needs.
void TSyncEditLink::CancelEdit()
{
    FEditing = false;
    FBox->hide();
}

// ---- TfrmSyncFiles ----

TfrmSyncFiles::TfrmSyncFiles(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSyncFiles"));
    auto* layout = new QVBoxLayout(this);
    auto* header = NewCaption(this, QStringLiteral("lblHeader"));
    layout->addWidget(header);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("lblText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    FCountLabel = new QLabel(ChooseCountForms(siLang.Tx("txtCount"), {0}).arg(0), this);
    layout->addWidget(FCountLabel);
    VT = new QTreeWidget(this);
    VT->setColumnCount(5);
    // The groups stay open: FillTree expands them, and the user gets no way to fold them.
    VT->setItemsExpandable(false);
    VT->setRootIsDecorated(false);
    // Every row is one line: no row is measured on its own.
    VT->setUniformRowHeights(true);
    // ResizeColumns shares out the width itself and counts on the size of column 4, which a
    // stretched last section would change.
    VT->header()->setStretchLastSection(false);
    layout->addWidget(VT, 1);
    memLog = new QTextEdit(this);
    memLog->setReadOnly(true);
    layout->addWidget(memLog);
    auto* buttons = new QHBoxLayout;
    auto* recommended = new QPushButton(this);
    recommended->setObjectName(QStringLiteral("btnRecommended"));
    buttons->addWidget(recommended);
    buttons->addStretch(1);
    FSyncButton = new QPushButton(this);
    FSyncButton->setObjectName(QStringLiteral("btnSynchronize"));
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(FSyncButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // As a child of the viewport the box uses the same coordinates as visualItemRect, so StartEdit
    // can lay it over a cell without converting them.
    FActionBox = new QComboBox(VT->viewport());
    FEditLink = std::make_unique<TSyncEditLink>(FActionBox);

    FPopup = new QMenu(this);
    acViewDifferences = FPopup->addAction(QString(), this, [this] { ViewDifferences(); });
    acViewDifferences->setObjectName(QStringLiteral("acViewDifferences"));
    FPopup->addSeparator();
    FPopup->addAction(QString(), this, [this] { CheckAll(); })->setObjectName(QStringLiteral("acCheckAll"));
    FPopup->addAction(QString(), this, [this] { UncheckAll(); })->setObjectName(QStringLiteral("acUncheckAll"));
    FPopup->addAction(QString(), this, [this] { InvertChecks(); })->setObjectName(QStringLiteral("acInvertChecks"));
    FPopup->addSeparator();
    FPopup->addAction(QString(), this, [this] { ResetActions(); })->setObjectName(QStringLiteral("acResetActions"));
    // The enabled state is worked out just before the menu shows, so nothing has to follow the
    // selection.
    connect(FPopup, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    VT->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VT, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FPopup->popup(VT->viewport()->mapToGlobal(pos)); });
    // Column 2 is left out because a click there starts the action editor. Group rows have no
    // Parent and nothing to compare.
    connect(VT, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 2 && NodeOf(item) && NodeOf(item)->Parent)
            ViewDifferences();
    });
    // The list is watched for Enter, its viewport for a change of size, and the box for keys and
    // loss of focus; eventFilter tells them apart by the watched object.
    VT->installEventFilter(this);
    VT->viewport()->installEventFilter(this);
    FActionBox->installEventFilter(this);

    connect(recommended, &QPushButton::clicked, this, [this] { RecommendedActions(); });
    // Errors of single rows are caught and logged in ApplyRow. What arrives here comes from the
    // steps around them, such as the new comparison, and is shown before it could leave the slot
    // and enter Qt's event loop.
    connect(FSyncButton, &QPushButton::clicked, this, [this] {
        try {
            Synchronize();
        } catch (const Exception& e) {
            TMessageBox::warning(this, windowTitle(), e.Message());
        }
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(VT, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) { OnItemClicked(item, column); });
    // itemChanged also fires for changes made by code. FFilling marks those, so that just a user's
    // click on a check box is carried into the node.
    connect(VT, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (FFilling || column != 0)
            return;
        if (TSyncNode* node = NodeOf(item); node && node->Parent)
            node->Checked = item->checkState(0) == Qt::Checked;
        UpdateButtons();
    });
    UpdateButtons();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

TfrmSyncFiles::~TfrmSyncFiles() = default;

void TfrmSyncFiles::UpdateTexts()
{
    // The handler is attached in the constructor, before Prepare has set the views; until then
    // there are no captions or rows to translate.
    if (!FFrame1 || !FFrame2)
        return;
    VT->setHeaderLabels({FCaption1, siLang.Tx("txtModified"), siLang.Tx("txtAction"), FCaption2, siLang.Tx("txtModified")});
    const bool filling = FFilling;
    FFilling = true;
    int count = 0;
    for (const auto& group : FGroups) {
        if (QTreeWidgetItem* item = FItems.value(group.get()))
            item->setText(0, GroupCaption(group->GroupKind));
        for (const auto& node : group->Children) {
            RefreshRow(node.get());
            ++count;
        }
    }
    FFilling = filling;
    FCountLabel->setText(ChooseCountForms(siLang.Tx("txtCount"), {count}).arg(count));
}

void TfrmSyncFiles::Prepare(IEntryEditingView* view1, IEntryEditingView* view2)
{
    FFrame1 = view1;
    FFrame2 = view2;
    // Lists 1 and 2 of the cache hold pictures taken from the views, so they must not outlive a
    // change of views.
    for (auto& images : FImages)
        images.clear();
    auto caption = [](IEntryEditingView* view) {
        const TCurFile& file = view->CurrentFile();
        QString text = ExpandLocationPath(file.DisplayFileName.isEmpty() ? file.LocalFileName : file.DisplayFileName);
        if (file.IsReadOnly)
            text += LangText("TfrmSyncFiles", "txtReadOnly");
        return text;
    };
    FCaption1 = caption(view1);
    FCaption2 = caption(view2);
    VT->setHeaderLabels({FCaption1, siLang.Tx("txtModified"), siLang.Tx("txtAction"), FCaption2, siLang.Tx("txtModified")});
    for (IEntryEditingView* view : {view1, view2}) {
        TPassFile* db = view->WorkingFile();
        // The rights are applied before they are read. Under an access policy, one database
        // without arRightY is enough to stop: the exception leaves Prepare, and with it
        // ExecuteSyncFiles, before the dialog is shown. A database without a policy passes.
        db->ApplyAccessRights();
        if (db->AccessPolicy && (db->AccessRights & arRightY) == 0)
            throw EFLException(siLang.Tx("txtSyncDisabled"));
    }
}

// Gives back the node that already holds this pair, in either order, instead of adding a second. A
// modified pair is met twice, once from each database, and ends as one row this way. The nodes are
// held by unique_ptr, so a returned pointer stays valid while Children grows.
TSyncNode* TfrmSyncFiles::AddDifferenceNode(TSyncNode* group, TInfo2Item* e1, TInfo2Item* e2)
{
    for (auto& child : group->Children)
        if ((child->Entry1 == e1 && child->Entry2 == e2) || (child->Entry1 == e2 && child->Entry2 == e1))
            return child.get();
    auto node = std::make_unique<TSyncNode>();
    node->Entry1 = e1;
    node->Entry2 = e2;
    node->Parent = group;
    group->Children.push_back(std::move(node));
    return group->Children.back().get();
}

// Walking the first database alone is enough, since a moved entry has to exist in both. An entry
// counts as moved when the fingerprints of the two parents differ, ignoring case; a changed
// position within the same folder does not count.
void TfrmSyncFiles::FindMovedEntries(const TInfo2Items& items)
{
    TPassFile* db2 = FFrame2->WorkingFile();
    for (const auto& owned : items) {
        TInfo2Item* entry = owned.get();
        if (!Eligible(entry))
            continue;
        TInfo2Item* other = FindEntry(db2, entry->FingerPrint());
        if (other && Eligible(other)) {
            if (ParentFinger(entry).compare(ParentFinger(other), Qt::CaseInsensitive) != 0) {
                TSyncNode* node = AddDifferenceNode(FGroups[0].get(), entry, other);
                // The side with the later date sets the place: if the entry of the second database
                // is newer, the one in the first is moved. Equal dates give saMoveInSecond. The
                // row starts unchecked, so nothing moves without the user's consent.
                node->Action = other->CDate() > entry->CDate() ? saMoveInFirst : saMoveInSecond;
                node->Checked = false;
                // The content of a moved folder goes along with it and is not searched for further
                // moves. Once the folder has been moved, the next comparison looks inside.
                continue;
            }
        }
        if (entry->IsGroup())
            FindMovedEntries(entry->SubItems());
    }
}

// Runs once per database. The parameter first tells which one items belongs to, so that Entry1
// comes from the first database and Entry2 from the second in both runs.
void TfrmSyncFiles::FindMissingAndChangedEntries(const TInfo2Items& items, bool first)
{
    TPassFile* other = (first ? FFrame2 : FFrame1)->WorkingFile();
    for (const auto& owned : items) {
        TInfo2Item* entry = owned.get();
        if (!Eligible(entry))
            continue;
        TInfo2Item* partner = FindEntry(other, entry->FingerPrint());
        // FindEntry ignores the recycle bin, so an entry that was deleted on the other side also
        // shows as missing; RecommendedActions tells the two cases apart. Missing rows start
        // checked, modified ones do not.
        if (!partner) {
            TSyncNode* node = first ? AddDifferenceNode(FGroups[1].get(), entry, nullptr)
                                    : AddDifferenceNode(FGroups[1].get(), nullptr, entry);
            node->Action = first ? saAddToSecond : saAddToFirst;
            node->Checked = true;
        } else if (Eligible(partner)) {
            TInfo2Item* e1 = first ? entry : partner;
            TInfo2Item* e2 = first ? partner : entry;
            if (e1->CountDifferences(*e2) > 0) {
                TSyncNode* node = AddDifferenceNode(FGroups[2].get(), e1, e2);
                // The later date wins. Entries that differ but carry the same date get
                // saUpdateFirst, which stays unchecked until the user or RecommendedActions
                // decides.
                node->Action = e1->CDate() > e2->CDate() ? saUpdateSecond : saUpdateFirst;
                node->Checked = false;
            }
        }
        // A missing folder is entered too, so each eligible entry below it gets its own row. The
        // folder's row is added before those of its content, and ApplyActions keeps that order, so
        // the folder exists when its content is copied.
        if (entry->IsGroup())
            FindMissingAndChangedEntries(entry->SubItems(), first);
    }
}

void TfrmSyncFiles::ExpandOrDropGroups()
{
    // This must wait until the searches are done, because they address the groups by the fixed
    // positions 0, 1 and 2. Afterwards a position says nothing about the kind, and code has to
    // look at GroupKind.
    std::erase_if(FGroups, [](const std::unique_ptr<TSyncNode>& g) { return g->Children.empty(); });
}

void TfrmSyncFiles::CompareDatabases()
{
    // An open edit points at a node that the next line frees, so it is ended first, without
    // storing the choice. The rows still carry pointers to the old nodes until FillTree replaces
    // them.
    FinishEdit(false);
    FGroups.clear();
    for (int32_t kind : {int32_t(sgMoved), int32_t(sgMissing), int32_t(sgModified)}) {
        auto group = std::make_unique<TSyncNode>();
        group->GroupKind = kind;
        FGroups.push_back(std::move(group));
    }
    FindMovedEntries(FFrame1->WorkingFile()->Passwords());
    FindMissingAndChangedEntries(FFrame1->WorkingFile()->Passwords(), true);
    FindMissingAndChangedEntries(FFrame2->WorkingFile()->Passwords(), false);
    ExpandOrDropGroups();
    FillTree();
}

QString TfrmSyncFiles::CountText() const { return FCountLabel->text(); }

void TfrmSyncFiles::FillTree()
{
    FFilling = true;
    // The map is emptied first, because clearing the tree deletes the items it points to.
    FItems.clear();
    VT->clear();
    int count = 0;
    // Rows are filled before they join the tree: a change to a shown row costs a layout each.
    QList<QTreeWidgetItem*> tops;
    for (const auto& group : FGroups) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, GroupCaption(group->GroupKind));
        QFont font = VT->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() + 1);
        item->setFont(0, font);
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(group.get())));
        FItems.insert(group.get(), item);
        for (const auto& node : group->Children) {
            auto* row = new QTreeWidgetItem(item);
            row->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(node.get())));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // RefreshRow finds its row through this map, so the row must be entered before the
            // call.
            FItems.insert(node.get(), row);
            RefreshRow(node.get());
            ++count;
        }
        tops.append(item);
    }
    // RefreshRow lowers the flag at its end, so it has to be raised again before the finished rows
    // join the tree.
    FFilling = true;
    VT->addTopLevelItems(tops);
    // Spanning and expanding are properties of the view, and have no effect on an item that is not
    // in a tree yet.
    for (QTreeWidgetItem* item : tops) {
        item->setFirstColumnSpanned(true);
        item->setExpanded(true);
    }
    FFilling = false;
    FCountLabel->setText(ChooseCountForms(siLang.Tx("txtCount"), {count}).arg(count));
    // The narrow columns come first, because ResizeColumns shares out what they leave.
    FitNarrowColumns();
    ResizeColumns();
    UpdateButtons();
}

// Works for group rows as well, so callers test Parent to tell a difference from a group. The
// pointer is good as long as FGroups keeps the node.
TSyncNode* TfrmSyncFiles::NodeOf(QTreeWidgetItem* item) const
{
    return item ? reinterpret_cast<TSyncNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TfrmSyncFiles::ItemOf(const TSyncNode* node) const { return FItems.value(node); }

// Drawing a picture is far dearer than a row: each is made once per dialog.
QIcon TfrmSyncFiles::Picture(int list, int index)
{
    // List 0 holds the action pictures, 1 and 2 the entry pictures of the first and second view. A
    // repeated request gives the same icon with the same cacheKey, which RefreshRow uses to leave
    // unchanged cells alone.
    auto found = FImages[list].constFind(index);
    if (found != FImages[list].constEnd())
        return *found;
    const QIcon icon = list == 0 ? ActionIcon(uint32_t(index))
                       : list == 1 ? FFrame1->imlMainSmall(index)
                                   : FFrame2->imlMainSmall(index);
    FImages[list].insert(index, icon);
    return icon;
}

void TfrmSyncFiles::RefreshRow(const TSyncNode* node)
{
    QTreeWidgetItem* row = ItemOf(node);
    if (!row || !node->Parent)
        return;
    // Texts, colours and check state raise itemChanged on a shown row. The flag keeps the handler
    // from writing them back into the node and from updating the buttons for each change.
    FFilling = true;
    row->setCheckState(0, node->Checked ? Qt::Checked : Qt::Unchecked);
    row->setText(0, node->Entry1 ? node->Entry1->FullPath() : QString());
    row->setText(1, DateText(node->Entry1, node->Entry2));
    row->setText(2, SyncActionName(node->Action));
    row->setText(3, node->Entry2 ? node->Entry2->FullPath() : QString());
    row->setText(4, DateText(node->Entry2, node->Entry1));
    const QColor green(0, 128, 0), grey = palette().color(QPalette::Disabled, QPalette::Text), red(Qt::red);
    const int source = SourceSide(node->Action);
    // Side 1 fills columns 0 and 1, side 2 columns 3 and 4. For saUpdateFirst the source is side
    // 2: columns 3 and 4 turn green and columns 0 and 1 stay grey. Delete paints the side that
    // holds the entry red; an empty side and a skipped row stay grey.
    for (int side = 1; side <= 2; ++side) {
        QColor colour = grey;
        if ((side == 1 ? node->Entry1 : node->Entry2) == nullptr || node->Action == saSkip)
            colour = grey;
        else if (node->Action == saDelete)
            colour = red;
        else if (source == side)
            colour = green;
        const int first = side == 1 ? 0 : 3;
        for (int column : {first, first + 1}) {
            row->setForeground(column, colour);
            row->setToolTip(column, row->text(column));
        }
    }
    row->setToolTip(2, row->text(2));
    // Setting an icon makes a shown row update, so a cell that already has this picture is left
    // alone.
    auto icon = [row](int column, const QIcon& picture) {
        if (row->icon(column).cacheKey() != picture.cacheKey())
            row->setIcon(column, picture);
    };
    icon(2, Picture(0, int(node->Action)));
    if (node->Entry1)
        icon(0, Picture(1, GetEntryImageIndex(FFrame1->WorkingFile(), *node->Entry1)));
    if (node->Entry2)
        icon(3, Picture(2, GetEntryImageIndex(FFrame2->WorkingFile(), *node->Entry2)));
    FFilling = false;
}

// Looks at the nodes and not at the check boxes, so Checked must be written before the call.
void TfrmSyncFiles::UpdateButtons()
{
    bool any = false;
    for (const auto& group : FGroups)
        for (const auto& node : group->Children)
            any = any || node->Checked;
    FSyncButton->setEnabled(any);
}

void TfrmSyncFiles::RecommendedActions()
{
    FinishEdit(false);
    for (const auto& group : FGroups) {
        for (const auto& node : group->Children) {
            if (group->GroupKind == sgModified) {
                // The newer side overwrites the older: a later date in Entry1 gives
                // saUpdateSecond. With equal dates neither side can be preferred, so the row is
                // set to Skip and unchecked.
                const int cmp = CompareDateTimeSecond(node->Entry1->CDate(), node->Entry2->CDate());
                node->Action = cmp < 0 ? saUpdateFirst : cmp > 0 ? saUpdateSecond : saSkip;
                node->Checked = cmp != 0;
            } else if (group->GroupKind == sgMissing) {
                // If the other database has the entry in its recycle bin, it was deleted there,
                // and the suggestion is to delete the remaining copy too. Adding it would fail in
                // any case, because AddEntry refuses a fingerprint that lies in the target's
                // recycle bin. Moved rows keep their action and check.
                if (node->Entry1)
                    node->Action = InRecycleBin(FFrame2->WorkingFile(), node->Entry1->FingerPrint()) ? saDelete
                                                                                                    : saAddToSecond;
                else if (node->Entry2)
                    node->Action = InRecycleBin(FFrame1->WorkingFile(), node->Entry2->FingerPrint()) ? saDelete
                                                                                                    : saAddToFirst;
                node->Checked = true;
            }
            RefreshRow(node.get());
        }
    }
    UpdateButtons();
}

void TfrmSyncFiles::ResetActions()
{
    for (const auto& group : FGroups)
        for (const auto& node : group->Children) {
            // The checks stay as they are, so the state of the synchronize button does not change
            // and UpdateButtons is not needed.
            node->Action = saSkip;
            RefreshRow(node.get());
        }
}

void TfrmSyncFiles::CheckAll()
{
    for (const auto& group : FGroups)
        for (const auto& node : group->Children) {
            node->Checked = true;
            RefreshRow(node.get());
        }
    // RefreshRow sets the check boxes with FFilling raised, so the itemChanged handler does
    // nothing, and the button has to be updated here.
    UpdateButtons();
}

void TfrmSyncFiles::UncheckAll()
{
    for (const auto& group : FGroups)
        for (const auto& node : group->Children) {
            node->Checked = false;
            RefreshRow(node.get());
        }
    UpdateButtons();
}

void TfrmSyncFiles::InvertChecks()
{
    for (const auto& group : FGroups)
        for (const auto& node : group->Children) {
            node->Checked = !node->Checked;
            RefreshRow(node.get());
        }
    UpdateButtons();
}

void TfrmSyncFiles::LogAction(const QString& step, const QString& result)
{
    memLog->append(step);
    memLog->append(result);
}

QString TfrmSyncFiles::LogText() const { return memLog->toPlainText(); }

// Works in the order of the groups, so moves come before copies and copies before updates.
// ApplyRow logs a failed step and returns, so one failure does not stop the rows after it.
void TfrmSyncFiles::ApplyActions(int& count1, int& count2)
{
    for (const auto& group : FGroups)
        for (const auto& node : group->Children)
            if (node->Checked)
                ApplyRow(node.get(), count1, count2);
}

void TfrmSyncFiles::Synchronize()
{
    // A choice still open in the box counts for this run, so it is stored first.
    FinishEdit(true);
    // The counts run on over the life of the dialog, so the value before the run is needed to see
    // whether this run achieved anything. After a success the nodes may point to entries that were
    // moved or removed, and the list is built anew; without one it stays, with the user's choices.
    const int before = AppliedCount();
    ApplyActions(FCount1, FCount2);
    if (AppliedCount() > before)
        CompareDatabases();
}

void TfrmSyncFiles::ApplyRow(TSyncNode* node, int& count1, int& count2)
{
    // Runs one step, logs it with OK or the error text and tells whether it succeeded. Exceptions
    // end here, and the callers raise a count for a success alone.
    auto run = [this](const QString& step, auto&& work) {
        QString result = kOK;
        try {
            work();
        } catch (const Exception& e) {
            result = e.Message();
        } catch (const std::exception& e) {
            result = QString::fromUtf8(e.what());
        }
        LogAction(step, result);
        return result == kOK;
    };
    switch (node->Action) {
    case saAddToFirst:
    case saAddToSecond: {
        // The direction follows from which side holds the entry.
        const bool toFirst = node->Entry2 && !node->Entry1;
        TInfo2Item* source = toFirst ? node->Entry2 : node->Entry1;
        // A copy needs exactly one side. After a successful AddEntry the node holds both, so
        // applying the same node again would stop here.
        if (!source || (node->Entry1 && node->Entry2))
            return;
        // The two numbers name source and target: a copy into the first database reads 2, then 1.
        const QString step = siLang.Tx("txtStepCopy")
                                 .arg(Quoted(source->FullPath()))
                                 .arg(toFirst ? 2 : 1)
                                 .arg(toFirst ? 1 : 2);
        if (run(step, [&] { AddEntry(node, toFirst); }))
            ++(toFirst ? count1 : count2);
        break;
    }
    case saMoveInFirst:
    case saMoveInSecond: {
        const bool inFirst = node->Action == saMoveInFirst;
        TInfo2Item* moved = inFirst ? node->Entry1 : node->Entry2;
        TInfo2Item* model = inFirst ? node->Entry2 : node->Entry1;
        if (!moved || !model)
            return;
        // The text is built before the work, because the move changes the path of the moved entry.
        // The other entry is the model that shows the wanted place and is not changed.
        const QString step = siLang.Tx("txtStepMove")
                                 .arg(inFirst ? 1 : 2)
                                 .arg(Quoted(moved->FullPath()), Quoted(model->FullPath()));
        if (run(step, [&] { MoveEntry(node, inFirst); }))
            ++(inFirst ? count1 : count2);
        break;
    }
    case saUpdateFirst:
    case saUpdateSecond: {
        const bool first = node->Action == saUpdateFirst;
        if (!node->Entry1 || !node->Entry2)
            return;
        const QString step = siLang.Tx("txtStepUpdate")
                                 .arg(Quoted((first ? node->Entry1 : node->Entry2)->FullPath()))
                                 .arg(first ? 2 : 1)
                                 .arg(first ? 1 : 2);
        if (run(step, [&] { UpdateEntry(node, first); }))
            ++(first ? count1 : count2);
        break;
    }
    case saDelete:
        // Goes through both sides but skips an empty one, so a row of the missing group deletes
        // its single entry. The path is taken beforehand, since the entry may be gone after the
        // step.
        for (int side : {1, 2}) {
            TInfo2Item* entry = side == 1 ? node->Entry1 : node->Entry2;
            if (!entry)
                continue;
            const QString step =
                siLang.Tx("txtStepDelete").arg(Quoted(entry->FullPath())).arg(side);
            if (run(step, [&] { DeleteEntry(node, side); }))
                ++(side == 1 ? count1 : count2);
        }
        break;
    default:
        break;
    }
}

namespace {

// The folder of the target database the copy of source goes into; missing folders of its path
// are made (on the server first).
TInfo2Items* FindOrCreateTargetFolder(IEntryEditingView* target, const TInfo2Item& source)
{
    // Tries three ways in turn: the top level for a source without a parent, then the folder with
    // the parent's fingerprint, and last the path by folder names.
    TPassFile* db = target->WorkingFile();
    const TInfo2Item* parent = source.ParentItem();
    if (!parent)
        return &db->Passwords();
    // The fingerprint finds the right folder even if it was renamed or lies elsewhere in the
    // target.
    if (TInfo2Item* same = FindEntry(db, parent->FingerPrint()); same && same->IsGroup())
        return &same->SubItems();
    // The walk goes from the parent upwards, and prepend turns it into a path from the top: a
    // source in "Mail" inside "Work" gives "Work", "Mail".
    QStringList names;
    for (const TInfo2Item* p = parent; p; p = p->ParentItem())
        names.prepend(p->ID());
    TInfo2Items* level = &db->Passwords();
    for (const QString& raw : names) {
        // A blank folder name is passed over, and its content goes into the level above.
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        TInfo2Item* folder = level->Find(name);
        // An entry of that name that is no folder cannot take the copy, so a folder is made in
        // this case too.
        if (!folder || !folder->IsGroup()) {
            if (!level->CanInsert())
                throw EFLException(AccessDenied());
            auto made = std::make_unique<TInfo2Item>(nullptr);
            made->SetIsGroup(true);
            made->SetID(name);
            made->SetFingerPrint(NewFingerPrint());
            // The raw pointer is taken before the list takes over ownership in the next line.
            folder = made.get();
            level->AddItem(std::move(made));
            db->AddToIndex(folder);
            if (target->IsServerDatabase()) {
                // The folder already stands in the local list and index when the server is asked.
                // If the call throws or is refused, it is taken out again, from the index first
                // and then from the list, so that no folder stays that the server does not have.
                IManager* manager = nullptr;
                bool ok = false;
                try {
                    manager = ServerOf(target);
                    ok = manager->CreateFolder(target->CurrentFile(), level->Owner(), folder);
                } catch (...) {
                    db->DeleteFromIndex(folder);
                    level->Extract(folder);
                    throw;
                }
                if (!ok) {
                    const QString response = manager->LastServerResponse();
                    db->DeleteFromIndex(folder);
                    level->Extract(folder);
                    throw EFLException(response);
                }
            }
        }
        // The next name is looked for inside this folder, whether it was found or just made.
        level = &folder->SubItems();
    }
    return level;
}

} // namespace

void TfrmSyncFiles::AddEntry(TSyncNode* node, bool toFirst)
{
    // The source view is the one opposite the target; toFirst decides both, and with them which
    // side of the node is read and which is filled in.
    IEntryEditingView* sourceView = toFirst ? FFrame2 : FFrame1;
    IEntryEditingView* targetView = toFirst ? FFrame1 : FFrame2;
    TInfo2Item* source = toFirst ? node->Entry2 : node->Entry1;
    TPassFile* targetDb = targetView->WorkingFile();
    // Two items of one fingerprint would break every lookup.
    if (InRecycleBin(targetDb, source->FingerPrint()))
        throw EFLException(siLang.Tx("txtInRecycleBin")
                               .arg(toFirst ? 1 : 2));
    TInfo2Items* folder = FindOrCreateTargetFolder(targetView, *source);
    auto made = std::make_unique<TInfo2Item>(nullptr);
    CopyEntry(*source, *sourceView->WorkingFile(), *made, *targetDb);
    // Taken before made gives up the entry. For a server database it is replaced by what
    // DoCreateNewEntry returns.
    TInfo2Item* entry = made.get();
    if (targetView->IsServerDatabase()) {
        auto* view = dynamic_cast<IDatabaseView*>(targetView);
        if (!view)
            throw EFLException(ServerChangeFailed());
        // Drops the entry itself when the server refuses it.
        entry = view->DoCreateNewEntry(folder, std::move(made));
    } else {
        folder->AddItem(std::move(made));
        targetDb->AddToIndex(entry);
    }
    (toFirst ? node->Entry1 : node->Entry2) = entry;
    // The entry now stands in the target without its document. If copying the bytes fails, the
    // entry is taken back, and the exception goes on so that ApplyRow logs it and does not count
    // the row.
    if (source->InfoClass() == icDocument) {
        try {
            CopyDocument(sourceView, *source, targetView, *entry);
        } catch (...) {
            (toFirst ? node->Entry1 : node->Entry2) = nullptr;
            // The text is copied out while the entry still exists. After the server's reply the
            // pointer may be stale, and DropEntry works from the fingerprint alone.
            const QString finger = entry->FingerPrint();
            if (targetView->IsServerDatabase()) {
                // The server keeps no entry without its document; its reply may free ours.
                if (IManager* manager = EditingManager())
                    manager->DeleteItems(targetView->CurrentFile(), {finger},
                                         siLang.Tx("txtDeleteReason"));
            }
            DropEntry(targetDb, finger);
            throw;
        }
    }
}

void TfrmSyncFiles::MoveEntry(TSyncNode* node, bool inFirst)
{
    IEntryEditingView* view = inFirst ? FFrame1 : FFrame2;
    TPassFile* db = view->WorkingFile();
    TInfo2Item* moved = inFirst ? node->Entry1 : node->Entry2;
    TInfo2Item* model = inFirst ? node->Entry2 : node->Entry1;
    // Stays null when the model's folder is not among the entries of this database or is no folder
    // there. The move is then refused below; in contrast to AddEntry, no folder is made.
    TInfo2Items* target = nullptr;
    TInfo2Item* targetFolder = nullptr;
    if (const TInfo2Item* parent = model->ParentItem()) {
        targetFolder = FindEntry(db, parent->FingerPrint());
        if (targetFolder && targetFolder->IsGroup())
            target = &targetFolder->SubItems();
    } else {
        // A model at the top level means the top level here as well. targetFolder remains null in
        // this case and is passed to the server like that.
        target = &db->Passwords();
    }
    // All local checks come before the server call, so a move that is not allowed changes neither
    // side.
    if (!target || !target->CanModify() || !moved->CanMoveTo(target))
        throw EFLException(AccessDenied());
    if (view->IsServerDatabase()) {
        // The server is asked first: a refusal throws, and the local move below is not reached.
        IManager* manager = ServerOf(view);
        ServerCheck(manager, manager->MoveItem(view->CurrentFile(), moved, targetFolder));
    }
    // The server's reply may have moved it already.
    if (moved->Collection() != target)
        moved->SetCollection(target);
}

void TfrmSyncFiles::UpdateEntry(TSyncNode* node, bool first)
{
    IEntryEditingView* sourceView = first ? FFrame2 : FFrame1;
    IEntryEditingView* targetView = first ? FFrame1 : FFrame2;
    TInfo2Item* source = first ? node->Entry2 : node->Entry1;
    TInfo2Item* target = first ? node->Entry1 : node->Entry2;
    if (!target->CanModify())
        throw EFLException(AccessDenied());
    if (targetView->IsServerDatabase()) {
        // A working copy goes to the server; the entry changes only when it is accepted.
        TInfo2Items scratch(nullptr, targetView->WorkingFile());
        // The list belongs to this block and not to the entries of the database, so the working
        // copy vanishes with it, also when the server refuses.
        TInfo2Item* copy = scratch.Insert();
        // The copy starts as the target and then takes over the source's content. The target's
        // fingerprint is set last, so that the copy goes to the server under the identity of the
        // entry it stands for.
        target->AssignTo(*copy);
        CopyEntry(*source, *sourceView->WorkingFile(), *copy, *targetView->WorkingFile());
        copy->SetFingerPrint(target->FingerPrint());
        IManager* manager = ServerOf(targetView);
        ServerCheck(manager, manager->UpdateItem(targetView->CurrentFile(), copy));
    }
    // Reached for a local database at once, and for a server database after the server has
    // accepted the copy.
    CopyEntry(*source, *sourceView->WorkingFile(), *target, *targetView->WorkingFile());
    if (source->InfoClass() == icDocument)
        CopyDocument(sourceView, *source, targetView, *target);
}

void TfrmSyncFiles::DeleteEntry(TSyncNode* node, int side)
{
    IEntryEditingView* view = side == 1 ? FFrame1 : FFrame2;
    // A reference to the node's own pointer, so that clearing it empties this side of the node.
    TInfo2Item*& entry = side == 1 ? node->Entry1 : node->Entry2;
    if (!entry->CanDelete())
        throw EFLException(AccessDenied());
    if (view->IsServerDatabase()) {
        IManager* manager = ServerOf(view);
        // Kept as a copy, because the entry itself may be freed while the server's reply is
        // handled.
        const QString finger = entry->FingerPrint();
        const bool ok =
            manager->DeleteItems(view->CurrentFile(), {finger}, siLang.Tx("txtDeleteReason"));
        // The reply deletes the entry from the open view, so it is looked up again.
        entry = view->WorkingFile()->FindItem(finger);
        // Checked after the new lookup, so that on a refusal the node is left with a current
        // pointer, or null, and not with a stale one.
        ServerCheck(manager, ok);
        DropEntry(view->WorkingFile(), finger);
        entry = nullptr;
    } else {
        // In a local database the entry moves to the recycle bin and can still be found there,
        // whereas DropEntry above removes it from the open database.
        entry->SetCollection(&view->WorkingFile()->TrashCan());
        entry = nullptr;
    }
}

// ---- editing the action column ----

void TfrmSyncFiles::OnItemClicked(QTreeWidgetItem* item, int column)
{
    if (column == 2)
        PostEditAction(item);
}

// The row travels by its place in the list, looked up again on delivery.
void TfrmSyncFiles::PostEditAction(QTreeWidgetItem* item)
{
    // A group row has no parent item and no action to edit. A null item, such as an empty list's
    // current item, ends here too.
    if (!item || !item->parent())
        return;
    fl::PostPrivateMessage(this, WM_EDIT_ACTION, VT->indexOfTopLevelItem(item->parent()),
                           item->parent()->indexOfChild(item));
}

bool TfrmSyncFiles::event(QEvent* event)
{
    if (event->type() == fl::TPrivateMessageEvent::EventType()) {
        auto* message = static_cast<fl::TPrivateMessageEvent*>(event);
        if (message->Msg != WM_EDIT_ACTION)
            return QDialog::event(event);
        QTreeWidgetItem* group = VT->topLevelItem(int(message->WParam));
        // The list may have been rebuilt since the message was posted. topLevelItem gives null for
        // a position that no longer exists, and the child index is checked by hand.
        if (group && message->LParam >= 0 && message->LParam < group->childCount()) {
            QTreeWidgetItem* row = group->child(int(message->LParam));
            VT->setCurrentItem(row);
            StartEdit(NodeOf(row));
        }
        return true;
    }
    return QDialog::event(event);
}

bool TfrmSyncFiles::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the box for anything but its own list ends the edit with the choice made.
    if (watched == FActionBox && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // The event is passed on, since the box has to handle its own loss of focus. Opening its
        // list reports PopupFocusReason and does not come here.
        FinishEdit(true);
        return false;
    }
    const bool press = event->type() == QEvent::KeyPress, release = event->type() == QEvent::KeyRelease;
    // The list gets its size after the dialog's: the columns follow the list's own width.
    if (watched == VT->viewport() && event->type() == QEvent::Resize) {
        ResizeColumns();
        return false;
    }
    if (!press && !release)
        return QDialog::eventFilter(watched, event);
    // The test above has let key presses and releases through and nothing else, so the cast is
    // valid.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == FActionBox) {
        // Press and release are both swallowed, because QDialog would answer Enter by clicking its
        // default button.
        if (enter) {
            if (press)
                FinishEdit(true);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Cancelled on release; the press must not reach the dialog, which would close.
            if (release)
                FinishEdit(false);
            return true;
        }
        // Up and Down store the choice and go to the neighbouring row. With Shift held or the list
        // open, the keys stay with the box and change its selection.
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        if (arrow && !(key->modifiers() & Qt::ShiftModifier) && !FActionBox->view()->isVisible()) {
            if (press) {
                QTreeWidgetItem* current = VT->currentItem();
                FinishEdit(true);
                QTreeWidgetItem* next = key->key() == Qt::Key_Up ? VT->itemAbove(current) : VT->itemBelow(current);
                if (next)
                    VT->setCurrentItem(next);
            }
            return true;
        }
        return false;
    }
    // Just the press counts: the release of the Enter that closed the box can arrive here once the
    // list has the focus, and must not open the box again.
    if (watched == VT && press && enter && !FActionBox->isVisible()) {
        PostEditAction(VT->currentItem());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSyncFiles::StartEdit(TSyncNode* node)
{
    if (!FEditLink->PrepareEdit(node, 2))
        return;
    // The box lies over the action cell, as high as its own hint and centred: a cell 30 high at
    // 100 with a box 24 high puts it at 103. For a box higher than the cell the offset is 0, and
    // it starts at the cell's top.
    const QRect cell = VT->visualItemRect(ItemOf(node));
    const int left = VT->header()->sectionViewportPosition(2);
    FActionBox->setGeometry(left, cell.top() + std::max(0, (cell.height() - FActionBox->sizeHint().height()) / 2),
                            VT->header()->sectionSize(2), FActionBox->sizeHint().height());
    FEditLink->BeginEdit();
}

void TfrmSyncFiles::FinishEdit(bool accept)
{
    // Closing the box and moving the focus can raise FocusOut, whose handler calls this method
    // again; with the box already hidden, the second call ends here.
    if (!FActionBox->isVisible())
        return;
    if (accept)
        FEditLink->EndEdit();
    else
        FEditLink->CancelEdit();
    VT->setFocus();
    // Every row is written anew, so the edited one need not be known. The checks do not change in
    // an edit, and the buttons need no update.
    for (const auto& group : FGroups)
        for (const auto& node : group->Children)
            RefreshRow(node.get());
}

// Gives null for a group row as well as for no selection, so a result is a real difference.
TSyncNode* TfrmSyncFiles::SelectedNode() const
{
    TSyncNode* node = NodeOf(VT->currentItem());
    return node && node->Parent ? node : nullptr;
}

void TfrmSyncFiles::PopupMenuPopup()
{
    const TSyncNode* node = SelectedNode();
    acViewDifferences->setEnabled(node && node->Entry1 && node->Entry2);
}

void TfrmSyncFiles::ViewDifferences()
{
    const TSyncNode* node = SelectedNode();
    if (!node || !node->Entry1 || !node->Entry2)
        return;
    // The local copies let the two picture functions hold the views themselves and not the dialog.
    IEntryEditingView* view1 = FFrame1;
    IEntryEditingView* view2 = FFrame2;
    EntryEditors().ShowCompareDetails(
        node->Entry1, node->Entry2, [view1](int index) { return view1->imlMainSmall(index); },
        [view2](int index) { return view2->imlMainSmall(index); }, FFrame1->WorkingFile());
}

void TfrmSyncFiles::ResizeColumns()
{
    // The two entry columns share what dates and actions leave of the list's width, each at
    // least as wide as its own texts (the list scrolls sideways then).
    QHeaderView* header = VT->header();
    // QTreeView makes sizeHintForColumn protected, while it is public in QAbstractItemView, so it
    // is called through the base class.
    const QAbstractItemView* view = VT;
    // With a viewport of 1000 and narrow columns of 150, 100 and 150, each entry column gets 300;
    // one whose texts need 420 gets 420. A negative rest does no harm, because the text width is
    // then the larger value.
    const int half = (VT->viewport()->width() - header->sectionSize(1) - header->sectionSize(2) - header->sectionSize(4)) / 2;
    for (int column : {0, 3})
        header->resizeSection(column, std::max(half, view->sizeHintForColumn(column)));
}

void TfrmSyncFiles::FitNarrowColumns()
{
    // Dates and actions take what their texts need, once: a width the user chose stays.
    if (FNarrowColumnsFitted)
        return;
    FNarrowColumnsFitted = true;
    const QAbstractItemView* view = VT;
    // The size hint of the header is counted in, so that the heading fits even if the cells below
    // are narrower or empty.
    for (int column : {1, 2, 4})
        VT->header()->resizeSection(column, std::max(view->sizeHintForColumn(column), VT->header()->sectionSizeHint(column)));
}

void TfrmSyncFiles::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ResizeColumns();
}

} // namespace flsync

// Shows the dialog over the window of the first view and returns true if at least one action
// succeeded, also when the user then closes it with the close button. Prepare has to come before
// CompareDatabases, which reads the databases through the views set there; an exception from
// either leaves before the dialog is shown.
bool ExecuteSyncFiles(IEntryEditingView* view1, IEntryEditingView* view2)
{
    TModalDialogGuard guard;
    flsync::TfrmSyncFiles dialog(view1->ViewWidget());
    dialog.Prepare(view1, view2);
    dialog.CompareDatabases();
    if (QWidget* owner = view1->ViewWidget(); owner && owner->window())
        dialog.setGeometry(owner->window()->geometry());
    dialog.exec();
    return dialog.AppliedCount() > 0;
}
