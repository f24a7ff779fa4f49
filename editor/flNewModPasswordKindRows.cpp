// The rows of the General page per entry kind (TKindRows), and where each is written back.
#include "editor/flNewModPasswordKindRows.h"
#include "editor/flEditorHelpers.h"
#include "editor/flNewModPassword.h"

#include "model/flAttachments.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flOptions.h"
#include "shell/flEditingSeams.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Only the upper bound is checked: an index past the stored fields gives an empty string, so an
// entry holding fewer fields than its kind has rows can still be shown. A negative index would
// reach the list unchecked.
QString Field(const TInfo2Item* item, int index)
{
    const TPswFields& fields = item->Fields();
    return index < fields.Count() ? fields[index]->GetValue() : QString();
}

// The name of a standard field: the identifier of its caption.
QString FieldName(const TInfo2Item* item, int index)
{
    // The same bound as in Field: past the end the name is empty, and RowFieldCaption then has to
    // cope with an empty name.
    const TPswFields& fields = item->Fields();
    return index < fields.Count() ? fields[index]->Name() : QString();
}

// Turns stored text into whole-number text for the combo boxes. " 2 " gives "2", while "", "abc"
// and "2.5" give "0", so the first choice is the fallback. A negative number passes through
// unchanged.
QString Number(const QString& stored)
{
    bool ok = false;
    const int value = stored.trimmed().toInt(&ok);
    return QString::number(ok ? value : 0);
}

// Keeps the time of day as a fraction with six decimals: 45000.75 becomes "45000.750000".
QString DateText(TDateTime value) { return QString::number(value, 'f', 6); }
// Keeps only the whole day number: 45000.75 becomes "45000". Save stores dates in fields in this
// form.
QString DayText(TDateTime value) { return QString::number(int64_t(fl::DateOf(value))); }

// Hands the text of a password control to the setter and wipes the local copy afterwards, so set
// has to run before the wipe. A null control means the setter isn't called and the entry keeps its
// value. The control itself isn't emptied here, so one control can be moved twice, as Save does
// with the licence password.
template <class Setter>
void MoveSecret(TPasswordEditXP* edit, Setter set)
{
    if (!edit)
        return;
    QString plain = edit->Text();
    set(plain);
    fl::SecureClear(plain);
}

} // namespace

// Both are held by reference, so the form and the layout must outlive this object.
TKindRows::TKindRows(TfrmNewModPasswd& form, QVBoxLayout& rows) : F(form), FRows(rows) {}

// Adds the rows for the kind of e and stores their controls in the form's members, where Save
// finds them again. The calls of a case give the row order. FLastRowPanel, FLastRowLabel and
// FLastRowButton belong to the row added last, so code that uses them must stand directly after
// that row's call.
void TKindRows::Build(TInfo2Item* e)
{
    // May be null; then the category box gets an empty choice list but still the entry's own
    // category as its value.
    TPassFile* db = F.FCurrentFrame->WorkingFile();
    // A linked entry gets a read-only user row, and for password and RDP entries a read-only
    // password row too.
    const bool linked = e->IsLink();
    // In this mode the URL row stays on the General page for the kinds that would otherwise move
    // it to the URLs page.
    const bool beginner = Options().Mode == 1;
    // The type of the member passed in selects the cast, so kind must produce a control of that
    // type; with a mismatch the member becomes null and Save skips the value or, where it doesn't
    // check, dereferences null. The object name is set on the control itself, whatever the cast
    // gave.
    auto row = [this](auto*& member, const char* name, const QString& caption, const QString& value, int kind,
                      const QString& items = QString(), bool readOnly = false) {
        QWidget* control = F.AddLabeledControl(caption, value, kind, items, readOnly);
        member = qobject_cast<std::remove_reference_t<decltype(member)>>(control);
        control->setObjectName(QString::fromLatin1(name));
    };
    // Takes plain by value to have a string of its own, which it wipes once the row has been built
    // from it.
    auto secret = [&](TPasswordEditXP*& member, const char* name, const QString& caption, QString plain, int kind,
                      bool readOnly = false) {
        row(member, name, caption, plain, kind, QString(), readOnly);
        fl::SecureClear(plain);
    };
    auto FieldCaption = [&](int index) { return F.RowFieldCaption(FieldName(e, index)); };
    // Caption and value come from the same index. That index is the position in the entry's field
    // list, not on the page, and Save must write the control back under the same number.
    auto fieldRow = [&](auto*& member, const char* name, int index, int kind) {
        row(member, name, FieldCaption(index), Field(e, index), kind);
    };
    auto category = [&] {
        // The choices travel as one string with a line break between them, so a category name
        // can't itself contain one.
        row(F.cbCategory, "cbCategory", F.RowCaption("txtCategory"), e->Category(), 9,
            db ? db->Categories.join(QLatin1Char('\n')) : QString());
    };
    auto importance = [&] {
        // The importance is handed over as the number of the choice; Save reads it back from
        // currentIndex, so the order of the translated items carries meaning.
        row(F.cbImportance, "cbImportance", F.RowCaption("txtImportance"), QString::number(e->Importance()), 10,
            F.siLang.Tx(QStringLiteral("cbImportance.Items")));
    };
    auto expires = [&] { row(F.dtExpiresOn, "dtExpiresOn", F.RowCaption("txtExpires"), DateText(e->EDate()), 12); };
    auto tags = [&] { row(F.edtTags, "edtTags", F.RowCaption("txtTags"), e->Tags(), 1); };
    auto comments = [&] { row(F.memComments, "memComments", F.RowCaption("txtComments"), e->GetComment(), 7); };

    switch (e->InfoClass()) {
    case icPassword:
    case icRDP: {
        const bool rdp = e->InfoClass() == icRDP;
        row(F.edtUser, "edtUser", F.RowCaption("txtUser"), e->GetLogin(), 4, {}, linked);
        secret(F.edtPassword, "edtPassword", F.RowCaption("txtPassword"), e->GetPass(), 11, linked);
        F.AddPasswordStrengthRow();
        row(F.edtURL, "edtURL", rdp ? F.RowCaption("txtComputer") : F.RowCaption("txtDefaultURL"), e->GetURL(), 13);
        // Taken before the next row call replaces FLastRowLabel and FLastRowPanel. The RDP branch
        // needs the saved panel after it has added the command line row.
        F.lblURL = F.FLastRowLabel;
        QWidget* urlRow = F.FLastRowPanel;
        if (rdp) {
            row(F.edtParamStrA, "edtParamStrA", F.RowCaption("txtCommandLine"), e->ParamStr(), 1);
            // The computer row stands right under the description, without its file button.
            if (QToolButton* fileButton = urlRow->findChild<QToolButton*>())
                fileButton->hide();
            // Taken out first so that indexOf counts without this row: with the description at
            // position 0 it goes back in at 1. removeWidget only detaches it from the layout, and
            // the widget lives on.
            FRows.removeWidget(urlRow);
            FRows.insertWidget(FRows.indexOf(F.edtDescription->parentWidget()) + 1, urlRow);
        }
        category();
        importance();
        expires();
        tags();
        comments();
        // RDP keeps the row on the General page in either mode, because it holds the computer and
        // was placed under the description above.
        if (!rdp && !beginner)
            F.MoveUrlRowToUrlsPage();
        break;
    }
    case icCreditCard:
        // Field 0 holds the number of the choice, not its text, so reordering the items would
        // change the meaning of stored cards.
        row(F.cbCreditCard, "cbCreditCard", FieldCaption(0), Number(Field(e, 0)), 10, F.siLang.Tx(QStringLiteral("cbCreditCard.Items")));
        fieldRow(F.edtCardHolder, "edtCardHolder", 1, 1);
        fieldRow(F.edtCardNumber, "edtCardNumber", 2, 1);
        // Shown from the entry's expiry date, not from field 3; Save derives the text of field 3
        // from this control.
        row(F.dtCardExpires, "dtCardExpires", F.RowCaption("txtExpiresOn"), DateText(e->EDate()), 6);
        secret(F.edtCardCode, "edtCardCode", FieldCaption(4), Field(e, 4), 21);
        fieldRow(F.edtCardPhone, "edtCardPhone", 5, 1);
        fieldRow(F.edtCardURL, "edtCardURL", 6, 3);
        fieldRow(F.edtCardAdditionalCode, "edtCardAdditionalCode", 7, 1);
        fieldRow(F.edtCardAdditionalInfo, "edtCardAdditionalInfo", 8, 1);
        secret(F.edtCardPIN, "edtCardPIN", FieldCaption(9), Field(e, 9), 2);
        category();
        comments();
        break;
    case icLicense: {
        fieldRow(F.edtLicenseProduct, "edtLicenseProduct", 0, 1);
        fieldRow(F.edtLicenseVersion, "edtLicenseVersion", 1, 1);
        fieldRow(F.edtLicenseName, "edtLicenseName", 2, 1);
        // Field 11 stands among the first rows: the page order is free, but the index must match
        // the one in Save.
        fieldRow(F.edtLicenseEmail, "edtLicenseEmail", 11, 1);
        fieldRow(F.edtLicenseKey, "edtLicenseKey", 3, 7);
        // Applies to the key row just added; at a scale of 1.5 the panel is 90 pixels high. The
        // additional key and the comments get the same height.
        F.FLastRowPanel->setFixedHeight(qRound(60 * F.FScale));
        fieldRow(F.edtLicenseAdditionalKey, "edtLicenseAdditionalKey", 4, 7);
        F.FLastRowPanel->setFixedHeight(qRound(60 * F.FScale));
        fieldRow(F.edtLicenseURL, "edtLicenseURL", 5, 3);
        fieldRow(F.edtLicenseUserName, "edtLicenseUserName", 7, 1);
        secret(F.edtLicensePassword, "edtLicensePassword", FieldCaption(8), Field(e, 8), 2);
        // Text that isn't a number makes the picker show today, but unchecked, so Save still
        // writes "0". A stored "0" is a valid number and is passed on as it is, also unchecked.
        // "45000" is shown as that day and checked, provided it lies below kNoDate.
        bool ok = false;
        const double purchase = Field(e, 9).trimmed().toDouble(&ok);
        row(F.dtLicensePurchaseDate, "dtLicensePurchaseDate", FieldCaption(9), DateText(ok ? purchase : fl::Date()),
            15);
        // A stored "0" (or no number) means no purchase date.
        F.dtLicensePurchaseDate->SetChecked(ok && purchase > 1 && purchase < kNoDate);
        expires();
        fieldRow(F.edtLicenseOrderNumber, "edtLicenseOrderNumber", 10, 1);
        category();
        comments();
        F.FLastRowPanel->setFixedHeight(qRound(60 * F.FScale));
        break;
    }
    case icIdentity:
        row(F.edtIdentityName, "edtIdentityName", FieldCaption(0), Field(e, 0), 1);
        fieldRow(F.edtIdentityFirstName, "edtIdentityFirstName", 2, 1);
        fieldRow(F.edtIdentityLastName, "edtIdentityLastName", 3, 1);
        fieldRow(F.edtIdentityEmail, "edtIdentityEmail", 1, 1);
        fieldRow(F.edtIdentityWebsite, "edtIdentityWebsite", 12, 3);
        row(F.dtIdentityBirthDate, "dtIdentityBirthDate", FieldCaption(13), DayNumber(Field(e, 13)), 5);
        fieldRow(F.edtIdentityCompany, "edtIdentityCompany", 4, 1);
        fieldRow(F.edtIdentityAddress1, "edtIdentityAddress1", 5, 1);
        fieldRow(F.edtIdentityHouseNumber, "edtIdentityHouseNumber", 16, 1);
        fieldRow(F.edtIdentityAddress2, "edtIdentityAddress2", 6, 1);
        fieldRow(F.edtIdentityCity, "edtIdentityCity", 7, 1);
        fieldRow(F.edtIdentityState, "edtIdentityState", 8, 1);
        fieldRow(F.edtIdentityZIP, "edtIdentityZIP", 9, 1);
        fieldRow(F.edtIdentityCountry, "edtIdentityCountry", 10, 1);
        fieldRow(F.edtIdentityPhone, "edtIdentityPhone", 11, 1);
        fieldRow(F.edtIdentityMobile, "edtIdentityMobile", 14, 1);
        fieldRow(F.edtIdentityFax, "edtIdentityFax", 15, 1);
        category();
        comments();
        break;
    case icInformation: {
        category();
        row(F.edtInformationText, "edtInformationText", F.RowCaption("txtContent"), Field(e, 0), 14);
        // The text panel takes half the height of the available screen; without a screen the
        // fallback gives 1024 / 2 = 512 pixels.
        const QRect work = F.screen() ? F.screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
        F.FLastRowPanel->setFixedHeight(work.height() / 2);
        // The lambda captures this object, not just the form, so the TKindRows must exist for as
        // long as the text can change. With the form as context, the connection ends when the form
        // is destroyed.
        QObject::connect(F.edtInformationText, &QTextEdit::textChanged, &F, [this] { F.UpdateInformationTextCounter(); });
        // The text was put in before the connection was made, so the counter needs this first call
        // to match it.
        F.UpdateInformationTextCounter();
        break;
    }
    case icECCard: {
        row(F.edtUser, "edtUser", F.RowCaption("txtUser"), e->GetLogin(), 4);
        secret(F.edtPassword, "edtPassword", F.RowCaption("txtPassword"), e->GetPass(), 11);
        fieldRow(F.edtECHolder, "edtECHolder", 0, 1);
        // Shown in the form FormatIBAN gives; Save removes the spaces again, so "AB12 3456" is
        // stored as "AB123456".
        row(F.edtECIBAN, "edtECIBAN", FieldCaption(5), FormatIBAN(Field(e, 5)), 1);
        fieldRow(F.edtECBIC, "edtECBIC", 4, 1);
        fieldRow(F.edtECBankName, "edtECBankName", 3, 1);
        fieldRow(F.edtECAccountNumber, "edtECAccountNumber", 1, 1);
        fieldRow(F.edtECBLZ, "edtECBLZ", 2, 1);
        row(F.edtURL, "edtURL", F.RowCaption("txtURL"), e->GetURL(), 3);
        F.lblURL = F.FLastRowLabel;
        fieldRow(F.edtECCardNumber, "edtECCardNumber", 6, 1);
        fieldRow(F.edtECServicePhone, "edtECServicePhone", 7, 1);
        fieldRow(F.edtECLegitimacyID, "edtECLegitimacyID", 8, 1);
        secret(F.edtECPIN, "edtECPIN", FieldCaption(9), Field(e, 9), 2);
        // The card's expiry is the entry's own date, with no separate field for it; Save writes it
        // back without asking for a check mark.
        row(F.dtECExpires, "dtECExpires", F.RowCaption("txtExpiresOn"), DateText(e->EDate()), 6);
        category();
        comments();
        if (!beginner)
            F.MoveUrlRowToUrlsPage();
        break;
    }
    case icEncryptedFile:
        // This kind has its own password member instead of edtPassword, and Save reads that one
        // for it.
        secret(F.edtEncryptedFilePassword, "edtEncryptedFilePassword", F.RowCaption("txtPassword"), e->GetPass(), 2);
        category();
        importance();
        comments();
        F.LoadEncryptedFileList(e->Fields());
        break;
    case icPuTTy: {
        // The stored number is the position in this list: 0 is ssh, 1 telnet, 2 rlogin, 3 raw. New
        // protocols may only be added at the end, or stored entries would change their protocol.
        row(F.cbPuTTyProtocol, "cbPuTTyProtocol", F.RowCaption("txtProtocol"), Number(Field(e, 0)), 10,
            QStringLiteral("ssh\ntelnet\nrlogin\nraw"));
        row(F.edtURL, "edtURL", F.RowCaption("txtHost"), e->GetURL(), 13);
        F.lblURL = F.FLastRowLabel;
        // Hides the tool buttons of the host row. This and the port controls below use
        // FLastRowPanel and so must come before the next row call.
        for (QToolButton* b : F.FLastRowPanel->findChildren<QToolButton*>())
            b->hide();
        auto* portLabel = new QLabel(F.siLang.Tx(QStringLiteral("lblPuTTyPort.Caption")), F.FLastRowPanel);
        portLabel->setObjectName(QStringLiteral("lblPuTTyPort"));
        // Built by hand inside the host row rather than through row, so it has to set its object
        // name itself. The panel is its parent and owns it.
        F.edtPuTTyPort = new QLineEdit(Field(e, 3), F.FLastRowPanel);
        F.edtPuTTyPort->setObjectName(QStringLiteral("edtPuTTyPort"));
        F.edtPuTTyPort->setFixedWidth(qRound(80 * F.FScale));
        F.FLastRowPanel->layout()->addWidget(portLabel);
        F.FLastRowPanel->layout()->addWidget(F.edtPuTTyPort);
        row(F.edtUser, "edtUser", F.RowCaption("txtUser"), e->GetLogin(), 4);
        secret(F.edtPassword, "edtPassword", F.RowCaption("txtPassword"), e->GetPass(), 2);
        row(F.edtPuTTyKeyFile, "edtPuTTyKeyFile", F.RowCaption("txtKeyFile"), Field(e, 1), 3);
        // Only hides the button of the key file row; the member can be null when the row has none.
        if (F.FLastRowButton)
            F.FLastRowButton->hide();
        secret(F.edtPuTTyKeyPassword, "edtPuTTyKeyPassword", F.RowCaption("txtKeyPassword"), Field(e, 2), 2);
        row(F.edtParamStrA, "edtParamStrA", F.RowCaption("txtCommandLine"), e->ParamStr(), 1);
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    }
    case icTeamViewer:
        // The partner ID is kept in the entry's URL, so lblURL points to this row's label.
        row(F.edtURL, "edtURL", F.RowCaption("txtPartnerID"), e->GetURL(), 1);
        F.lblURL = F.FLastRowLabel;
        secret(F.edtPassword, "edtPassword", F.RowCaption("txtPassword"), e->GetPass(), 11);
        F.AddPasswordStrengthRow();
        row(F.cbTeamViewerMode, "cbTeamViewerMode", F.RowCaption("txtMode"), Number(Field(e, 0)), 10,
            F.siLang.Tx(QStringLiteral("cbTeamViewerMode.Items")));
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    case icCertificate: {
        // The two certificate files are told apart by position only: attachment 0 is the public
        // key, 1 the private key. A missing one gives an empty row. Save doesn't write these names
        // back.
        auto attachmentName = [e](int i) {
            return i < e->AttachmentsCount() ? e->Attachments().Items(i)->FileName : QString();
        };
        row(F.edtCertificatePublic, "edtCertificatePublic", F.RowCaption("txtPublicKey"), attachmentName(0), 19);
        row(F.edtCertificatePrivate, "edtCertificatePrivate", F.RowCaption("txtPrivateKey"), attachmentName(1), 19);
        secret(F.edtPassword, "edtPassword", F.RowCaption("txtPassword"), e->GetPass(), 2);
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    }
    case icPasskey:
        row(F.edtUser, "edtUser", F.RowCaption("txtUser"), e->GetLogin(), 4, {}, linked);
        row(F.edtURL, "edtURL", F.RowCaption("txtURL"), e->GetURL(), 3);
        F.lblURL = F.FLastRowLabel;
        // Fields 2 and 3 are shown read-only and Save leaves them alone, so editing the entry
        // can't change the credential.
        row(F.edtPasskeyCredentialId, "edtPasskeyCredentialId", F.RowCaption("txtCredentialId"), Field(e, 2), 1, {},
            true);
        row(F.edtPasskeyRelayingPartyId, "edtPasskeyRelayingPartyId", F.RowCaption("txtRelayingPartyId"), Field(e, 3), 1,
            {}, true);
        category();
        importance();
        tags();
        comments();
        if (!beginner)
            F.MoveUrlRowToUrlsPage();
        break;
    case icCustom:
        // Without a template a custom entry gets no rows here. With one, AddTemplateFieldRow makes
        // them and may fill the shared members such as edtUser and edtURL.
        if (F.FCustomTemplate) {
            for (const auto& field : F.FCustomTemplate->Fields())
                F.AddTemplateFieldRow(field.get());
            // For custom entries the template's bit with the value 2 decides about the move, not
            // the beginner mode.
            if (F.edtURL && (F.FCustomTemplate->UseTabs() & 2))
                F.MoveUrlRowToUrlsPage();
        }
        break;
    case icDocument:
        break;
    }
    // Rows built through the row helper already carry these names. The block matters for custom
    // entries, whose rows come from AddTemplateFieldRow. Members that are null for this kind are
    // skipped.
    if (F.edtUser) F.edtUser->setObjectName(QStringLiteral("edtUser"));
    if (F.edtPassword && e->InfoClass() == icCustom) F.edtPassword->setObjectName(QStringLiteral("edtPassword"));
    if (F.edtURL) F.edtURL->setObjectName(QStringLiteral("edtURL"));
    if (F.memComments) F.memComments->setObjectName(QStringLiteral("memComments"));
    if (F.cbImportance) F.cbImportance->setObjectName(QStringLiteral("cbImportance"));
    if (F.dtExpiresOn) F.dtExpiresOn->setObjectName(QStringLiteral("dtExpiresOn"));
    if (F.cbCategory) F.cbCategory->setObjectName(QStringLiteral("cbCategory"));
    if (F.edtTags) F.edtTags->setObjectName(QStringLiteral("edtTags"));
}

// Copies the controls made by Build into e. Build must have run for the same kind, since several
// cases use their controls without a null check. Some values go to two places, a field and the
// entry's login, URL, password or date, and both must be kept in step. The category and comments
// rows aren't written here.
void TKindRows::Save(TInfo2Item* e) const
{
    // Needs an existing control, unlike field below, so optional rows are tested before the call.
    auto text = [](QLineEdit* edit) { return edit->text(); };
    auto setPass = [e](const QString& v) { e->SetPass(v); };
    // The inner lambda copies index, because it is called after the outer one has returned.
    auto fieldSetter = [e](int index) { return [e, index](const QString& v) { SetFieldText(e, index, v); }; };
    // An unchecked picker stores kNoDate, meaning no expiry; without a picker the entry keeps its
    // date.
    auto expiry = [&] {
        if (F.dtExpiresOn)
            e->SetEDate(F.IsDatePickerChecked(F.dtExpiresOn) ? F.dtExpiresOn->Date() : TDateTime(kNoDate));
    };
    auto importance = [&] {
        // With nothing selected currentIndex is -1, and the stored importance stays.
        if (F.cbImportance && F.cbImportance->currentIndex() >= 0)
            e->SetImportance(F.cbImportance->currentIndex());
    };
    auto tags = [&] {
        if (F.edtTags)
            e->SetTags(F.edtTags->text());
    };
    // A missing control leaves the field as it is, while an empty control writes an empty text.
    auto field = [&](int index, QLineEdit* edit) {
        if (edit)
            SetFieldText(e, index, edit->text());
    };

    switch (e->InfoClass()) {
    case icPassword:
    case icRDP:
        if (F.edtUser) e->SetLogin(text(F.edtUser));
        MoveSecret(F.edtPassword, setPass);
        if (F.edtURL) e->SetURL(text(F.edtURL));
        importance();
        tags();
        // The command line row exists only for RDP within this case, so a password entry keeps its
        // stored parameters.
        if (e->InfoClass() == icRDP && F.edtParamStrA)
            e->SetParamStr(text(F.edtParamStrA));
        expiry();
        break;
    case icCreditCard:
        // No selection (-1) is stored as "0", the first card type.
        SetFieldText(e, 0, QString::number(qMax(0, F.cbCreditCard->currentIndex())));
        field(1, F.edtCardHolder);
        // The holder doubles as the entry's login, and below the card number as its password and
        // the card URL as its URL.
        e->SetLogin(text(F.edtCardHolder));
        field(2, F.edtCardNumber);
        e->SetPass(text(F.edtCardNumber));
        e->SetEDate(F.dtCardExpires->Date());
        // Text form of the date set just above: 31 March 2027 gives "03/2027". The day is lost
        // here, so Build reads the entry's date instead.
        SetFieldText(e, 3, fl::DateTimeToQDateTime(F.dtCardExpires->Date()).date().toString(QStringLiteral("MM'/'yyyy")));
        MoveSecret(F.edtCardCode, fieldSetter(4));
        field(5, F.edtCardPhone);
        field(6, F.edtCardURL);
        e->SetURL(text(F.edtCardURL));
        field(7, F.edtCardAdditionalCode);
        field(8, F.edtCardAdditionalInfo);
        MoveSecret(F.edtCardPIN, fieldSetter(9));
        break;
    case icLicense:
        field(0, F.edtLicenseProduct);
        field(1, F.edtLicenseVersion);
        field(2, F.edtLicenseName);
        SetFieldText(e, 3, KeptText(F.edtLicenseKey));
        SetFieldText(e, 4, KeptText(F.edtLicenseAdditionalKey));
        field(5, F.edtLicenseURL);
        field(7, F.edtLicenseUserName);
        MoveSecret(F.edtLicensePassword, fieldSetter(8));
        e->SetURL(text(F.edtLicenseURL));
        e->SetLogin(text(F.edtLicenseUserName));
        // The same control as for field 8 is moved a second time, so the entry's own password
        // matches the field.
        MoveSecret(F.edtLicensePassword, setPass);
        // "0" is what Build shows as an unchecked purchase date, so no date survives saving and
        // reopening.
        SetFieldText(e, 9, F.IsDatePickerChecked(F.dtLicensePurchaseDate) ? DayText(F.dtLicensePurchaseDate->Date())
                                                                  : QStringLiteral("0"));
        field(10, F.edtLicenseOrderNumber);
        field(11, F.edtLicenseEmail);
        // Sets the date and its text in field 12 together. The text follows the system's short
        // format and can differ between machines, so it isn't suited for reading back; Build uses
        // the date.
        if (F.IsDatePickerChecked(F.dtExpiresOn)) {
            e->SetEDate(F.dtExpiresOn->Date());
            SetFieldText(e, 12, QLocale::system().toString(fl::DateTimeToQDateTime(F.dtExpiresOn->Date()).date(),
                                                        QLocale::ShortFormat));
        } else {
            e->SetEDate(kNoDate);
            // A fixed word, not translated, next to kNoDate as the entry's date.
            SetFieldText(e, 12, QStringLiteral("Never"));
        }
        break;
    case icIdentity:
        field(0, F.edtIdentityName);
        e->SetLogin(text(F.edtIdentityName));
        field(1, F.edtIdentityEmail);
        field(2, F.edtIdentityFirstName);
        field(3, F.edtIdentityLastName);
        field(4, F.edtIdentityCompany);
        field(5, F.edtIdentityAddress1);
        field(6, F.edtIdentityAddress2);
        field(7, F.edtIdentityCity);
        field(8, F.edtIdentityState);
        field(9, F.edtIdentityZIP);
        field(10, F.edtIdentityCountry);
        field(11, F.edtIdentityPhone);
        field(12, F.edtIdentityWebsite);
        e->SetURL(text(F.edtIdentityWebsite));
        // Written as a whole day number with no test for a check mark, so a birth date is stored
        // on every save.
        SetFieldText(e, 13, DayText(F.dtIdentityBirthDate->Date()));
        field(14, F.edtIdentityMobile);
        field(15, F.edtIdentityFax);
        field(16, F.edtIdentityHouseNumber);
        break;
    case icInformation:
        SetFieldText(e, 0, KeptText(F.edtInformationText));
        break;
    case icECCard: {
        field(0, F.edtECHolder);
        field(1, F.edtECAccountNumber);
        field(2, F.edtECBLZ);
        field(3, F.edtECBankName);
        field(4, F.edtECBIC);
        SetFieldText(e, 5, text(F.edtECIBAN).remove(QLatin1Char(' ')));
        e->SetURL(text(F.edtURL));
        e->SetLogin(text(F.edtUser));
        MoveSecret(F.edtPassword, setPass);
        e->SetEDate(F.dtECExpires->Date());
        field(6, F.edtECCardNumber);
        field(7, F.edtECServicePhone);
        field(8, F.edtECLegitimacyID);
        MoveSecret(F.edtECPIN, fieldSetter(9));
        break;
    }
    case icEncryptedFile:
        // Build makes no tags or expiry row for this kind, so only password and importance are
        // written here.
        MoveSecret(F.edtEncryptedFilePassword, setPass);
        importance();
        break;
    case icPuTTy:
        e->SetLogin(text(F.edtUser));
        MoveSecret(F.edtPassword, setPass);
        e->SetURL(text(F.edtURL));
        importance();
        tags();
        expiry();
        e->SetParamStr(text(F.edtParamStrA));
        // Stores the list position used by Build; no selection becomes "0", which is ssh.
        SetFieldText(e, 0, QString::number(qMax(0, F.cbPuTTyProtocol->currentIndex())));
        field(1, F.edtPuTTyKeyFile);
        MoveSecret(F.edtPuTTyKeyPassword, fieldSetter(2));
        field(3, F.edtPuTTyPort);
        break;
    case icTeamViewer:
        e->SetURL(text(F.edtURL));
        MoveSecret(F.edtPassword, setPass);
        importance();
        tags();
        expiry();
        SetFieldText(e, 0, QString::number(qMax(0, F.cbTeamViewerMode->currentIndex())));
        break;
    case icCertificate:
        MoveSecret(F.edtPassword, setPass);
        importance();
        tags();
        expiry();
        break;
    case icCustom:
        // The template decides which rows exist, so each standard value is tested for its control
        // first.
        if (F.edtUser) e->SetLogin(text(F.edtUser));
        MoveSecret(F.edtPassword, setPass);
        if (F.edtURL) e->SetURL(text(F.edtURL));
        importance();
        expiry();
        tags();
        if (F.FCustomTemplate)
            for (const auto& templ : F.FCustomTemplate->Fields()) {
                // Only the template's own fields are handled here; fields of other kinds are left
                // to the lines above. A field without a control has nothing to save.
                if (templ->Kind() != fkCustom || !templ->Control())
                    continue;
                // Matched by name, not position, so the template and the entry may order their
                // fields differently. A field the entry lacks is skipped, not created.
                TPswField* own = e->Fields().Find(templ->Name());
                if (!own)
                    continue;
                // The control's class decides how the value is read: a masked edit goes through
                // MoveSecret so its copy is wiped, and a date is stored as a whole day number. A
                // control of another class leaves the field unchanged.
                QObject* control = templ->Control();
                if (auto* edit = qobject_cast<QLineEdit*>(control))
                    own->SetValue(edit->text());
                else if (auto* masked = qobject_cast<TPasswordEditXP*>(control))
                    MoveSecret(masked, [own](const QString& v) { own->SetValue(v); });
                else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                    own->SetValue(KeptText(memo));
                else if (auto* picker = qobject_cast<TDatePicker*>(control))
                    own->SetValue(DayText(picker->Date()));
            }
        break;
    case icPasskey:
        if (F.edtUser) e->SetLogin(text(F.edtUser));
        if (F.edtURL) e->SetURL(text(F.edtURL));
        importance();
        tags();
        break;
    // Build makes no rows for documents, so there is nothing to write back.
    case icDocument:
        break;
    }
}
