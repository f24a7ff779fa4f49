/*
 * Edits one storage location in a modal dialog. LoadItem copies the location into the widgets and
 * picks the panels: address fields for an internet location, sign-out and refresh buttons for a
 * cloud one. SaveItem copies the widgets back, and ExecuteInternetProfile calls it only after OK.
 * The authentication fields have no widgets here and travel in FTempStorageItem from LoadItem
 * through the "Advanced..." dialog to SaveItem. The two cloud buttons work directly on the
 * caller's location, so what they change stays even after Cancel.
 */
#include "storage/flIntProfile.h"

#include "model/flPassFileItems.h"
#include "platform/flProductName.h"
#include "services/WarningStorage.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flFileStorage.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "server/flManager.h"
#include "shell/flMainFrame.h"
#include "storage/flCloudStorage.h"
#include "storage/flFTPAuthentication.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// One "Caption:" row of a panel; the label's text comes by its name from the language data.
QHBoxLayout* Row(QWidget* panel, const char* labelName, QWidget* control)
{
    // The layout is returned so that the caller can append further widgets behind the control, as
    // the protocol, host and user name rows do.
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = Make<QLabel>(panel, labelName);
    label->setMinimumWidth(80);
    label->setBuddy(control);
    h->addWidget(label);
    h->addWidget(control, 1);
    return h;
}

// Takes an int because callers pass the protocol box's row, which doubles as the TServerType
// value.
bool IsSecureFileProtocol(int type) { return type == stSFTP || type == stFTPS || type == stFTPES; }

// The manager on the Home tab, whose cloud card lists the signed-out location's files.
TfrmManager* ManagerOfHomeTab()
{
    // Null without a main window or when its manager is of another class; callers have to check.
    TfrmMain* main = MainWindow();
    return main ? dynamic_cast<TfrmManager*>(main->Manager()) : nullptr;
}

// The location's connector; a cloud location not connected in this run gets one made, with its
// stored tokens, so that its buttons act on the service.
TStorageConnector* ConnectorOf(TFileStorageItem& item)
{
    // An existing connector is reused. A new one gets the stored tokens first and then belongs to
    // the item. The result is null when none could be made.
    if (!item.Connector()) {
        const auto& probe = TfrmInternetProfile::ConnectorProbe();
        std::unique_ptr<TStorageConnector> connector =
            probe ? probe(item.LocationID) : CreateCloudConnector(item.LocationID);
        if (connector) {
            connector->SetCloudTokens(item.AccessToken, item.RefreshToken, item.TokenExpires);
            item.SetConnector(std::move(connector));
        }
    }
    return item.Connector();
}

// The connector's failure as the application's handler shows it (a message box).
void ShowConnectorError(QWidget* owner, const std::exception& e)
{
    MessageDlg(owner, fl::kProductName, QString::fromUtf8(e.what()), TDialogIcon::Error);
}

} // namespace

std::function<std::unique_ptr<TStorageConnector>(uint32_t)>& TfrmInternetProfile::ConnectorProbe()
{
    // One static shared by all forms, handed out by reference so that it can be assigned. While it
    // is empty, ConnectorOf uses CreateCloudConnector.
    static std::function<std::unique_ptr<TStorageConnector>(uint32_t)> probe;
    return probe;
}

// Builds the widgets and connects them, but shows nothing of the location yet: LoadItem has to
// follow. The item is not owned and must outlive the form, since the cloud buttons write to it.
TfrmInternetProfile::TfrmInternetProfile(TFileStorageItem* item, bool newItem, QWidget* owner)
    : QDialog(owner), FFileStorageItem(item), FNewItem(newItem),
      FTexts(std::make_unique<TLangTexts>(QStringLiteral("TfrmInternetProfile"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmInternetProfile"));
    setProperty("HelpKeyword", QStringLiteral("custom-server"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // The form follows the visible panels.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnlTop = Make(this, "pnlTop");
    edtTitle = new QLineEdit(pnlTop);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    Row(pnlTop, "lblTitle", edtTitle);

    Panel1 = Make(this, "Panel1");
    cbService = new QComboBox(Panel1);
    cbService->setObjectName(QStringLiteral("cbService"));
    Row(Panel1, "lblService", cbService);

    Panel3 = Make(this, "Panel3");
    cbProtocol = new QComboBox(Panel3);
    cbProtocol->setObjectName(QStringLiteral("cbProtocol"));
    btnAdvanced = new QPushButton(Panel3);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    Row(Panel3, "lblProtocol", cbProtocol)->addWidget(btnAdvanced);

    Panel4 = Make(this, "Panel4");
    edtHost = new QLineEdit(Panel4);
    edtHost->setObjectName(QStringLiteral("edtHost"));
    cbPort = new QComboBox(Panel4);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    // Editable, so other ports can be typed; the text, not the chosen row, is what SaveItem and
    // PortAcceptable read.
    cbPort->setEditable(true);
    cbPort->addItems({QStringLiteral("Auto"), QStringLiteral("21"), QStringLiteral("990")});
    // Wide enough for every port up to 65535, not only for its items.
    cbPort->setMinimumContentsLength(5);
    QHBoxLayout* hostRow = Row(Panel4, "lblHost", edtHost);
    auto* port = new QLabel(Panel4);
    port->setObjectName(QStringLiteral("lblPort"));
    hostRow->addWidget(port);
    hostRow->addWidget(cbPort);

    Panel5 = Make(this, "Panel5");
    edtPath = new QLineEdit(Panel5);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    Row(Panel5, "lblPath", edtPath);

    Panel6 = Make(this, "Panel6");
    edtUserName = new QLineEdit(Panel6);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    chkPassive = new QCheckBox(Panel6);
    chkPassive->setObjectName(QStringLiteral("chkPassive"));
    Row(Panel6, "lblUserName", edtUserName)->addWidget(chkPassive);

    Panel7 = Make(this, "Panel7");
    edtPassword = new QLineEdit(Panel7);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    Row(Panel7, "lblPassword", edtPassword);
    QAction* eye = edtPassword->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("EyeAction"));
    connect(eye, &QAction::triggered, this, [this] { edtPasswordRightButtonClick(); });

    Panel9 = Make(this, "Panel9");
    {
        auto* h = new QHBoxLayout(Panel9);
        h->setContentsMargins(0, 0, 0, 0);
        btnSignout = new QPushButton(Panel9);
        btnSignout->setObjectName(QStringLiteral("btnSignout"));
        btnRefresh = new QPushButton(Panel9);
        btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
        h->addWidget(btnSignout);
        h->addWidget(btnRefresh);
        h->addStretch();
    }

    pnlBottom = Make(this, "pnlBottom");
    {
        auto* h = new QHBoxLayout(pnlBottom);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch();
        btnOK = new QPushButton(pnlBottom);
        btnOK->setObjectName(QStringLiteral("btnOK"));
        btnOK->setDefault(true);
        btnCancel = new QPushButton(pnlBottom);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        h->addWidget(btnOK);
        h->addWidget(btnCancel);
    }
    for (QWidget* p : {pnlTop, Panel1, Panel3, Panel4, Panel5, Panel6, Panel7, Panel9, pnlBottom}) layout->addWidget(p);

    // FormCreate
    for (const char* caption : kServerTypeCaptions) cbProtocol->addItem(QString::fromLatin1(caption));
    const TWebDAVService* services = WebDAVServices();
    for (int row = 0; row < kWebDAVServiceCount; ++row) {
        const QIcon icon = dmStorage ? dmStorage->imlServices.Icon(services[row].ImageIndex) : QIcon();
        // Rows are added in table order because the row number serves as index into
        // WebDAVServices() and is stored as the location's ServiceID.
        cbService->addItem(icon, services[row].Name, row);
    }
    cbService->setCurrentIndex(0);
    FTempStorageItem = std::make_unique<TFileStorageItem>();
    if (dmStorage) dmStorage->UpdateEyeButtonEdit(edtPassword);

    // activated comes only from the user's pick, so LoadItem can select the stored service without
    // its defaults overwriting the stored address. The protocol box uses currentIndexChanged
    // instead, as the dependent controls must also follow a protocol set by code.
    connect(cbService, &QComboBox::activated, this, [this] { cbServiceChange(); });
    connect(cbProtocol, &QComboBox::currentIndexChanged, this, [this] { cbProtocolChange(); });
    // Only the user's own pick of FTP warns (the filling code never does).
    connect(cbProtocol, &QComboBox::activated, this, [this](int index) {
        if (index != stFTP || !FShown || FFilling || !dmStorage) return;
        const TWarningEntry* w = dmStorage->WarningStorage->Warnings()[wnFtpSecurity];
        // A checked entry in the warning list suppresses the balloon.
        if (!w->Checked) dmStorage->ShowBallon(cbProtocol, w->Title, w->Text);
    });
    // textEdited ignores setText, so filling the form leaves the title alone. The host uses
    // textChanged, because the OK button must also follow an address filled in from a service.
    connect(edtUserName, &QLineEdit::textEdited, this, [this] { edtUserNameChange(); });
    connect(edtHost, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { btnAdvancedClick(); });
    connect(btnSignout, &QPushButton::clicked, this, [this] { btnSignoutClick(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The address hint follows the protocol; the first service is ours to name.
    FTexts->OnChangeLanguage = [this] {
        // A change of language may bring back the untranslated prefix in the host's hint, so it is
        // adapted to the protocol again.
        cbProtocolChange();
        cbService->setItemText(0, FTexts->Tx(QStringLiteral("txtCustomServer")));
    };
    FTexts->Attach(this);
    cbService->setItemText(0, FTexts->Tx(QStringLiteral("txtCustomServer")));
}

TfrmInternetProfile::~TfrmInternetProfile()
{
    if (dmStorage) dmStorage->HideBallon();
}

void TfrmInternetProfile::LoadItem()
{
    FFilling = true;
    TFileStorageItem& item = *FFileStorageItem;
    edtTitle->setText(item.Title);
    const bool internet = item.LocationID == LocationIdInternet;
    // Hidden panels are filled as well, because SaveItem reads every field whatever is visible.
    for (QWidget* p : {Panel1, Panel3, Panel4, Panel5, Panel6, Panel7}) p->setVisible(internet);
    Panel9->setVisible(!internet);
    // A stored type beyond the list falls back to the first row, and so does an unknown service
    // below.
    cbProtocol->setCurrentIndex(item.ServerType < cbProtocol->count() ? int(item.ServerType) : 0);
    edtHost->setText(item.Host);
    edtPath->setText(item.Path);
    edtUserName->setText(item.Username);
    edtPassword->setText(item.Password);
    chkPassive->setChecked(item.Passive);
    cbService->setCurrentIndex(item.ServiceID >= 0 && item.ServiceID < kWebDAVServiceCount ? item.ServiceID : 0);
    // A stored location keeps its own protocol, address and path; a new one starts from its
    // service's defaults.
    if (FNewItem) cbServiceChange();
    // Comes after the service's defaults, so a stored port wins: 990 shows as "990". With port 0 a
    // stored location shows "Auto", while a new one keeps the port its service has just set.
    if (item.Port != 0) cbPort->setEditText(QString::number(item.Port));
    else if (!FNewItem) cbPort->setCurrentIndex(0);
    // Called directly because the box sends no signal when its row stays the same. It also ticks
    // passive mode again for the secure protocols, after the stored value was put in above.
    cbProtocolChange();
    // Only these five fields matter here: they have no widgets in this form, and SaveItem takes
    // them from the temporary item.
    FTempStorageItem->Authentication = item.Authentication;
    FTempStorageItem->PrivateKey = item.PrivateKey;
    FTempStorageItem->KeyPassword = item.KeyPassword;
    FTempStorageItem->SSLCertFile = item.SSLCertFile;
    FTempStorageItem->SSLCertKey = item.SSLCertKey;
    FFilling = false;
    // An address that was empty and stays empty sends no textChanged, so the buttons are brought
    // up to date here.
    UpdateActions();
}

// The target may be FTempStorageItem itself, as in btnAdvancedClick; the authentication fields are
// then assigned to themselves and keep their values.
void TfrmInternetProfile::SaveItem(TFileStorageItem& item) const
{
    item.Title = edtTitle->text();
    item.ServiceID = cbService->currentIndex();
    item.ServerType = TServerType(cbProtocol->currentIndex());
    item.Host = edtHost->text().trimmed();
    // Text that is no number leaves number false and gives 0. "990" gives 990, while "70000"
    // converts but is out of range and also becomes 0.
    bool number = false;
    const int port = cbPort->currentText().trimmed().toInt(&number);
    // "Auto" or empty: the default port. OK refuses any other text that is no port; "Advanced..."
    // stores such a text as "Auto".
    item.Port = number && port > 0 && port <= 65535 ? port : 0;
    item.Path = edtPath->text().trimmed();
    item.Username = edtUserName->text().trimmed();
    item.Password = edtPassword->text().trimmed();
    item.Passive = chkPassive->isChecked();
    // Needs the trimmed user name stored above: with "ann", "/files/<%USERNAME%>/" becomes
    // "/files/ann/". The placeholder is gone from the saved path, so a later change of user name
    // no longer affects it.
    item.Path.replace(QStringLiteral("<%USERNAME%>"), item.Username, Qt::CaseInsensitive);
    item.Authentication = FTempStorageItem->Authentication;
    item.PrivateKey = FTempStorageItem->PrivateKey;
    item.KeyPassword = FTempStorageItem->KeyPassword;
    item.SSLCertFile = FTempStorageItem->SSLCertFile;
    item.SSLCertKey = FTempStorageItem->SSLCertKey;
}

void TfrmInternetProfile::FormShow()
{
    btnAdvanced->setEnabled(IsSecureFileProtocol(cbProtocol->currentIndex()));
    if (cbService->isVisibleTo(this) && cbService->isEnabled()) cbService->setFocus();
    if (QLineEdit* e = cbPort->lineEdit()) e->deselect();
    // Until this is set, the protocol box gives no FTP warning.
    FShown = true;
}

void TfrmInternetProfile::SetTitleFromService()
{
    // Both values go into one arg call, which replaces them in a single pass, so a "%2" inside the
    // service name is not taken for a placeholder.
    edtTitle->setText(QStringLiteral("%1 (%2)").arg(cbService->currentText(), edtUserName->text()));
}

void TfrmInternetProfile::cbServiceChange()
{
    const int row = cbService->currentIndex();
    if (row < 0 || row >= kWebDAVServiceCount) return;
    // For a stored location, choosing row 0 leaves the fields as they are, so a preset can be
    // turned into a custom server and then adjusted. Any other row replaces protocol, address,
    // port and path.
    if (FNewItem || row != 0) {
        const TWebDAVService& s = WebDAVServices()[row];
        cbProtocol->setCurrentIndex(int(s.ServerType));
        edtHost->setText(s.URL);
        cbPort->setEditText(s.Port);
        edtPath->setText(s.Path);
    }
    if (FNewItem) SetTitleFromService();
}

void TfrmInternetProfile::edtUserNameChange()
{
    // The title follows the user name while the location is new; a stored location keeps its own.
    if (FNewItem) SetTitleFromService();
}

void TfrmInternetProfile::cbProtocolChange()
{
    const int type = cbProtocol->currentIndex();
    // The hint comes from the language data, so only its prefix is exchanged and the rest stays as
    // translated. A hint without that prefix is left unchanged.
    QString hint = edtHost->placeholderText();
    if (type == stFTP || type == stSFTP || type == stFTPS || type == stFTPES)
        hint.replace(QStringLiteral("www."), QStringLiteral("ftp."));
    else if (type == stHTTP || type == stHTTPS)
        hint.replace(QStringLiteral("ftp."), QStringLiteral("www."));
    edtHost->setPlaceholderText(hint);
    // Only plain FTP offers the choice. The secure protocols force it on, and the tick remains
    // after switching back to FTP; HTTP and HTTPS merely disable the box and keep its value.
    chkPassive->setEnabled(type == stFTP);
    if (IsSecureFileProtocol(type)) chkPassive->setChecked(true);
    btnAdvanced->setEnabled(IsSecureFileProtocol(type));
}

void TfrmInternetProfile::UpdateActions()
{
    // isVisibleTo, unlike isVisible, already answers correctly before the form is on screen, when
    // LoadItem calls this. With the address panels hidden, the OK button is left alone, as a cloud
    // location has no host to require.
    if (Panel3->isVisibleTo(this)) btnOK->setEnabled(!edtHost->text().trimmed().isEmpty());
    if (Panel9->isVisibleTo(this))
        btnSignout->setEnabled(!FFileStorageItem->AccessToken.isEmpty() || !FFileStorageItem->RefreshToken.isEmpty());
}

void TfrmInternetProfile::btnAdvancedClick()
{
    // The current entries are saved first, so the authentication dialog sees the protocol chosen
    // now rather than the one loaded. The caller's location stays untouched until OK in this form.
    SaveItem(*FTempStorageItem);
    ExecuteFtpAuthentication(*FTempStorageItem);
}

void TfrmInternetProfile::btnRefreshClick()
{
    // An EAbort ends the attempt without a message; other exceptions are shown. Without a
    // connector nothing happens.
    try {
        TFileStorageItem& item = *FFileStorageItem;
        TStorageConnector* connector = ConnectorOf(item);
        if (connector) {
            // A refusal returns false and leaves the old tokens in place. On success all three
            // values are copied back, as a later connector is given its tokens from the item.
            item.LoggedIn = connector->CloudRefreshAccess();
            if (item.LoggedIn) {
                item.AccessToken = connector->CloudAccessToken();
                item.RefreshToken = connector->CloudRefreshToken();
                item.TokenExpires = connector->CloudTokenExpires();
                MessageDlg(this, fl::kProductName, FTexts->Tx(QStringLiteral("IDS_2")),
                           TDialogIcon::Information);
            }
        }
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowConnectorError(this, e);
    }
    // Placed after the handlers so that the buttons match the tokens after a failure too.
    UpdateActions();
}

void TfrmInternetProfile::btnSignoutClick()
{
    try {
        TFileStorageItem& item = *FFileStorageItem;
        // Has to come before the tokens are cleared: a connector made here receives them from the
        // item and may need them to sign out.
        TStorageConnector* connector = ConnectorOf(item);
        item.RefreshToken.clear();
        item.AccessToken.clear();
        item.LoggedIn = false;
        // Comes after the clearing, so the location counts as signed out here even when the
        // service's call throws.
        if (connector) connector->CloudSignOut();
        if (TfrmManager* manager = ManagerOfHomeTab()) manager->ClearCloudFileList();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowConnectorError(this, e);
    }
    UpdateActions();
}

void TfrmInternetProfile::edtPasswordRightButtonClick()
{
    edtPassword->setEchoMode(edtPassword->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
    if (dmStorage) dmStorage->UpdateEyeButtonEdit(edtPassword);
}

bool TfrmInternetProfile::PortAcceptable() const
{
    // A cloud location shows no port box, so there is nothing to refuse.
    if (!Panel4->isVisibleTo(this)) return true;
    const QString text = cbPort->currentText().trimmed();
    // Only the list's "Auto" or an empty box mean the default port: a typo would otherwise drop a
    // working port without a word.
    if (text.isEmpty() || text.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) return true;
    // Limits the text to digits with an optional plus sign: "+21" passes and "21a" does not. Range
    // and overflow are left to the conversion below, so "0", "65536" and "99999999999" are refused
    // there.
    static const QRegularExpression digits(QStringLiteral("^[+]?[0-9]+$"));
    if (!digits.match(text).hasMatch()) return false;
    bool number = false;
    const int port = text.toInt(&number);
    return number && port >= 1 && port <= 65535;
}

void TfrmInternetProfile::done(int result)
{
    // OK and Cancel both end up here, and only OK is checked, so a wrong port never keeps the user
    // from cancelling. Returning without the base call leaves the dialog open with the text
    // selected for correction.
    if (result == QDialog::Accepted && !PortAcceptable()) {
        MessageDlg(this, fl::kProductName, FTexts->Tx(QStringLiteral("txtPortRange")), TDialogIcon::Warning);
        cbPort->setFocus(Qt::OtherFocusReason);
        if (QLineEdit* edit = cbPort->lineEdit()) edit->selectAll();
        return;
    }
    QDialog::done(result);
}

void TfrmInternetProfile::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CenterOnMainForm(this);
    FormShow();
}

bool ExecuteInternetProfile(TFileStorageItem& AItem, bool ANewItem)
{
    // Declared before the form, so it is destroyed after it and covers the form's whole life.
    TModalDialogGuard modal;
    TfrmInternetProfile form(&AItem, ANewItem, QApplication::activeWindow());
    form.LoadItem();
    // Cancel discards the edits in the widgets, but tokens already refreshed or cleared by the
    // cloud buttons remain in AItem.
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveItem(AItem);
    return true;
}
