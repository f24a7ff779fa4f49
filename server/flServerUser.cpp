/*
 * Lays out the account dialog in code and keeps its passkey list in step with the user record
 * behind it. The constructor creates controls and connections only, so Fill has to run before the
 * dialog is shown, as ShowServerAccount does. Each list row carries a raw pointer to a credential
 * the record owns, which is why a row and its credential have to go together. The passkey handlers
 * ask the manager first and change the list only after it reports success, and UpdateActions then
 * sets the buttons again.
 */
#include "server/flServerUser.h"

#include "passkeys/flJson.h"
#include "passkeys/flPasskeys.h"
#include "server/flManager.h"
#include "server/flServerData.h"
#include "server/flServerForms.h"
#include "services/flIconCatalogue.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Data role on column 0 under which AddRow stores the credential's address and CredentialOf reads
// it back. Both casts go through void*, so the stored type has to stay exactly TFLCredential.
constexpr int kCredentialRole = Qt::UserRole + 1;

// Adds one label and edit pair to the page. The label gets an object name but no text here, and
// the edit is handed back so that Fill can set its value later.
QLineEdit* ReadOnlyRow(QWidget* page, QVBoxLayout* rows, const char* labelName, const char* editName)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setMinimumWidth(90);
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(editName));
    edit->setReadOnly(true);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    rows->addLayout(row);
    return edit;
}

} // namespace

void TfrmServerUser::SetPresenter(std::function<int(TfrmServerUser&)> presenter)
{
    PresenterOf<TfrmServerUser>() = std::move(presenter);
}

TfrmServerUser::TfrmServerUser(TfrmManager* manager, TFLServerUser* client, QWidget* owner)
    : QDialog(owner), FManager(manager), FClient(client)
{
    setObjectName(QStringLiteral("frmServerUser"));
    auto* layout = new QVBoxLayout(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsGeneral = new QWidget(PageControl1);
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    auto* general = new QVBoxLayout(tsGeneral);
    auto* head = new QHBoxLayout;
    Image1 = new QLabel(tsGeneral);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(CatalogueIcon(TIconSet::Main, 108).pixmap(32, 32));
    lblName = NewCaption(tsGeneral, QStringLiteral("lblName"));
    head->addWidget(Image1);
    head->addWidget(lblName, 1);
    general->addLayout(head);
    edClientName = ReadOnlyRow(tsGeneral, general, "Label1", "edClientName");
    edClientEmail = ReadOnlyRow(tsGeneral, general, "Label5", "edClientEmail");
    edClientPhone = ReadOnlyRow(tsGeneral, general, "Label11", "edClientPhone");
    general->addStretch(1);
    PageControl1->addTab(tsGeneral, QString());

    Security = new QWidget(PageControl1);
    Security->setObjectName(QStringLiteral("Security"));
    auto* security = new QVBoxLayout(Security);
    GroupBox1 = new QGroupBox(Security);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* auth = new QHBoxLayout(GroupBox1);
    btnChangePassword = new QPushButton(GroupBox1);
    btnChangePassword->setObjectName(QStringLiteral("btnChangePassword"));
    lblAuthMode = new QLabel(GroupBox1);
    lblAuthMode->setObjectName(QStringLiteral("lblAuthMode"));
    lblAuthMode->setWordWrap(true);
    auth->addWidget(btnChangePassword);
    auth->addWidget(lblAuthMode, 1);
    security->addWidget(GroupBox1);
    grpPasskeys = new QGroupBox(Security);
    grpPasskeys->setObjectName(QStringLiteral("grpPasskeys"));
    auto* keys = new QVBoxLayout(grpPasskeys);
    auto* keyButtons = new QHBoxLayout;
    btnAddPasskey = new QPushButton(grpPasskeys);
    btnAddPasskey->setObjectName(QStringLiteral("btnAddPasskey"));
    btnDeletePasskey = new QPushButton(grpPasskeys);
    btnDeletePasskey->setObjectName(QStringLiteral("btnDeletePasskey"));
    keyButtons->addWidget(btnAddPasskey);
    keyButtons->addWidget(btnDeletePasskey);
    keyButtons->addStretch(1);
    keys->addLayout(keyButtons);
    lvPasskeys = new QTreeWidget(grpPasskeys);
    lvPasskeys->setObjectName(QStringLiteral("lvPasskeys"));
    lvPasskeys->setColumnCount(3);
    lvPasskeys->setRootIsDecorated(false);
    lvPasskeys->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPasskeys->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPasskeys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The long credential id takes what type and transports leave and is elided in the middle.
    lvPasskeys->setTextElideMode(Qt::ElideMiddle);
    lvPasskeys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = lvPasskeys->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    // The viewport is watched rather than the tree because its width is the room the columns
    // really have: it also changes when the vertical scroll bar comes or goes.
    lvPasskeys->viewport()->installEventFilter(this);
    keys->addWidget(lvPasskeys, 1);
    security->addWidget(grpPasskeys, 1);
    PageControl1->addTab(Security, QString());
    PageControl1->setCurrentIndex(0);
    layout->addWidget(PageControl1, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    btnOK = new QPushButton(pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    layout->addWidget(pnlBottom);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnChangePassword, &QPushButton::clicked, this, [this] { btnChangePasswordClick(); });
    connect(btnAddPasskey, &QPushButton::clicked, this, [this] { btnAddPasskeyClick(); });
    connect(btnDeletePasskey, &QPushButton::clicked, this, [this] { btnDeletePasskeyClick(); });
    connect(lvPasskeys, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // The sign-on methods are composed from a translated list, so they have to be built again in
    // the new language. A dialog without a user record skips that step.
    siLang.OnChangeLanguage = [this] {
        if (FClient) lblAuthMode->setText(AuthModeText(FClient->AuthMode));
        FitPasskeyColumns(); // the headers' texts changed
    };
    siLang.Attach(this);
    // Room for an id beside its type and transports at the opening size.
    resize(QSize(560, 420).expandedTo(sizeHint()));
}

bool TfrmServerUser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvPasskeys->viewport() && event->type() == QEvent::Resize)
        FitPasskeyColumns();
    return QDialog::eventFilter(watched, event);
}

// Shares the viewport's width out, with transports giving way first and type second. With 500
// pixels, an id header of 80, type 100 and transports 400, transports shrinks to 500 - 80 - 100 =
// 320 and type stays whole. With 200 pixels and headers of 60 and 90, transports falls to 90 and
// type to 60. Column 0 needs no resizing, since its stretch mode takes whatever is left.
void TfrmServerUser::FitPasskeyColumns()
{
    QHeaderView* header = lvPasskeys->header();
    const int room = lvPasskeys->viewport()->width();
    // Each column at least as wide as its header, type and transports as their longest value.
    const QAbstractItemView* view = lvPasskeys; // where the contents' width is public
    const int idHeader = header->sectionSizeHint(0);
    int type = std::max(header->sectionSizeHint(1), view->sizeHintForColumn(1));
    int transports = std::max(header->sectionSizeHint(2), view->sizeHintForColumn(2));
    // Too little room: the values give way (elided), the headers never.
    if (idHeader + type + transports > room)
        transports = std::max(header->sectionSizeHint(2), room - idHeader - type);
    if (idHeader + type + transports > room)
        type = std::max(header->sectionSizeHint(1), room - idHeader - transports);
    header->resizeSection(1, type);
    header->resizeSection(2, transports);
}

// Each name stands at the same index as its bit, so the table and the translated lines must keep
// one order. A mode of 6 has bits 4 and 2 set and gives the second and third names. Bits outside
// the table add nothing, and a translation with fewer lines shortens the loop instead of reading
// past the list.
QString TfrmServerUser::AuthModeText(uint32_t authMode)
{
    // The names by bit, in the order of txtAuthModes.
    static const uint32_t bits[] = {1, 4, 2, 8, 16, 32};
    const QStringList names = LangText("TfrmServerUser", "txtAuthModes").split(QLatin1Char('\n'));
    QStringList parts;
    for (int i = 0; i < int(std::size(bits)) && i < names.size(); ++i)
        if (authMode & bits[i]) parts << names[i];
    return parts.join(QStringLiteral(", "));
}

void TfrmServerUser::AddRow(TFLCredential* credential)
{
    auto* row = new QTreeWidgetItem(lvPasskeys);
    row->setText(0, credential->Id());
    row->setText(1, credential->Type_());
    row->setText(2, QString::fromUtf8(TransportsToJson(credential->Transports()).ToJson()));
    row->setData(0, kCredentialRole, QVariant::fromValue(static_cast<void*>(credential)));
    FitPasskeyColumns();
}

// A negative row, such as the index of an item that is not at top level, gives null without asking
// the tree.
TFLCredential* TfrmServerUser::CredentialOf(int row) const
{
    QTreeWidgetItem* item = row >= 0 ? lvPasskeys->topLevelItem(row) : nullptr;
    return item ? static_cast<TFLCredential*>(item->data(0, kCredentialRole).value<void*>()) : nullptr;
}

// Can run again on the same dialog, since the list is cleared before it is filled. The record must
// not be null here, unlike in the language handler.
void TfrmServerUser::Fill()
{
    lblName->setText(FClient->Name);
    lblAuthMode->setText(AuthModeText(FClient->AuthMode));
    edClientName->setText(FClient->FullName);
    edClientEmail->setText(FClient->Email);
    edClientPhone->setText(FClient->Phone);
    btnChangePassword->setEnabled(FClient->CanPassword);
    grpPasskeys->setEnabled(FClient->CanPasskey);
    lvPasskeys->clear();
    for (int i = 0; i < FClient->FLCredentials.Count(); ++i) AddRow(FClient->FLCredentials.GetItem(i));
    // AddRow already fits the columns for each row; this call covers a record without credentials,
    // where no row was added.
    FitPasskeyColumns();
    if (lvPasskeys->topLevelItemCount() > 0) lvPasskeys->setCurrentItem(lvPasskeys->topLevelItem(0));
    UpdateActions();
}

// Delete needs a current row as well as the group's right, so this has to run after the list or
// the selection changes.
void TfrmServerUser::UpdateActions()
{
    const bool group = grpPasskeys->isEnabled();
    btnAddPasskey->setEnabled(group);
    btnDeletePasskey->setEnabled(group && lvPasskeys->currentItem() != nullptr);
}

void TfrmServerUser::btnChangePasswordClick()
{
    try {
        FManager->ChangePassword();
    } catch (const std::exception&) {
        // A connection that could not be restored ends silently; the manager reported the rest.
    }
}

void TfrmServerUser::btnAddPasskeyClick()
{
    btnAddPasskey->setEnabled(false);
    lvPasskeys->setUpdatesEnabled(false);
    // The guard restores painting and the buttons on every way out, including an exception from
    // the manager. UpdateActions is what enables Add again after it was switched off against a
    // second click during the request.
    auto done = qScopeGuard([this] {
        lvPasskeys->setUpdatesEnabled(true);
        UpdateActions();
    });
    if (TFLCredential* credential = FManager->CreatePasskey(*FClient)) AddRow(credential);
}

void TfrmServerUser::btnDeletePasskeyClick()
{
    QTreeWidgetItem* item = lvPasskeys->currentItem();
    TFLCredential* credential = item ? CredentialOf(lvPasskeys->indexOfTopLevelItem(item)) : nullptr;
    if (!credential) return;
    lvPasskeys->setUpdatesEnabled(false);
    auto done = qScopeGuard([this] {
        lvPasskeys->setUpdatesEnabled(true);
        UpdateActions();
    });
    if (MessageDlg(this, siLang.Tx("txtDeletePasskey"), siLang.Tx("txtDeletePasskeyQuestion"), TDialogIcon::Warning,
                   tcbYes | tcbNo) != mrYes)
        return;
    // The id is copied while the credential is still alive. When the manager returns false, both
    // the row and the record stay as they were.
    const QString id = credential->Id();
    if (!FManager->DeletePasskey(*FClient, id)) return;
    // The row goes before the credential it points at, so that no row is left holding the address
    // freed in the loop below, whatever the selection change sets off.
    delete item;
    // The user record owns its credentials: taking it out frees it.
    TFLCredentials& list = FClient->FLCredentials;
    // The match is by address, not by id, and the loop stops at once because Delete changes both
    // the count and the indexes it runs on.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetItem(i) == credential) {
            list.Delete(i);
            break;
        }
}

// Fill runs after construction and before the modal loop. The result only tells OK from Cancel; it
// does not say whether the password or a passkey was changed meanwhile.
bool ShowServerAccount(TfrmManager* manager, TFLServerUser* client)
{
    TModalDialogGuard modal;
    TfrmServerUser dialog(manager, client, nullptr);
    dialog.Fill();
    return RunPresented(dialog, false) == QDialog::Accepted;
}
