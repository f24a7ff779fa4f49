// The rows of the General page per entry kind, and where each is written back.
#include "editor/flNewModPassword.h"

#include "model/flAttachments.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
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
// An index past the last field gives an empty text, so an entry stored with fewer fields still
// gets all rows of its kind. Only the upper end is tested; the index must not be negative.
QString Field(const TInfo2Item* item, int index)
{
    const TPswFields& fields = item->Fields();
    return index < fields.Count() ? fields[index]->GetValue() : QString();
}

// SetField never adds a field: a value for an index the entry lacks is dropped without notice.
// With 9 fields (0 to 8), writing index 9 does nothing.
void SetField(TInfo2Item* item, int index, const QString& value)
{
    if (index < item->Fields().Count())
        item->Fields()[index]->SetValue(value);
}

// The name of a standard field: the identifier of its caption.
QString FieldName(const TInfo2Item* item, int index)
{
    const TPswFields& fields = item->Fields();
    return index < fields.Count() ? fields[index]->Name() : QString();
}

// Turns a stored choice into a list index in text form. Blank or non-numeric text becomes "0" and
// " 2 " becomes "2". The range is not checked, so "7" stays "7" even for a list of four.
QString Number(const QString& stored)
{
    bool ok = false;
    const int value = stored.trimmed().toInt(&ok);
    return QString::number(ok ? value : 0);
}

// Gives a day count without decimals; text that is no number gives today's. The 'f' format keeps
// large values out of exponent notation, so "32874.0" becomes "32874".
QString DayNumber(const QString& stored)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return QString::number(ok ? value : fl::Date(), 'f', 0);
}

// Rows get their date as a decimal day count. Six decimals keep the time of day to about a tenth
// of a second: 45000.75 gives "45000.750000".
QString DateText(TDateTime value) { return QString::number(value, 'f', 6); }
// The form in which dates go into an entry's fields: whole days only, so 45000.75 gives "45000".
QString DayText(TDateTime value) { return QString::number(int64_t(fl::DateOf(value))); }

// Hands the edit's text to the setter and then wipes this function's copy. The edit itself is not
// emptied, so one edit can be moved twice, as SaveKindRows does with the licence password.
template <class Setter>
void MoveSecret(TPasswordEditXP* edit, Setter set)
{
    // A null edit means that the form has no such row. The setter is then not called, and the
    // entry keeps its stored value.
    if (!edit)
        return;
    // The text needs a named copy: a temporary passed straight to the setter could not be wiped
    // afterwards.
    QString plain = edit->Text();
    set(plain);
    fl::SecureClear(plain);
}

} // namespace

// Makes the rows for the entry's kind from top to bottom and keeps each control in a form member,
// which SaveKindRows later reads under the same kind. An editable row therefore needs a line in
// both methods, with the same field index.
void TfrmNewModPasswd::BuildKindRows(TInfo2Item* e)
{
    // The working file can be null. The category row then gets an empty list, but still receives
    // the entry's own category as its value.
    TPassFile* db = FCurrentFrame->WorkingFile();
    const bool linked = e->IsLink();
    const bool beginner = Options().Mode == 1;
    // AddLabeledControl returns a plain QWidget, and the cast takes its target type from the
    // member's declaration. The kind number must make a control of that type; otherwise the member
    // becomes null although the row stands on the page.
    auto row = [this](auto*& member, const char* name, const QString& caption, const QString& value, int kind,
                      const QString& items = QString(), bool readOnly = false) {
        QWidget* control = AddLabeledControl(caption, value, kind, items, readOnly);
        member = qobject_cast<std::remove_reference_t<decltype(member)>>(control);
        control->setObjectName(QString::fromLatin1(name));
    };
    // The value comes in by copy, so that this call has a text of its own to wipe once the row is
    // filled.
    auto secret = [&](TPasswordEditXP*& member, const char* name, const QString& caption, QString plain, int kind,
                      bool readOnly = false) {
        row(member, name, caption, plain, kind, QString(), readOnly);
        fl::SecureClear(plain);
    };
    auto FieldCaption = [&](int index) { return RowFieldCaption(FieldName(e, index)); };
    auto fieldRow = [&](auto*& member, const char* name, int index, int kind) {
        row(member, name, FieldCaption(index), Field(e, index), kind);
    };
    auto category = [&] {
        row(cbCategory, "cbCategory", RowCaption("txtCategory"), e->Category(), 9,
            db ? db->Categories.join(QLatin1Char('\n')) : QString());
    };
    // The list index is the importance itself: SaveKindRows writes currentIndex() back. The items
    // must therefore keep the same order in every language.
    auto importance = [&] {
        row(cbImportance, "cbImportance", RowCaption("txtImportance"), QString::number(e->Importance()), 10,
            siLang.Tx(QStringLiteral("cbImportance.Items")));
    };
    auto expires = [&] { row(dtExpiresOn, "dtExpiresOn", RowCaption("txtExpires"), DateText(e->EDate()), 12); };
    auto tags = [&] { row(edtTags, "edtTags", RowCaption("txtTags"), e->Tags(), 1); };
    auto comments = [&] { row(memComments, "memComments", RowCaption("txtComments"), e->GetComment(), 7); };

    switch (e->InfoClass()) {
    case icPassword:
    case icRDP: {
        // Both kinds share these rows. For RDP the address row is captioned as the computer, a
        // command line row is added, and the address row stays on the General page.
        const bool rdp = e->InfoClass() == icRDP;
        row(edtUser, "edtUser", RowCaption("txtUser"), e->GetLogin(), 4, {}, linked);
        secret(edtPassword, "edtPassword", RowCaption("txtPassword"), e->GetPass(), 11, linked);
        AddPasswordStrengthRow();
        row(edtURL, "edtURL", rdp ? RowCaption("txtComputer") : RowCaption("txtDefaultURL"), e->GetURL(), 13);
        // FLastRowLabel and FLastRowPanel belong to the row made last, so they are taken before
        // the next row is added. The label is kept because SetCaptionWidth must still find it when
        // its row stands on the URLs page.
        lblURL = FLastRowLabel;
        QWidget* urlRow = FLastRowPanel;
        if (rdp) {
            row(edtParamStrA, "edtParamStrA", RowCaption("txtCommandLine"), e->ParamStr(), 1);
            // The computer row stands right under the description, without its file button.
            if (QToolButton* fileButton = urlRow->findChild<QToolButton*>())
                fileButton->hide();
            // The row is taken out and put back one place below the description. The index is
            // looked up after the removal, so it fits the layout as it then is: with the
            // description at 0 the computer row goes to 1.
            auto* rows = static_cast<QVBoxLayout*>(lbGeneral->widget()->layout());
            rows->removeWidget(urlRow);
            rows->insertWidget(rows->indexOf(edtDescription->parentWidget()) + 1, urlRow);
        }
        category();
        importance();
        expires();
        tags();
        comments();
        // ApplyPageVisibility hides the URLs page in beginner mode, so the row must stay here to
        // be reachable. An RDP entry has no URLs page in any mode.
        if (!rdp && !beginner)
            MoveUrlRowToUrlsPage();
        break;
    }
    case icCreditCard:
        row(cbCreditCard, "cbCreditCard", FieldCaption(0), Number(Field(e, 0)), 10, siLang.Tx(QStringLiteral("cbCreditCard.Items")));
        fieldRow(edtCardHolder, "edtCardHolder", 1, 1);
        fieldRow(edtCardNumber, "edtCardNumber", 2, 1);
        // The date comes from the entry itself, not from field 3. That field has no row;
        // SaveKindRows derives its text from this date.
        row(dtCardExpires, "dtCardExpires", RowCaption("txtExpiresOn"), DateText(e->EDate()), 6);
        secret(edtCardCode, "edtCardCode", FieldCaption(4), Field(e, 4), 21);
        fieldRow(edtCardPhone, "edtCardPhone", 5, 1);
        fieldRow(edtCardURL, "edtCardURL", 6, 3);
        fieldRow(edtCardAdditionalCode, "edtCardAdditionalCode", 7, 1);
        fieldRow(edtCardAdditionalInfo, "edtCardAdditionalInfo", 8, 1);
        secret(edtCardPIN, "edtCardPIN", FieldCaption(9), Field(e, 9), 2);
        category();
        comments();
        break;
    case icLicense: {
        // The rows stand in reading order, while the numbers are the places of the fields in the
        // entry: the e-mail in field 11 follows the name in field 2. Rows can change places
        // freely, but another number would show and overwrite another field.
        fieldRow(edtLicenseProduct, "edtLicenseProduct", 0, 1);
        fieldRow(edtLicenseVersion, "edtLicenseVersion", 1, 1);
        fieldRow(edtLicenseName, "edtLicenseName", 2, 1);
        fieldRow(edtLicenseEmail, "edtLicenseEmail", 11, 1);
        fieldRow(edtLicenseKey, "edtLicenseKey", 3, 7);
        // Fixes the height of the key's row: 60 at scale 1.0, 90 at 1.5. It must follow its row
        // directly, since the next one replaces FLastRowPanel.
        FLastRowPanel->setFixedHeight(qRound(60 * FScale));
        fieldRow(edtLicenseAdditionalKey, "edtLicenseAdditionalKey", 4, 7);
        FLastRowPanel->setFixedHeight(qRound(60 * FScale));
        fieldRow(edtLicenseURL, "edtLicenseURL", 5, 3);
        fieldRow(edtLicenseUserName, "edtLicenseUserName", 7, 1);
        secret(edtLicensePassword, "edtLicensePassword", FieldCaption(8), Field(e, 8), 2);
        // The picker needs some date to show, so today stands in for a purchase date that cannot
        // be read. Whether there is a date is told by the check box alone, which SaveKindRows asks
        // before it uses the day.
        bool ok = false;
        const double purchase = Field(e, 9).trimmed().toDouble(&ok);
        row(dtLicensePurchaseDate, "dtLicensePurchaseDate", FieldCaption(9), DateText(ok ? purchase : fl::Date()),
            15);
        // A stored "0" (or no number) means no purchase date.
        dtLicensePurchaseDate->SetChecked(ok && purchase > 1 && purchase < kNoDate);
        expires();
        fieldRow(edtLicenseOrderNumber, "edtLicenseOrderNumber", 10, 1);
        category();
        comments();
        FLastRowPanel->setFixedHeight(qRound(60 * FScale));
        break;
    }
    case icIdentity:
        row(edtIdentityName, "edtIdentityName", FieldCaption(0), Field(e, 0), 1);
        fieldRow(edtIdentityFirstName, "edtIdentityFirstName", 2, 1);
        fieldRow(edtIdentityLastName, "edtIdentityLastName", 3, 1);
        fieldRow(edtIdentityEmail, "edtIdentityEmail", 1, 1);
        fieldRow(edtIdentityWebsite, "edtIdentityWebsite", 12, 3);
        row(dtIdentityBirthDate, "dtIdentityBirthDate", FieldCaption(13), DayNumber(Field(e, 13)), 5);
        fieldRow(edtIdentityCompany, "edtIdentityCompany", 4, 1);
        fieldRow(edtIdentityAddress1, "edtIdentityAddress1", 5, 1);
        fieldRow(edtIdentityHouseNumber, "edtIdentityHouseNumber", 16, 1);
        fieldRow(edtIdentityAddress2, "edtIdentityAddress2", 6, 1);
        fieldRow(edtIdentityCity, "edtIdentityCity", 7, 1);
        fieldRow(edtIdentityState, "edtIdentityState", 8, 1);
        fieldRow(edtIdentityZIP, "edtIdentityZIP", 9, 1);
        fieldRow(edtIdentityCountry, "edtIdentityCountry", 10, 1);
        fieldRow(edtIdentityPhone, "edtIdentityPhone", 11, 1);
        fieldRow(edtIdentityMobile, "edtIdentityMobile", 14, 1);
        fieldRow(edtIdentityFax, "edtIdentityFax", 15, 1);
        category();
        comments();
        break;
    case icInformation: {
        category();
        row(edtInformationText, "edtInformationText", RowCaption("txtContent"), Field(e, 0), 14);
        // The text gets half the height of the screen's work area. Without a screen the fallback
        // height of 1024 gives 512.
        const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
        FLastRowPanel->setFixedHeight(work.height() / 2);
        // The row has its text before the signal is connected, so the first count needs the direct
        // call that follows.
        connect(edtInformationText, &QTextEdit::textChanged, this, [this] { UpdateInformationTextCounter(); });
        UpdateInformationTextCounter();
        break;
    }
    case icECCard: {
        row(edtUser, "edtUser", RowCaption("txtUser"), e->GetLogin(), 4);
        secret(edtPassword, "edtPassword", RowCaption("txtPassword"), e->GetPass(), 11);
        fieldRow(edtECHolder, "edtECHolder", 0, 1);
        // FormatIBAN prepares the number for display only. SaveKindRows takes the blanks out
        // again, so the stored form has none.
        row(edtECIBAN, "edtECIBAN", FieldCaption(5), FormatIBAN(Field(e, 5)), 1);
        fieldRow(edtECBIC, "edtECBIC", 4, 1);
        fieldRow(edtECBankName, "edtECBankName", 3, 1);
        fieldRow(edtECAccountNumber, "edtECAccountNumber", 1, 1);
        fieldRow(edtECBLZ, "edtECBLZ", 2, 1);
        row(edtURL, "edtURL", RowCaption("txtURL"), e->GetURL(), 3);
        lblURL = FLastRowLabel;
        fieldRow(edtECCardNumber, "edtECCardNumber", 6, 1);
        fieldRow(edtECServicePhone, "edtECServicePhone", 7, 1);
        fieldRow(edtECLegitimacyID, "edtECLegitimacyID", 8, 1);
        secret(edtECPIN, "edtECPIN", FieldCaption(9), Field(e, 9), 2);
        row(dtECExpires, "dtECExpires", RowCaption("txtExpiresOn"), DateText(e->EDate()), 6);
        category();
        comments();
        if (!beginner)
            MoveUrlRowToUrlsPage();
        break;
    }
    case icEncryptedFile:
        secret(edtEncryptedFilePassword, "edtEncryptedFilePassword", RowCaption("txtPassword"), e->GetPass(), 2);
        category();
        importance();
        comments();
        // For this kind the entry's fields feed the file list instead of rows, which is why
        // SaveKindRows writes only the password and the importance.
        LoadEncryptedFileList(e->Fields());
        break;
    case icPuTTy: {
        // The field holds the place in this list: 0 is ssh, 1 telnet, 2 rlogin and 3 raw. Stored
        // entries depend on that order, so a new protocol can only be added at the end.
        row(cbPuTTyProtocol, "cbPuTTyProtocol", RowCaption("txtProtocol"), Number(Field(e, 0)), 10,
            QStringLiteral("ssh\ntelnet\nrlogin\nraw"));
        row(edtURL, "edtURL", RowCaption("txtHost"), e->GetURL(), 13);
        lblURL = FLastRowLabel;
        for (QToolButton* b : FLastRowPanel->findChildren<QToolButton*>())
            b->hide();
        // The port has no row of its own. Its label and edit join the host row's panel, so they
        // must be added before the user row replaces FLastRowPanel.
        auto* portLabel = new QLabel(siLang.Tx(QStringLiteral("lblPuTTyPort.Caption")), FLastRowPanel);
        portLabel->setObjectName(QStringLiteral("lblPuTTyPort"));
        edtPuTTyPort = new QLineEdit(Field(e, 3), FLastRowPanel);
        edtPuTTyPort->setObjectName(QStringLiteral("edtPuTTyPort"));
        edtPuTTyPort->setFixedWidth(qRound(80 * FScale));
        FLastRowPanel->layout()->addWidget(portLabel);
        FLastRowPanel->layout()->addWidget(edtPuTTyPort);
        row(edtUser, "edtUser", RowCaption("txtUser"), e->GetLogin(), 4);
        secret(edtPassword, "edtPassword", RowCaption("txtPassword"), e->GetPass(), 2);
        row(edtPuTTyKeyFile, "edtPuTTyKeyFile", RowCaption("txtKeyFile"), Field(e, 1), 3);
        if (FLastRowButton)
            FLastRowButton->hide();
        secret(edtPuTTyKeyPassword, "edtPuTTyKeyPassword", RowCaption("txtKeyPassword"), Field(e, 2), 2);
        row(edtParamStrA, "edtParamStrA", RowCaption("txtCommandLine"), e->ParamStr(), 1);
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    }
    case icTeamViewer:
        row(edtURL, "edtURL", RowCaption("txtPartnerID"), e->GetURL(), 1);
        lblURL = FLastRowLabel;
        secret(edtPassword, "edtPassword", RowCaption("txtPassword"), e->GetPass(), 11);
        AddPasswordStrengthRow();
        row(cbTeamViewerMode, "cbTeamViewerMode", RowCaption("txtMode"), Number(Field(e, 0)), 10,
            siLang.Tx(QStringLiteral("cbTeamViewerMode.Items")));
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    case icCertificate: {
        // The key files are attachments told apart by position: 0 is the public key, 1 the private
        // one. With a single attachment the private row is empty. The rows show file names, and
        // SaveKindRows writes neither back.
        auto attachmentName = [e](int i) {
            return i < e->AttachmentsCount() ? e->Attachments().Items(i)->FileName : QString();
        };
        row(edtCertificatePublic, "edtCertificatePublic", RowCaption("txtPublicKey"), attachmentName(0), 19);
        row(edtCertificatePrivate, "edtCertificatePrivate", RowCaption("txtPrivateKey"), attachmentName(1), 19);
        secret(edtPassword, "edtPassword", RowCaption("txtPassword"), e->GetPass(), 2);
        category();
        importance();
        expires();
        tags();
        comments();
        break;
    }
    case icPasskey:
        row(edtUser, "edtUser", RowCaption("txtUser"), e->GetLogin(), 4, {}, linked);
        row(edtURL, "edtURL", RowCaption("txtURL"), e->GetURL(), 3);
        lblURL = FLastRowLabel;
        // This row and the next are read-only, and SaveKindRows leaves out fields 2 and 3, so the
        // rows cannot change them.
        row(edtPasskeyCredentialId, "edtPasskeyCredentialId", RowCaption("txtCredentialId"), Field(e, 2), 1, {},
            true);
        row(edtPasskeyRelayingPartyId, "edtPasskeyRelayingPartyId", RowCaption("txtRelayingPartyId"), Field(e, 3), 1,
            {}, true);
        category();
        importance();
        tags();
        comments();
        if (!beginner)
            MoveUrlRowToUrlsPage();
        break;
    case icCustom:
        // A custom entry takes its rows from its template, in the order of the template's fields.
        // Without a template no rows are added here.
        if (FCustomTemplate) {
            for (const auto& field : FCustomTemplate->Fields())
                AddTemplateFieldRow(field.get());
            if (edtURL && (FCustomTemplate->UseTabs() & 2))
                MoveUrlRowToUrlsPage();
        }
        break;
    case icDocument:
        break;
    }
    // Template rows are not made through row(), so the standard members they fill get their object
    // names here. Members without a control are skipped.
    if (edtUser) edtUser->setObjectName(QStringLiteral("edtUser"));
    if (edtPassword && e->InfoClass() == icCustom) edtPassword->setObjectName(QStringLiteral("edtPassword"));
    if (edtURL) edtURL->setObjectName(QStringLiteral("edtURL"));
    if (memComments) memComments->setObjectName(QStringLiteral("memComments"));
    if (cbImportance) cbImportance->setObjectName(QStringLiteral("cbImportance"));
    if (dtExpiresOn) dtExpiresOn->setObjectName(QStringLiteral("dtExpiresOn"));
    if (cbCategory) cbCategory->setObjectName(QStringLiteral("cbCategory"));
    if (edtTags) edtTags->setObjectName(QStringLiteral("edtTags"));
}

// ---------------------------------------------------------------------------------------------
// Write-back

void TfrmNewModPasswd::SaveEntryFromControls(TInfo2Item* e)
{
    // A template takes its values from its own field list, while other entries take them from the
    // rows. Both then go on to the remaining pages.
    if (e->IsTemplate()) {
        SaveTemplate(e);
    } else {
        if (edtDescription)
            e->SetID(edtDescription->text().trimmed());
        SaveKindRows(e);
        // Category and comments are written here for all kinds that have these rows, so
        // SaveKindRows has no code for them.
        if (cbCategory)
            e->SetCategory(cbCategory->currentText());
        if (memComments)
            e->SetComment(memComments->toPlainText());
    }
    // This writes only pages that are shown. The Additional page sets the command line too; RDP
    // and PuTTY entries keep the one from SaveKindRows because ApplyPageVisibility hides that page
    // for them.
    SaveOtherPages(e);
}

// Copies the values of the template's standard fields into the entry's own members. The fields
// keep their values.
void TfrmNewModPasswd::SaveTemplate(TInfo2Item* e)
{
    e->SetID(edtName->text());
    for (const auto& field : e->Fields()) {
        QString value = field->GetValue();
        bool ok = false;
        switch (field->Kind()) {
        case fkUser: e->SetLogin(value); break;
        case fkPass: e->SetPass(value); break;
        case fkURL: e->SetURL(value); break;
        case fkComments: e->SetComment(value); break;
        // Text that is no whole number, such as an empty one, gives importance 1.
        case fkImportance: {
            const int importance = value.trimmed().toInt(&ok);
            e->SetImportance(ok ? importance : 1);
            break;
        }
        // The date is read as a whole day number; empty text means that the entry does not expire.
        case fkExpiryDate: {
            const int date = value.trimmed().toInt(&ok);
            e->SetEDate(ok ? date : kNoDate);
            break;
        }
        case fkCategory: e->SetCategory(value); break;
        case fkTags: e->SetTags(value); break;
        case fkCustom: break;
        }
        // The wipe covers every value, the password's included, and must come after the switch
        // that hands the value on.
        fl::SecureClear(value);
    }
}

// The counterpart of BuildKindRows. The rows must have been built for the same kind, because many
// cases use their controls without a null test.
void TfrmNewModPasswd::SaveKindRows(TInfo2Item* e)
{
    // Unlike field(), this does not test for null. It is for rows that the case is sure to have or
    // has tested just before.
    auto text = [](QLineEdit* edit) { return edit->text(); };
    auto setPass = [e](const QString& v) { e->SetPass(v); };
    // Makes the setter that MoveSecret expects. The inner lambda copies the entry pointer and the
    // index, so it stays valid after this one returns.
    auto fieldSetter = [e](int index) { return [e, index](const QString& v) { SetField(e, index, v); }; };
    // An unchecked date is stored as kNoDate. Without an expiry row the entry's date stays as it
    // was.
    auto expiry = [&] {
        if (dtExpiresOn)
            e->SetEDate(IsDatePickerChecked(dtExpiresOn) ? dtExpiresOn->Date() : TDateTime(kNoDate));
    };
    auto importance = [&] {
        if (cbImportance && cbImportance->currentIndex() >= 0)
            e->SetImportance(cbImportance->currentIndex());
    };
    auto tags = [&] {
        if (edtTags)
            e->SetTags(edtTags->text());
    };
    auto field = [&](int index, QLineEdit* edit) {
        if (edit)
            SetField(e, index, edit->text());
    };

    switch (e->InfoClass()) {
    case icPassword:
    case icRDP:
        if (edtUser) e->SetLogin(text(edtUser));
        MoveSecret(edtPassword, setPass);
        if (edtURL) e->SetURL(text(edtURL));
        importance();
        tags();
        if (e->InfoClass() == icRDP && edtParamStrA)
            e->SetParamStr(text(edtParamStrA));
        expiry();
        break;
    case icCreditCard:
        SetField(e, 0, QString::number(qMax(0, cbCreditCard->currentIndex())));
        field(1, edtCardHolder);
        // Holder, card number and address go into their fields and also into the entry's login,
        // password and URL, so each pair must be written together.
        e->SetLogin(text(edtCardHolder));
        field(2, edtCardNumber);
        e->SetPass(text(edtCardNumber));
        e->SetEDate(dtCardExpires->Date());
        // A text copy of the expiry with month and year only: any day in March 2027 gives
        // "03/2027".
        SetField(e, 3, fl::DateTimeToQDateTime(dtCardExpires->Date()).date().toString(QStringLiteral("MM'/'yyyy")));
        MoveSecret(edtCardCode, fieldSetter(4));
        field(5, edtCardPhone);
        field(6, edtCardURL);
        e->SetURL(text(edtCardURL));
        field(7, edtCardAdditionalCode);
        field(8, edtCardAdditionalInfo);
        MoveSecret(edtCardPIN, fieldSetter(9));
        break;
    case icLicense:
        field(0, edtLicenseProduct);
        field(1, edtLicenseVersion);
        field(2, edtLicenseName);
        SetField(e, 3, edtLicenseKey->toPlainText());
        SetField(e, 4, edtLicenseAdditionalKey->toPlainText());
        field(5, edtLicenseURL);
        field(7, edtLicenseUserName);
        MoveSecret(edtLicensePassword, fieldSetter(8));
        e->SetURL(text(edtLicenseURL));
        e->SetLogin(text(edtLicenseUserName));
        // The same edit is read a second time: field 8 and the entry's password hold the same
        // value.
        MoveSecret(edtLicensePassword, setPass);
        SetField(e, 9, IsDatePickerChecked(dtLicensePurchaseDate) ? DayText(dtLicensePurchaseDate->Date())
                                                                  : QStringLiteral("0"));
        field(10, edtLicenseOrderNumber);
        field(11, edtLicenseEmail);
        // Field 12 is a readable copy of the expiry, in the system's short date format or as the
        // fixed word Never. BuildKindRows reads only the entry's date, so the text may differ
        // between machines.
        if (IsDatePickerChecked(dtExpiresOn)) {
            e->SetEDate(dtExpiresOn->Date());
            SetField(e, 12, QLocale::system().toString(fl::DateTimeToQDateTime(dtExpiresOn->Date()).date(),
                                                        QLocale::ShortFormat));
        } else {
            e->SetEDate(kNoDate);
            SetField(e, 12, QStringLiteral("Never"));
        }
        break;
    case icIdentity:
        field(0, edtIdentityName);
        e->SetLogin(text(edtIdentityName));
        field(1, edtIdentityEmail);
        field(2, edtIdentityFirstName);
        field(3, edtIdentityLastName);
        field(4, edtIdentityCompany);
        field(5, edtIdentityAddress1);
        field(6, edtIdentityAddress2);
        field(7, edtIdentityCity);
        field(8, edtIdentityState);
        field(9, edtIdentityZIP);
        field(10, edtIdentityCountry);
        field(11, edtIdentityPhone);
        field(12, edtIdentityWebsite);
        e->SetURL(text(edtIdentityWebsite));
        SetField(e, 13, DayText(dtIdentityBirthDate->Date()));
        field(14, edtIdentityMobile);
        field(15, edtIdentityFax);
        field(16, edtIdentityHouseNumber);
        break;
    case icInformation:
        SetField(e, 0, edtInformationText->toPlainText());
        break;
    case icECCard: {
        field(0, edtECHolder);
        field(1, edtECAccountNumber);
        field(2, edtECBLZ);
        field(3, edtECBankName);
        field(4, edtECBIC);
        // Undoes the grouping made for display: "AB12 3456" is stored as "AB123456".
        SetField(e, 5, text(edtECIBAN).remove(QLatin1Char(' ')));
        e->SetURL(text(edtURL));
        e->SetLogin(text(edtUser));
        MoveSecret(edtPassword, setPass);
        e->SetEDate(dtECExpires->Date());
        field(6, edtECCardNumber);
        field(7, edtECServicePhone);
        field(8, edtECLegitimacyID);
        MoveSecret(edtECPIN, fieldSetter(9));
        break;
    }
    case icEncryptedFile:
        MoveSecret(edtEncryptedFilePassword, setPass);
        importance();
        break;
    case icPuTTy:
        e->SetLogin(text(edtUser));
        MoveSecret(edtPassword, setPass);
        e->SetURL(text(edtURL));
        importance();
        tags();
        expiry();
        e->SetParamStr(text(edtParamStrA));
        SetField(e, 0, QString::number(qMax(0, cbPuTTyProtocol->currentIndex())));
        field(1, edtPuTTyKeyFile);
        MoveSecret(edtPuTTyKeyPassword, fieldSetter(2));
        field(3, edtPuTTyPort);
        break;
    case icTeamViewer:
        e->SetURL(text(edtURL));
        MoveSecret(edtPassword, setPass);
        importance();
        tags();
        expiry();
        SetField(e, 0, QString::number(qMax(0, cbTeamViewerMode->currentIndex())));
        break;
    case icCertificate:
        MoveSecret(edtPassword, setPass);
        importance();
        tags();
        expiry();
        break;
    case icCustom:
        if (edtUser) e->SetLogin(text(edtUser));
        MoveSecret(edtPassword, setPass);
        if (edtURL) e->SetURL(text(edtURL));
        importance();
        expiry();
        tags();
        // The control hangs on the template's field, while the value belongs to the entry's field
        // of the same name. Standard fields were written above, and a name the entry lacks is
        // skipped.
        if (FCustomTemplate)
            for (const auto& templ : FCustomTemplate->Fields()) {
                if (templ->Kind() != fkCustom || !templ->Control())
                    continue;
                TPswField* own = e->Fields().Find(templ->Name());
                if (!own)
                    continue;
                QObject* control = templ->Control();
                // The control's type decides how its value is read; a type not listed here leaves
                // the field unchanged. Dates go in as whole day numbers.
                if (auto* edit = qobject_cast<QLineEdit*>(control))
                    own->SetValue(edit->text());
                else if (auto* masked = qobject_cast<TPasswordEditXP*>(control))
                    MoveSecret(masked, [own](const QString& v) { own->SetValue(v); });
                else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                    own->SetValue(memo->toPlainText());
                else if (auto* picker = qobject_cast<TDatePicker*>(control))
                    own->SetValue(DayText(picker->Date()));
            }
        break;
    case icPasskey:
        if (edtUser) e->SetLogin(text(edtUser));
        if (edtURL) e->SetURL(text(edtURL));
        importance();
        tags();
        break;
    case icDocument:
        break;
    }
}
