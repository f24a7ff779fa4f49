/*
 * Asks the user how a file server location signs in: by password, private key or both for SFTP, or
 * with a certificate and its key for the TLS kinds of FTP. ExecuteFtpAuthentication is the way in;
 * it loads the item into the form, runs it modally and writes the item back only after OK.
 * LoadItem must come before SaveItem, because it takes out the page that does not fit the server
 * type and SaveItem goes by the page that is left. The radio buttons decide which key fields are
 * enabled, and their order differs from the numbers stored in the item.
 */
#include "storage/flFTPAuthentication.h"
#include "services/flListCommands.h"

#include "services/flDialogTemplate.h"
#include "services/flFileStorage.h"
#include "services/flNamedObjects.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* BrowseButton(QWidget* parent, const char* name)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setText(QStringLiteral("..."));
    return b;
}

// The row is made without a parent; the form layout it is added to gives it one. Adding the edit
// and the button to the row's layout moves them from their first parent to the row.
QWidget* EditWithButton(QLineEdit* edit, QToolButton* button)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    h->addWidget(button);
    return row;
}

} // namespace

// One function shared by all forms. When set, it stands in for the file dialog: it gets the
// current path, may change it, and returns true when a file was chosen.
std::function<bool(QWidget*, QString&)>& TfrmAuthentication::OpenDialogProbe()
{
    static std::function<bool(QWidget*, QString&)> probe;
    return probe;
}

TfrmAuthentication::TfrmAuthentication(QWidget* owner)
    : QDialog(owner), siLang(std::make_unique<TLangTexts>(QStringLiteral("TfrmAuthentication"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmAuthentication"));
    setProperty("HelpKeyword", QStringLiteral("adv-options-custom-svr"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    tsSFTP = new QWidget;
    tsSFTP->setObjectName(QStringLiteral("tsSFTP"));
    auto* sftp = new QVBoxLayout(tsSFTP);
    rgAuthMethod = new QGroupBox(tsSFTP);
    rgAuthMethod->setObjectName(QStringLiteral("rgAuthMethod"));
    auto* methods = new QVBoxLayout(rgAuthMethod);
    rbPassword = new QRadioButton(rgAuthMethod);
    rbKey = new QRadioButton(rgAuthMethod);
    rbBoth = new QRadioButton(rgAuthMethod);
    rbPassword->setObjectName(QStringLiteral("rbPassword"));
    rbKey->setObjectName(QStringLiteral("rbKey"));
    rbBoth->setObjectName(QStringLiteral("rbBoth"));
    for (QRadioButton* r : {rbPassword, rbKey, rbBoth}) {
        methods->addWidget(r);
        // A change of choice emits toggled twice, for the button going off and the one going on;
        // acting on the latter alone runs the update once.
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) rgAuthMethodClick();
        });
    }
    sftp->addWidget(rgAuthMethod);
    auto* keyForm = new QFormLayout;
    Label1 = new QLabel(tsSFTP);
    Label1->setObjectName(QStringLiteral("Label1"));
    edPrivateKey = new QLineEdit(tsSFTP);
    edPrivateKey->setObjectName(QStringLiteral("edPrivateKey"));
    btnPrivateKey = BrowseButton(tsSFTP, "btnPrivateKey");
    keyForm->addRow(Label1, EditWithButton(edPrivateKey, btnPrivateKey));
    lbPassphrase = new QLabel(tsSFTP);
    lbPassphrase->setObjectName(QStringLiteral("lbPassphrase"));
    edPassphrase = new QLineEdit(tsSFTP);
    edPassphrase->setObjectName(QStringLiteral("edPassphrase"));
    edPassphrase->setEchoMode(QLineEdit::Password);
    keyForm->addRow(lbPassphrase, edPassphrase);
    sftp->addLayout(keyForm);
    sftp->addStretch();
    PageControl1->addTab(tsSFTP, QString());

    tsFTPS = new QWidget;
    tsFTPS->setObjectName(QStringLiteral("tsFTPS"));
    auto* ftps = new QVBoxLayout(tsFTPS);
    auto* certGroup = new QGroupBox(tsFTPS);
    certGroup->setObjectName(QStringLiteral("grpCertificate"));
    auto* certForm = new QFormLayout(certGroup);
    edSSLCertificate = new QLineEdit(certGroup);
    edSSLCertificate->setObjectName(QStringLiteral("edSSLCertificate"));
    btnSSLCertificate = BrowseButton(certGroup, "btnSSLCertificate");
    certForm->addRow(Make<QLabel>(certGroup, "lblCertificate"), EditWithButton(edSSLCertificate, btnSSLCertificate));
    edSSLPrivKey = new QLineEdit(certGroup);
    edSSLPrivKey->setObjectName(QStringLiteral("edSSLPrivKey"));
    btnSSLPrivKey = BrowseButton(certGroup, "btnSSLPrivKey");
    certForm->addRow(Make<QLabel>(certGroup, "lblPrivKey"), EditWithButton(edSSLPrivKey, btnSSLPrivKey));
    ftps->addWidget(certGroup);
    ftps->addStretch();
    PageControl1->addTab(tsFTPS, QString());

    connect(btnPrivateKey, &QToolButton::clicked, this, [this] { edSSLCertificateRightButtonClick(edPrivateKey); });
    connect(btnSSLCertificate, &QToolButton::clicked, this,
            [this] { edSSLCertificateRightButtonClick(edSSLCertificate); });
    connect(btnSSLPrivKey, &QToolButton::clicked, this, [this] { edSSLCertificateRightButtonClick(edSSLPrivKey); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The password choice makes AuthMethod return 0, so a new form starts with the key fields
    // disabled.
    rbPassword->setChecked(true);
    rgAuthMethodClick();
    siLang->OnChangeLanguage = [this] { UpdateTexts(); };
    siLang->Attach(this);
    UpdateTexts();
}

void TfrmAuthentication::UpdateTexts()
{
    // The certificate page is named by the kind of TLS of the location.
    const char* id = FServerType == stFTPS ? "txtImplicitTLS" : FServerType == stFTPES ? "txtExplicitTLS" : "txtTLS";
    // The index is -1 once LoadItem has removed this page for an SFTP location, while a change of
    // language can still call this.
    if (const int index = PageControl1->indexOf(tsFTPS); index >= 0)
        PageControl1->setTabText(index, siLang->Tx(QString::fromLatin1(id)));
}

// Gives the button's position, not the stored value: password 0, key 1 and both 2 here are 1, 2
// and 0 in TFileStorageItem::Authentication.
int TfrmAuthentication::AuthMethod() const
{
    if (rbBoth->isChecked()) return 2;
    if (rbKey->isChecked()) return 1;
    return 0;
}

// Meant for one call per form, since the page taken out is not put back.
void TfrmAuthentication::LoadItem(const TFileStorageItem& item)
{
    // One page only: the other one is taken out of the page control.
    if (item.ServerType == stSFTP) {
        PageControl1->removeTab(PageControl1->indexOf(tsFTPS));
        // removeTab does not delete the page, it only takes it out of the tabs, so it is hidden as
        // well.
        tsFTPS->hide();
        // Authentication 1 is password only, so the key fields stay empty for it.
        if (item.Authentication != 1) {
            edPrivateKey->setText(item.PrivateKey);
            edPassphrase->setText(item.KeyPassword);
        }
        // Turns the stored number into a button, with the password for any value other than 0 and
        // 2. A stored 2 checks rbKey, AuthMethod then returns 1, and SaveItem writes 2 again.
        QRadioButton* method = item.Authentication == 0 ? rbBoth : item.Authentication == 2 ? rbKey : rbPassword;
        method->setChecked(true);
    } else {
        PageControl1->removeTab(PageControl1->indexOf(tsSFTP));
        tsSFTP->hide();
        // Any type other than SFTP and implicit FTPS is shown as explicit TLS. The title set in
        // the constructor is then out of date, hence UpdateTexts.
        FServerType = item.ServerType == stFTPS ? stFTPS : stFTPES;
        UpdateTexts();
        edSSLCertificate->setText(item.SSLCertFile);
        edSSLPrivKey->setText(item.SSLCertKey);
    }
    // Checking a button that is already checked emits no toggled, so the fields are brought in
    // line here in any case.
    rgAuthMethodClick();
}

void TfrmAuthentication::SaveItem(TFileStorageItem& item) const
{
    // With one page left, the current one tells the kind of server. The certificate page leaves
    // Authentication and the SFTP key fields of the item alone.
    if (PageControl1->currentWidget() == tsFTPS) {
        item.SSLCertFile = edSSLCertificate->text();
        item.SSLCertKey = edSSLPrivKey->text();
        return;
    }
    switch (AuthMethod()) {
    // Only the method is written; PrivateKey and KeyPassword keep what the item held.
    case 0: item.Authentication = 1; break;
    case 1:
        item.Authentication = 2;
        item.PrivateKey = edPrivateKey->text();
        item.KeyPassword = edPassphrase->text();
        break;
    default:
        item.Authentication = 0;
        item.PrivateKey = edPrivateKey->text();
        item.KeyPassword = edPassphrase->text();
        break;
    }
}

void TfrmAuthentication::FormShow() { rgAuthMethodClick(); }

void TfrmAuthentication::rgAuthMethodClick()
{
    // Both methods with a key, 1 and 2, enable the fields. Disabling them does not clear their
    // text, so switching to password and back loses nothing typed.
    const bool key = AuthMethod() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, edPrivateKey, btnPrivateKey, lbPassphrase, edPassphrase})
        w->setEnabled(key);
}

// Serves the three browse buttons, each passing its own edit. Cancelling leaves the edit's text as
// it was.
void TfrmAuthentication::edSSLCertificateRightButtonClick(QLineEdit* edit)
{
    QString fileName = edit->text();
    bool chosen = false;
    if (OpenDialogProbe()) {
        chosen = OpenDialogProbe()(this, fileName);
    } else {
        // The dialog is offered the folder of the path in the edit, or an empty text when the edit
        // is empty.
        QFileDialog dialog(this, QString(),
                           FileDialogStart(QStringLiteral("KeyFile"), fileName.isEmpty() ? QString() : QFileInfo(fileName).path()),
                           siLang->Tx(QStringLiteral("txtAllFiles")));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            fileName = dialog.selectedFiles().first();
            chosen = true;
        }
    }
    if (chosen) edit->setText(fileName);
}

void TfrmAuthentication::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CenterOnMainForm(this);
    FormShow();
}

// Returns false and leaves AItem untouched when the dialog is cancelled or closed. After OK only
// the fields of the page shown are written.
bool ExecuteFtpAuthentication(TFileStorageItem& AItem)
{
    TfrmAuthentication form(QApplication::activeWindow());
    form.LoadItem(AItem);
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveItem(AItem);
    return true;
}
