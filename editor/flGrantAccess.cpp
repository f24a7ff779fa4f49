/*
 * Collects a recipient, a validity period, rights and an optional seal for one entry in a wizard
 * of two cards, and writes them into an access-rights record. Two text-row models hold the data:
 * one lists users and groups, the other the chosen approvers, and each row carries the Id that
 * goes into the record. Widget signals lead to UpdateButtons, which decides from the current card
 * and choices whether the user can go on; btnNextClick relies on that state to change card or
 * finish. ExecuteGrantAccess writes the record after mrOk, so a cancelled wizard leaves it
 * untouched. Entry and directory are held as plain pointers and must outlive the dialog.
 */
#include "editor/flGrantAccess.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "services/flFormActions.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "server/flServerData.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <QFont>

// ---- TTextRowsModel ----

TTextRowsModel::TTextRowsModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), FHeaders(std::move(headers))
{
}

int TTextRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row. Rows have no children, so 0 keeps the model a flat table.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTextRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FHeaders.size(); }

QVariant TTextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TRow& row = Row(index.row());
    // value() gives an empty string when the row has no text for the column, so a row may carry
    // fewer texts than there are headers.
    if (role == Qt::DisplayRole)
        return row.Texts.value(index.column());
    // An image of -1 means no picture, as the approver rows have it.
    if (role == Qt::DecorationRole && index.column() == 0 && row.Image >= 0)
        return CatalogueIcon(TIconSet::Main, row.Image);
    return {};
}

void TTextRowsModel::SetHeaders(QStringList headers)
{
    // The header count is also the column count, and no change of columns is announced here, so
    // the new list must be as long as the old one. The wizard creates both its models with three.
    FHeaders = std::move(headers);
    emit headerDataChanged(Qt::Horizontal, 0, int(FHeaders.size()) - 1);
}

QVariant TTextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return FHeaders.value(section);
    return {};
}

void TTextRowsModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    std::stable_sort(FRows.begin(), FRows.end(), [column, order](const TRow& a, const TRow& b) {
        // A column out of range reads as an empty string. With column -1, which the header starts
        // with, the rows therefore all compare equal and the stable sort leaves their order alone.
        const int c = a.Texts.value(column).localeAwareCompare(b.Texts.value(column));
        // Descending tests c > 0 instead of negating c < 0: the negated test would be true for
        // equal rows, which breaks the strict ordering that std::stable_sort requires.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    emit layoutChanged();
}

void TTextRowsModel::Append(TRow row)
{
    // A new row goes to the end even when the view is sorted. The insertion must lie between the
    // begin and end calls, or attached views lose track of the rows.
    const int at = rowCount();
    beginInsertRows({}, at, at);
    FRows.push_back(std::move(row));
    endInsertRows();
}

void TTextRowsModel::RemoveRows(std::vector<int> rows)
{
    // Goes from the highest row down, so that erasing one does not shift those still to come: {1,
    // 3, 3} becomes 3, 1. Duplicates go first, because a second removal of 3 would take the row
    // that has moved up into that place. Rows out of range are skipped.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
        if (r < 0 || r >= rowCount())
            continue;
        // Each row is announced by itself, since the rows need not be adjacent.
        beginRemoveRows({}, r, r);
        FRows.erase(FRows.begin() + r);
        endRemoveRows();
    }
}

bool TTextRowsModel::ContainsId(const QString& id) const
{
    return std::any_of(FRows.begin(), FRows.end(), [&id](const TRow& r) { return r.Id == id; });
}

// ---- TIncrementalTreeView ----

void TIncrementalTreeView::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    // The pause is measured from the previous key, not from the first: "a", "b" and "c" typed 1.5
    // seconds apart search for "abc", although 3 seconds have passed in all. An invalid timer
    // means that no key has been typed yet.
    if (!FLastKey.isValid() || FLastKey.elapsed() > 2000)
        FTyped.clear();
    FLastKey.restart();
    FTyped += search;
    QAbstractItemModel* m = model();
    if (!m)
        return;
    // The search begins at the top, not below the current row, so the same letter typed again
    // after the pause finds the same row. Without a match the current row stays, but the mistyped
    // key remains part of the text until the pause has passed.
    for (int row = 0; row < m->rowCount(); ++row) {
        const QModelIndex index = m->index(row, 0);
        if (index.data(Qt::DisplayRole).toString().startsWith(FTyped, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            scrollTo(index);
            return;
        }
    }
}

// ---- TfrmGrantAccess ----

namespace {

QTreeView* ReportList(QWidget* parent, const char* name, QAbstractItemModel* model)
{
    auto* list = Make<TIncrementalTreeView>(parent, name);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    // setModel() takes no ownership; the constructor makes the dialog the parent of both models.
    // It also creates the selection model that the constructor connects to, so giving the list
    // another model later would mean connecting again.
    list->setModel(model);
    return list;
}

QLabel* WrappedLabel(const char* name, QWidget* parent)
{
    auto* label = Make<QLabel>(parent, name);
    label->setWordWrap(true);
    return label;
}

} // namespace

TfrmGrantAccess::TfrmGrantAccess(TInfo2Item* entry, const TFLServerData* directory, QWidget* owner)
    : TfrmDialogTemplate(owner), FEntry(entry), FDirectory(directory)
{
    setObjectName(QStringLiteral("frmGrantAccess"));
    resize(540, 580);
    CardPanel1 = new QStackedWidget(this);
    CardPanel1->setObjectName(QStringLiteral("CardPanel1"));

    // Card "Share".
    cardShare = new QWidget;
    cardShare->setObjectName(QStringLiteral("cardShare"));
    auto* share = new QVBoxLayout(cardShare);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("lblShareTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    share->addWidget(title);
    share->addWidget(WrappedLabel("lblShareText", cardShare));
    auto* objectRow = new QHBoxLayout;
    Image1 = new QLabel(cardShare);
    Image1->setObjectName(QStringLiteral("Image1"));
    lblObject = new QLabel(cardShare);
    lblObject->setObjectName(QStringLiteral("lblObject"));
    lblObject->setFont(bold);
    lblType = new QLabel(cardShare);
    lblType->setObjectName(QStringLiteral("lblType"));
    auto* objectText = new QVBoxLayout;
    objectText->addWidget(lblObject);
    objectText->addWidget(lblType);
    objectRow->addWidget(Image1);
    objectRow->addLayout(objectText, 1);
    share->addLayout(objectRow);

    auto* permission = new QGroupBox(cardShare);
    permission->setObjectName(QStringLiteral("gbPermission"));
    auto* permissionGrid = new QGridLayout(permission);
    chkValidFrom = new QCheckBox(permission);
    chkValidFrom->setObjectName(QStringLiteral("chkValidFrom"));
    dtValidFrom = new QDateEdit(permission);
    dtValidFrom->setObjectName(QStringLiteral("dtValidFrom"));
    chkExpiryDate = new QCheckBox(permission);
    chkExpiryDate->setObjectName(QStringLiteral("chkExpiryDate"));
    dtExpiryDate = new QDateEdit(permission);
    dtExpiryDate->setObjectName(QStringLiteral("dtExpiryDate"));
    for (QDateEdit* d : {dtValidFrom, dtExpiryDate})
        d->setCalendarPopup(true);
    permissionGrid->addWidget(chkValidFrom, 0, 0);
    permissionGrid->addWidget(dtValidFrom, 0, 1);
    permissionGrid->addWidget(chkExpiryDate, 0, 2);
    permissionGrid->addWidget(dtExpiryDate, 0, 3);
    // The three empty headers fix the number of columns; UpdateTexts fills in the captions.
    UsersModel = new TTextRowsModel({QString(), QString(), QString()}, this);
    vtUsers = ReportList(permission, "vtUsers", UsersModel);
    vtUsers->setSortingEnabled(true);
    // Section -1 means no sort column: the rows stay as FillDirectory appends them, users before
    // groups, until a header is clicked.
    vtUsers->header()->setSortIndicator(-1, Qt::AscendingOrder);
    permissionGrid->addWidget(vtUsers, 1, 0, 1, 4);
    share->addWidget(permission, 1);

    auto* level = new QGroupBox(cardShare);
    level->setObjectName(QStringLiteral("gbLevel"));
    auto* levelRow = new QHBoxLayout(level);
    chkUse = new QCheckBox(level);
    chkUse->setObjectName(QStringLiteral("chkUse"));
    // Must come before toggled is connected below, because UpdateButtons uses buttons that do not
    // exist yet at this point.
    chkUse->setChecked(true);
    chkRead = new QCheckBox(level);
    chkRead->setObjectName(QStringLiteral("chkRead"));
    chkModify = new QCheckBox(level);
    chkModify->setObjectName(QStringLiteral("chkModify"));
    chkDelete = new QCheckBox(level);
    chkDelete->setObjectName(QStringLiteral("chkDelete"));
    for (QCheckBox* c : {chkUse, chkRead, chkModify, chkDelete}) {
        levelRow->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    }
    levelRow->addStretch();
    share->addWidget(level);
    CardPanel1->addWidget(cardShare);

    // Card "Seal".
    cardSeal = new QWidget;
    cardSeal->setObjectName(QStringLiteral("cardSeal"));
    auto* seal = new QVBoxLayout(cardSeal);
    auto* sealTitle = new QLabel(cardSeal);
    sealTitle->setObjectName(QStringLiteral("lblSealTitle"));
    sealTitle->setFont(bold);
    seal->addWidget(sealTitle);
    seal->addWidget(WrappedLabel("lblSealText", cardSeal));
    chkSeal = new QCheckBox(cardSeal);
    chkSeal->setObjectName(QStringLiteral("chkSeal"));
    seal->addWidget(chkSeal);
    GroupBox1 = new QGroupBox(cardSeal);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* approvers = new QGridLayout(GroupBox1);
    cbUser2 = new QComboBox(GroupBox1);
    cbUser2->setObjectName(QStringLiteral("cbUser2"));
    btnSealAdd = new QPushButton(GroupBox1);
    btnSealAdd->setObjectName(QStringLiteral("btnSealAdd"));
    btnSealDelete = new QPushButton(GroupBox1);
    btnSealDelete->setObjectName(QStringLiteral("btnSealDelete"));
    ApproversModel = new TTextRowsModel({QString(), QString(), QString()}, this);
    lvSealApprovers = ReportList(GroupBox1, "lvSealApprovers", ApproversModel);
    lvSealApprovers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // selectedRows() reports a row when all its columns are selected, so btnSealDeleteClick
    // depends on whole rows being selected.
    lvSealApprovers->setSelectionBehavior(QAbstractItemView::SelectRows);
    approvers->addWidget(cbUser2, 0, 0);
    approvers->addWidget(btnSealAdd, 0, 1);
    approvers->addWidget(btnSealDelete, 0, 2);
    approvers->addWidget(lvSealApprovers, 1, 0, 1, 3);
    seal->addWidget(GroupBox1, 1);
    CardPanel1->addWidget(cardSeal);
    FormLayout()->addWidget(CardPanel1, 1);

    // Sets the three button pointers, which are null until here. The connections below and
    // UpdateButtons need them.
    FormLayout()->addLayout(WizardButtons(this, btnBack, btnNext, btnCancel));

    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSealAdd, &QPushButton::clicked, this, [this] { btnSealAddClick(); });
    connect(btnSealDelete, &QPushButton::clicked, this, [this] { btnSealDeleteClick(); });
    connect(chkSeal, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    connect(cbUser2, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    // The recipient is the current row, so currentChanged is watched here. The approver list is
    // watched for its selection, because several approvers can be deleted at once.
    connect(vtUsers->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(lvSealApprovers->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateButtons(); });

    // Creation: today and today + 30 days, neither earlier than today.
    const QDate today = QDate::currentDate();
    dtValidFrom->setMinimumDate(today);
    dtValidFrom->setDate(today);
    chkValidFrom->setChecked(true);
    dtExpiryDate->setMinimumDate(today);
    // With both boxes ticked the wizard proposes a period of 30 days, for example 1 March to 31
    // March.
    dtExpiryDate->setDate(today.addDays(30));
    chkExpiryDate->setChecked(true);
    // Filling the combo box can emit currentIndexChanged and so run UpdateButtons; the buttons and
    // both cards must exist by now.
    FillDirectory(directory);
    if (entry) {
        lblObject->setText(entry->ID());
        lblType->setText(EntryTypeCaption(*entry));
        // The view's large images hold the database's custom icons too.
        const int image = GetEntryImageIndex(entry->PassFile(), *entry);
        // The view is used only when it shows the entry's own database, because an image index
        // from one database may mean another picture in the next. Otherwise the catalogue supplies
        // the picture.
        auto* view = dynamic_cast<IEntryEditingView*>(CurrentView());
        const QIcon icon = view && view->WorkingFile() == entry->PassFile() ? view->imlMainLarge(image)
                                                                             : CatalogueIcon(TIconSet::Entry, image);
        Image1->setPixmap(icon.pixmap(32, 32));
    }
    CardPanel1->setCurrentWidget(cardShare);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmGrantAccess::UpdateTexts()
{
    // One text holds the captions separated by line breaks; a translation must keep three parts,
    // since their number becomes the column count.
    UsersModel->SetHeaders(siLang.Tx(QStringLiteral("vtUsers.Columns")).split(u'\n'));
    ApproversModel->SetHeaders(siLang.Tx(QStringLiteral("lvSealApprovers.Columns")).split(u'\n'));
    // The caption of btnNext depends on the card, so it is set there.
    UpdateButtons();
}

// Fills the recipients and the choice of approvers. Without a directory both stay empty, so no
// recipient can be chosen and btnNext stays disabled. Without an entry there is no database to
// name supervisors, and just the approvers stay empty.
void TfrmGrantAccess::FillDirectory(const TFLServerData* directory)
{
    TPassFile* database = FEntry ? FEntry->PassFile() : nullptr;
    const QString myId = database ? database->UserID : QString();
    if (directory) {
        for (int i = 0; i < directory->ServerUsers.Count(); ++i) {
            const TFLServerUser& u = *directory->ServerUsers.GetItem(i);
            // Super administrators and the user of this database are not offered as recipients.
            if (u.IsSuperAdmin() || u.ID.compare(myId, Qt::CaseInsensitive) == 0)
                continue;
            UsersModel->Append({{u.Name, u.FullName, u.Email}, 0, u.ID, 61});
        }
        for (int i = 0; i < directory->ServerGroups.Count(); ++i) {
            const TFLServerGroup& g = *directory->ServerGroups.GetItem(i);
            // Kind 1 marks a group, which EnterSealCard does not allow to be sealed. The third
            // column holds the word for a group where a user has the mail address.
            UsersModel->Append({{g.Name, g.Description, siLang.Tx(QStringLiteral("txtGroup"))}, 1, g.ID, 25});
        }
        // Stays null when the user's own account is not in the directory; btnNextClick then
        // refuses to finish.
        FMyUser = directory->ServerUsers.FindById(myId);
    }
    // Approvers: the database's supervisors found in the directory, but not oneself.
    struct TChoice {
        QString Caption;
        QString Id;
    };
    std::vector<TChoice> choices;
    if (directory && database) {
        for (const QString& line : database->DBSupervisors) {
            const QString id = line.trimmed();
            if (id.isEmpty())
                continue;
            const TFLServerUser* u = directory->ServerUsers.FindById(id);
            if (!u || u->ID.compare(myId, Qt::CaseInsensitive) == 0)
                continue;
            // Name "user1" with full name "First User" is shown as "user1 (First User)"; without a
            // full name the brackets are left out.
            QString caption = u->Name;
            if (!u->FullName.isEmpty())
                caption += QStringLiteral(" (%1)").arg(u->FullName);
            choices.push_back({caption, u->ID});
        }
    }
    std::stable_sort(choices.begin(), choices.end(),
                     [](const TChoice& a, const TChoice& b) { return a.Caption.localeAwareCompare(b.Caption) < 0; });
    // The Id goes along as item data, because btnSealAddClick looks the user up by it and captions
    // need not be unique.
    for (const TChoice& c : choices)
        cbUser2->addItem(c.Caption, c.Id);
    // Adding to an empty combo box makes the first item current. Undoing that keeps btnSealAdd
    // disabled until an approver is picked.
    cbUser2->setCurrentIndex(-1);
}

int TfrmGrantAccess::SelectedRecipient() const
{
    const QModelIndex current = vtUsers->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TfrmGrantAccess::SelectRecipient(int row)
{
    // A row out of range gives an invalid index, after which there is no recipient.
    vtUsers->setCurrentIndex(UsersModel->index(row, 0));
}

void TfrmGrantAccess::EnterSealCard()
{
    const int row = SelectedRecipient();
    const bool group = row >= 0 && UsersModel->Row(row).Kind == 1;
    const bool mayseal = FEntry && FEntry->CanSeal() && row >= 0 && !group;
    // Back allows another recipient to be picked. After a change from a user to a group a tick
    // left here would still make WriteRights write the seal.
    if (group)
        chkSeal->setChecked(false);
    chkSeal->setEnabled(mayseal);
}

void TfrmGrantAccess::UpdateButtons()
{
    const bool onShare = CardPanel1->currentWidget() == cardShare;
    btnBack->setEnabled(!onShare);
    if (onShare) {
        btnNext->setText(siLang.Tx(QStringLiteral("txtNext")));
        // At least one of the four rights must be ticked; a recipient alone is not enough.
        const bool level = chkUse->isChecked() || chkRead->isChecked() || chkModify->isChecked() ||
                           chkDelete->isChecked();
        btnNext->setEnabled(SelectedRecipient() >= 0 && level);
    } else {
        btnNext->setText(siLang.Tx(QStringLiteral("txtFinish")));
        // A seal needs an approver: a ticked chkSeal with 0 rows blocks the finish, while an
        // unticked one lets it through whatever the list holds.
        btnNext->setEnabled(!(chkSeal->isChecked() && ApproversModel->rowCount() == 0));
    }
    // Unticking disables the approver list but keeps its rows, so ticking again brings them back.
    // WriteRights ignores them while the box is unticked.
    const bool sealing = chkSeal->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox1, cbUser2, lvSealApprovers})
        w->setEnabled(sealing);
    btnSealAdd->setEnabled(sealing && cbUser2->currentIndex() >= 0);
    btnSealDelete->setEnabled(sealing && lvSealApprovers->selectionModel()->hasSelection());
}

void TfrmGrantAccess::btnNextClick()
{
    if (CardPanel1->currentWidget() == cardShare) {
        // The method is public and can be called without a click, so the button's state is checked
        // here as well.
        if (!btnNext->isEnabled())
            return;
        CardPanel1->setCurrentWidget(cardSeal);
        EnterSealCard();
        // Needed besides the signal of chkSeal, which is not emitted when its tick stays the same;
        // the card has changed in any case.
        UpdateButtons();
        return;
    }
    if (!btnNext->isEnabled())
        return;
    if (!FMyUser) {
        // Without the issuer the server would take a record of nobody's: say so, stay open.
        MessageDlg(this, windowTitle(),
                   siLang.Tx(QStringLiteral("txtNoAccount")),
                   TDialogIcon::Warning);
        return;
    }
    done(mrOk);
}

void TfrmGrantAccess::btnBackClick()
{
    // What was chosen on the seal card is kept for when the user comes forward again.
    CardPanel1->setCurrentWidget(cardShare);
    UpdateButtons();
}

void TfrmGrantAccess::btnSealAddClick()
{
    if (!chkSeal->isChecked() || cbUser2->currentIndex() < 0 || !FDirectory)
        return;
    const TFLServerUser* u = FDirectory->ServerUsers.FindById(cbUser2->currentData().toString());
    if (!u)
        return;
    if (u->Email.isEmpty() &&
        MessageDlg(this, windowTitle(),
                   siLang.Tx(QStringLiteral("txtNoEmail"))
                       .arg(u->Name),
                   TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        return;
    // Without this test WriteRights would append the same Id twice.
    if (!ApproversModel->ContainsId(u->ID))
        ApproversModel->Append({{u->Name, u->FullName, u->Email}, 0, u->ID, -1});
    // A new row emits none of the connected signals, yet the first approver is what enables the
    // finish.
    UpdateButtons();
}

void TfrmGrantAccess::btnSealDeleteClick()
{
    // The row numbers are collected first, because removing rows changes the selection being read.
    std::vector<int> rows;
    for (const QModelIndex& index : lvSealApprovers->selectionModel()->selectedRows())
        rows.push_back(index.row());
    ApproversModel->RemoveRows(rows);
    // Removing the last approver has to block the finish again.
    UpdateButtons();
}

// Fields without a choice are left as the caller passed them: an unticked date box does not clear
// the date, and an unticked chkSeal does not reset the seal status.
void TfrmGrantAccess::WriteRights(TFRDAccessRights& rights) const
{
    const int row = SelectedRecipient();
    if (row >= 0)
        rights.UserID = UsersModel->Row(row).Id;
    if (FMyUser)
        rights.Issuer = FMyUser->ID;
    auto day = [](const QDate& d) { return fl::EncodeDate(d.year(), d.month(), d.day()); };
    if (chkValidFrom->isChecked())
        rights.ValidFrom = day(dtValidFrom->date());
    if (chkExpiryDate->isChecked())
        rights.ExpiryDate = day(dtExpiryDate->date());
    uint32_t flags = 0;
    if (chkUse->isChecked())
        flags |= arUse;
    if (chkRead->isChecked())
        flags |= arRead;
    if (chkModify->isChecked())
        flags |= arModify;
    if (chkDelete->isChecked())
        flags |= arDelete;
    // The record as a whole gets arUse whatever is ticked; the chosen rights go into the entry's
    // own line below.
    rights.Attr = arUse;
    // The line reads fingerprint=number, with the number in decimal. With Use and Read ticked it
    // is the value of arUse | arRead.
    if (FEntry)
        rights.ItemAllowRights.append(FEntry->FingerPrint() + QLatin1Char('=') + QString::number(flags));
    if (chkSeal->isChecked()) {
        rights.SealStatus = ssSealed;
        for (int i = 0; i < ApproversModel->rowCount(); ++i)
            rights.Approvers.append(ApproversModel->Row(i).Id);
    }
}

bool ExecuteGrantAccess(TInfo2Item* entry, TFRDAccessRights& rights)
{
    if (!entry)
        return false;
    // Without a manager the directory is null and the lists are empty, so the wizard can be looked
    // at and cancelled but not finished.
    IManager* manager = EditingManager();
    TfrmGrantAccess form(entry, manager ? manager->ServerData() : nullptr, QApplication::activeWindow());
    if (form.exec() != mrOk)
        return false;
    form.WriteRights(rights);
    return true;
}
