// Every kind of entry changed in the editor, confirmed, saved and reloaded: what each row
// writes back, including the values written to two places and the stored forms.
#include "EditorTestEnv.h"

#include "services/XPStdCtrls.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace {
// Reads the stored text of a field by its position, without the formatting the editor applies to
// it.
QString F(const TInfo2Item* e, int i) { return e->Fields()[i]->GetValue(); }
// Tries the kinds of text control in turn, so scripts need just the object name. An unknown name
// is recorded as a failure and the script goes on, which lets the editor still be closed.
void SetText(TfrmNewModPasswd& f, const char* name, const QString& text)
{
    if (auto* edit = f.findChild<QLineEdit*>(QString::fromLatin1(name)))
        edit->setText(text);
    else if (auto* masked = f.findChild<TPasswordEditXP*>(QString::fromLatin1(name)))
        masked->SetText(text);
    else if (auto* memo = f.findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
        memo->setPlainText(text);
    else if (auto* rich = f.findChild<QTextEdit*>(QString::fromLatin1(name)))
        rich->setPlainText(text);
    else
        ADD_FAILURE() << "no text control " << name;
}
void SetIndex(TfrmNewModPasswd& f, const char* name, int index) { Control<QComboBox>(f, name)->setCurrentIndex(index); }
// The tick is set after the date, so it ends up as asked whatever setting the date does to it.
void SetDate(TfrmNewModPasswd& f, const char* name, QDate date, bool checked = true)
{
    auto* picker = Control<TDatePicker>(f, name);
    picker->Edit()->setDate(date);
    picker->SetChecked(checked);
}
// Midnight of the day, matching dates that the editor stores without a time.
TDateTime Day(QDate d) { return fl::QDateTimeToDateTime(QDateTime(d, QTime(0, 0))); }

// One round trip of a kind: Prepare changes the entry before it is saved and loaded for the first
// time, Script works on the open editor, and Check reads the entry after the second load. Prepare
// may be null, the other two must be set.
struct KindCase {
    const char* Name;
    TInfoClass Kind;
    std::function<void(TInfo2Item*, TPassFile&)> Prepare;
    std::function<void(TfrmNewModPasswd&)> Script;
    std::function<void(const TInfo2Item*)> Check;
};
} // namespace

// Each case fills in the rows of one kind and compares what is read back after saving and loading,
// so a value that lived in memory alone would be lost. Several rows write both to a field and to a
// common property of the entry, and the checks then look at both.
TEST_F(EditorTest, EveryKindWritesItsRowsBack)
{
    const QDate exp(2031, 7, 15);
    const std::vector<KindCase> cases = {
        {"password", icPassword, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtUser", "alice");
             SetText(f, "edtPassword", "S3cret!pw");
             SetText(f, "edtURL", "https://example.org");
             SetIndex(f, "cbImportance", 0);
             SetText(f, "edtTags", "t1");
             // This date must not survive, because the same script changes the password.
             SetDate(f, "dtExpiresOn", exp);
             Control<QComboBox>(f, "cbCategory")->setEditText("Work");
             SetText(f, "memComments", "note");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(e->GetLogin(), "alice");
             EXPECT_EQ(e->GetPass(), "S3cret!pw");
             EXPECT_EQ(e->GetURL(), "https://example.org");
             EXPECT_EQ(e->Importance(), 0);
             EXPECT_EQ(e->Tags(), "t1");
             // A changed password restarts the expiry, whatever the Expires row says.
             EXPECT_EQ(e->EDate(), DefaultExpiryDate());
             EXPECT_EQ(e->Category(), "Work");
             EXPECT_EQ(e->GetComment(), "note");
         }},
        {"remote desktop", icRDP, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtURL", "host1");
             SetText(f, "edtParamStrA", "/f");
             // The date is given but not ticked, so it has to be ignored and the entry stored with
             // kNoDate.
             SetDate(f, "dtExpiresOn", exp, false);
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(e->GetURL(), "host1");
             EXPECT_EQ(e->ParamStr(), "/f");
             EXPECT_EQ(e->EDate(), kNoDate);
         }},
        {"credit card", icCreditCard, nullptr,
         [&](TfrmNewModPasswd& f) {
             // Standard fields are captioned by the texts of their names.
             EXPECT_EQ(Control<QLineEdit>(f, "edtCardHolder")->parentWidget()->findChild<QLabel*>()->text(),
                       "Card Holder:");
             SetIndex(f, "cbCreditCard", 2);
             SetText(f, "edtCardHolder", "A Holder");
             SetText(f, "edtCardNumber", "4111111111111111");
             // The day matters for one of the two places: the field keeps month and year,
             // "03/2030", while the entry's expiry becomes 1 March 2030.
             SetDate(f, "dtCardExpires", QDate(2030, 3, 1));
             SetText(f, "edtCardCode", "123");
             SetText(f, "edtCardURL", "https://bank.example");
             SetText(f, "edtCardPIN", "9876");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 0), "2");
             // The holder is stored in field 1 and again as the login; the card number likewise in
             // field 2 and as the password.
             EXPECT_EQ(F(e, 1), "A Holder");
             EXPECT_EQ(e->GetLogin(), "A Holder");
             EXPECT_EQ(F(e, 2), "4111111111111111");
             EXPECT_EQ(e->GetPass(), "4111111111111111");
             EXPECT_EQ(F(e, 3), "03/2030");
             EXPECT_EQ(e->EDate(), Day(QDate(2030, 3, 1)));
             EXPECT_EQ(F(e, 4), "123");
             EXPECT_EQ(e->GetURL(), "https://bank.example");
             EXPECT_EQ(F(e, 9), "9876");
         }},
        {"licence", icLicense, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtLicenseKey", "KEY-1");
             SetText(f, "edtLicenseURL", "https://dl.example");
             SetText(f, "edtLicenseUserName", "lic");
             SetText(f, "edtLicensePassword", "lpw");
             // An unticked purchase date is stored as "0", not as an empty text and not as the
             // date shown.
             SetDate(f, "dtLicensePurchaseDate", QDate(2020, 1, 2), false);
             SetDate(f, "dtExpiresOn", exp, false);
             SetText(f, "edtLicenseEmail", "a@b.c");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 3), "KEY-1");
             EXPECT_EQ(e->GetURL(), "https://dl.example");
             EXPECT_EQ(e->GetLogin(), "lic");
             EXPECT_EQ(e->GetPass(), "lpw");
             EXPECT_EQ(F(e, 8), "lpw");
             EXPECT_EQ(F(e, 9), "0");
             // The missing expiry is written twice: as the word "Never" in the field and as
             // kNoDate on the entry.
             EXPECT_EQ(F(e, 12), "Never");
             EXPECT_EQ(e->EDate(), kNoDate);
             EXPECT_EQ(F(e, 11), "a@b.c");
         }},
        {"identity", icIdentity, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtIdentityName", "acct");
             SetText(f, "edtIdentityWebsite", "https://me.example");
             SetDate(f, "dtIdentityBirthDate", QDate(1990, 5, 6));
             SetText(f, "edtIdentityHouseNumber", "12a");
             SetText(f, "edtIdentityFax", "fax");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 0), "acct");
             EXPECT_EQ(e->GetLogin(), "acct");
             EXPECT_EQ(F(e, 12), "https://me.example");
             EXPECT_EQ(e->GetURL(), "https://me.example");
             // Dates in fields are stored as the whole day number of the TDateTime, written in
             // decimal; the cast drops the time of day.
             EXPECT_EQ(F(e, 13), QString::number(int64_t(Day(QDate(1990, 5, 6)))));
             EXPECT_EQ(F(e, 16), "12a");
             EXPECT_EQ(F(e, 15), "fax");
         }},
        {"information loaded as rich text stays plain", icInformation,
         [](TInfo2Item* e, TPassFile&) { e->Fields()[0]->SetValue("{\\rtf1\\ansi Hello {\\b bold} text}"); },
         [&](TfrmNewModPasswd& f) {
             auto* rich = Control<QTextEdit>(f, "edtInformationText");
             // Appends to the text as shown, so the check proves two things: the markup was turned
             // into "Hello bold text" on loading, and the result is written back without markup.
             rich->setPlainText(rich->toPlainText() + "!");
         },
         [&](const TInfo2Item* e) { EXPECT_EQ(F(e, 0), "Hello bold text!"); }},
        {"banking card", icECCard,
         [](TInfo2Item* e, TPassFile&) { e->Fields()[5]->SetValue("DE89370400440532013000"); },
         [&](TfrmNewModPasswd& f) {
             // The number is stored without spaces and shown in groups of four. The reverse is
             // checked after saving: the typed groups come back as one run of characters.
             EXPECT_EQ(Control<QLineEdit>(f, "edtECIBAN")->text(), "DE89 3704 0044 0532 0130 00");
             SetText(f, "edtECIBAN", "GB29 NWBK 6016 1331 9268 19");
             SetText(f, "edtUser", "bank-user");
             SetText(f, "edtECPIN", "1111");
             SetDate(f, "dtECExpires", QDate(2029, 12, 1));
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 5), "GB29NWBK60161331926819");
             EXPECT_EQ(e->GetLogin(), "bank-user");
             EXPECT_EQ(F(e, 9), "1111");
             EXPECT_EQ(e->EDate(), Day(QDate(2029, 12, 1)));
         }},
        {"encrypted file", icEncryptedFile, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtEncryptedFilePassword", "filepw");
             SetIndex(f, "cbImportance", 2);
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(e->GetPass(), "filepw");
             EXPECT_EQ(e->Importance(), 2);
         }},
        {"PuTTY with a protocol that is no number", icPuTTy,
         [](TInfo2Item* e, TPassFile&) { e->Fields()[0]->SetValue("x"); },
         [&](TfrmNewModPasswd& f) {
             // The stored "x" cannot be read as a number, so the list falls back to its first
             // item. The item chosen next is saved as its index, "3".
             EXPECT_EQ(Control<QComboBox>(f, "cbPuTTyProtocol")->currentIndex(), 0);
             SetIndex(f, "cbPuTTyProtocol", 3);
             SetText(f, "edtURL", "srv");
             SetText(f, "edtPuTTyPort", "2222");
             SetText(f, "edtPuTTyKeyPassword", "kp");
             SetText(f, "edtParamStrA", "-v");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 0), "3");
             EXPECT_EQ(e->GetURL(), "srv");
             EXPECT_EQ(F(e, 3), "2222");
             EXPECT_EQ(F(e, 2), "kp");
             EXPECT_EQ(e->ParamStr(), "-v");
         }},
        {"TeamViewer", icTeamViewer, nullptr,
         [&](TfrmNewModPasswd& f) {
             SetText(f, "edtURL", "123 456");
             SetIndex(f, "cbTeamViewerMode", 1);
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(e->GetURL(), "123 456");
             EXPECT_EQ(F(e, 0), "1");
         }},
        {"certificate", icCertificate, nullptr,
         [&](TfrmNewModPasswd& f) { SetText(f, "edtPassword", "certpw"); },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(e->GetPass(), "certpw");
             // The two attachments are there although no file was loaded, so their places are kept
             // even when empty.
             EXPECT_EQ(e->AttachmentsCount(), 2);
         }},
        {"passkey", icPasskey,
         [](TInfo2Item* e, TPassFile&) { e->Fields()[2]->SetValue("cred"); },
         [&](TfrmNewModPasswd& f) {
             EXPECT_TRUE(Control<QLineEdit>(f, "edtPasskeyCredentialId")->isReadOnly());
             // Read-only stops typing but not setText, so the field does show the new text. The
             // check for "cred" proves that this row is never written back.
             SetText(f, "edtPasskeyCredentialId", "changed");
             SetText(f, "edtUser", "pk-user");
         },
         [&](const TInfo2Item* e) {
             EXPECT_EQ(F(e, 2), "cred");
             EXPECT_EQ(e->GetLogin(), "pk-user");
         }},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each kind starts with an empty database, so Find cannot meet an entry of an earlier
        // case.
        db = std::make_unique<TPassFile>();
        db->KeepHistory = false;
        // The assignment above destroyed the previous database, so the view must be given the new
        // one before anything uses it.
        view.File = db.get();
        TInfo2Item* e = db->Passwords().AddEntry(c.Kind);
        e->SetID(QStringLiteral("entry"));
        if (c.Prepare)
            c.Prepare(e, *db);
        // Sends the prepared entry through a save and a load. From here on it is looked up by
        // name, not through the earlier pointer.
        Reload();
        EXPECT_TRUE(Modify(Find("entry"), [&](TfrmNewModPasswd& f) {
            c.Script(f);
            // Comes after the script for all kinds. The spaces around the name must be trimmed,
            // otherwise Find("renamed") below returns nothing.
            SetText(f, "edtDescription", "  renamed  ");
            f.btnOK->click();
        }));
        EXPECT_FALSE(StayedOpen);
        Reload();
        const TInfo2Item* saved = Find("renamed");
        ASSERT_NE(saved, nullptr);
        c.Check(saved);
    }
}

// The entry starts without the template's fields and refers to it by fingerprint. The editor has
// to add them, build a row for each and write the values back to the entry.
TEST_F(EditorTest, CustomEntryFollowsItsTemplate)
{
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    templ->SetID("Server");
    templ->SetUseTabs(161);
    // These three take positions 0 to 2, so "Port" becomes field 3 and "Since" field 4. The editor
    // names the rows of such fields after that position, which is why the script looks for "fld3"
    // and "fld4".
    for (TFieldKind kind : {fkUser, fkPass, fkCategory})
        templ->Fields().Add()->SetKind(kind);
    TPswField* port = templ->Fields().Add();
    port->SetName("Port");
    port->SetValue("22");
    TPswField* since = templ->Fields().Add();
    since->SetName("Since");
    since->SetType_(ftDate);
    TInfo2Item* e = db->Passwords().AddEntry(icCustom);
    e->SetID("entry");
    e->SetInfoTemplate(templ->FingerPrint());
    Reload();

    ASSERT_TRUE(Modify(Find("entry"), [&](TfrmNewModPasswd& f) {
        // The missing field was added from the template, with its value.
        auto* portEdit = f.findChild<QLineEdit*>("fld3");
        ASSERT_NE(portEdit, nullptr);
        EXPECT_EQ(portEdit->text(), "22");
        portEdit->setText("2222");
        Control<TDatePicker>(f, "fld4")->Edit()->setDate(QDate(2024, 2, 29));
        SetText(f, "edtUser", "root");
        // Rows exist for the fields the template lists. It has none for comments or importance, so
        // these pointers stay null and code using them must check.
        EXPECT_EQ(f.memComments, nullptr);
        EXPECT_EQ(f.cbImportance, nullptr);
        f.btnOK->click();
    }));
    Reload();
    const TInfo2Item* saved = Find("entry");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetLogin(), "root");
    EXPECT_EQ(saved->Fields().Find("Port")->GetValue(), "2222");
    // A field of type ftDate is stored as a day number, in the same form as the fixed date fields.
    EXPECT_EQ(saved->Fields().Find("Since")->GetValue(), QString::number(int64_t(Day(QDate(2024, 2, 29)))));
}

TEST_F(EditorTest, CustomEntryWithoutItsTemplateUsesOneBuiltFromItself)
{
    TInfo2Item* e = db->Passwords().AddEntry(icCustom);
    e->SetID("orphan");
    // No template has this fingerprint, so the lookup fails and the editor must manage with the
    // entry alone.
    e->SetInfoTemplate("missing");
    e->SetCategory("Cat");
    TPswField* own = e->Fields().Add();
    own->SetName("Note");
    own->SetValue("v");
    Reload();
    ASSERT_TRUE(Modify(Find("orphan"), [&](TfrmNewModPasswd& f) {
        // The template built for the occasion is named after the kind, as there is no name of its
        // own to show.
        EXPECT_EQ(f.FCustomTemplate->ID(), InfoClassToStr(icCustom));
        ASSERT_NE(f.cbCategory, nullptr);
        EXPECT_EQ(f.cbCategory->currentText(), "Cat");
        // The entry never listed a user field, yet the row is there: the built template brings
        // standard rows along with the entry's own fields.
        EXPECT_NE(f.edtUser, nullptr);
        // The entry's own field comes after three others here, hence position 3.
        f.findChild<QLineEdit*>("fld3")->setText("w");
        f.btnOK->click();
    }));
    Reload();
    EXPECT_EQ(Find("orphan")->Fields().Find("Note")->GetValue(), "w");
}

// Two special entries in one database: a template, whose values are edited on a page of their own,
// and a link, which shows the data of another entry and locks it.
TEST_F(EditorTest, TemplateAndLink)
{
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    templ->SetID("Tpl");
    TPswField* user = templ->Fields().Add();
    user->SetKind(fkUser);
    user->SetValue("template-user");
    TPswField* imp = templ->Fields().Add();
    imp->SetKind(fkImportance);
    // Not a number on purpose; the check below expects an importance of 1 to come out of it.
    imp->SetValue("x");
    TInfo2Item* master = db->Passwords().AddEntry(icPassword);
    master->SetID("master");
    master->SetPass("masterpw");
    TInfo2Item* link = db->Passwords().AddEntry(icPassword);
    link->SetID("link");
    link->SetIsLink(true);
    link->SetLinkedItem(master->FingerPrint());
    // The fingerprint survives the reload, so it is kept to find the template again afterwards.
    const QString templFinger = templ->FingerPrint();
    Reload();

    TInfo2Item* t = db->InfoTemplates().FindByFinger(templFinger, true);
    ASSERT_TRUE(Modify(t, [&](TfrmNewModPasswd& f) {
        EXPECT_EQ(f.PageControl1->currentWidget(), f.tsTemplate);
        f.edtName->setText("Tpl2 ");
        f.btnOK->click();
    }));
    // The trailing space is kept, unlike in the name of an ordinary entry, which is trimmed on OK.
    EXPECT_EQ(t->ID(), "Tpl2 ");
    // A template's field of kind fkUser also supplies its login, so the value set through the
    // field is read back here.
    EXPECT_EQ(t->GetLogin(), "template-user");
    EXPECT_EQ(t->Importance(), 1);

    ASSERT_TRUE(Modify(Find("link"), [&](TfrmNewModPasswd& f) {
        EXPECT_TRUE(f.windowTitle().startsWith("[Linked Entry] - Properties of link"));
        // The link stores a fingerprint but shows the name of the entry it leads to.
        EXPECT_EQ(Control<QLineEdit>(f, "edtLinkedItem")->text(), "master");
        EXPECT_TRUE(f.edtUser->isReadOnly());
        EXPECT_TRUE(f.edtPassword->ReadOnly());
        // Generating a password would change a value that belongs to the linked entry, so the
        // button must be absent and not merely disabled.
        for (QToolButton* b : f.edtPassword->parentWidget()->findChildren<QToolButton*>())
            EXPECT_NE(b->property("Hint").toString(), "Generate");
        EXPECT_FALSE(f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.tsSecurity)));
        f.btnOK->click();
    }));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(" / ").toStdString();
}

// Adds a new entry of several kinds, changes nothing but the name and checks the defaults that the
// editor filled in. Custom entries and templates follow separately, as their defaults come from
// elsewhere.
TEST_F(EditorTest, NewEntryDefaultsAndCaptions)
{
    struct Row {
        TInfoClass Kind;
        // An empty caption means that the caption is not checked for this row.
        QString Caption;
        std::function<void(const TInfo2Item*)> Check;
    };
    // Read once before the loop. The expiry checks allow one day of difference, so a midnight
    // passing during the test does not break them.
    const TDateTime now = fl::Now();
    const QString today = QString::number(int64_t(fl::Date()));
    const std::vector<Row> rows = {
        {icPassword, "New entry: " + InfoClassToStr(icPassword),
         [&](const TInfo2Item* e) { EXPECT_EQ(e->Template(), Options().DefaultSequence); }},
        {icCreditCard, "New entry: " + InfoClassToStr(icCreditCard),
         [&](const TInfo2Item* e) { EXPECT_NEAR(e->EDate(), fl::DateOf(now + 365), 1.0); }},
        {icLicense, "", [](const TInfo2Item* e) { EXPECT_EQ(e->ImageIndex(), 128); }},
        {icIdentity, "", [&](const TInfo2Item* e) { EXPECT_EQ(F(e, 13), today); }},
        {icInformation, "", [](const TInfo2Item* e) { EXPECT_EQ(e->ImageIndex(), 131); }},
        {icECCard, "", [&](const TInfo2Item* e) {
             EXPECT_EQ(e->Template(), Options().DefaultSequence);
             EXPECT_NEAR(e->EDate(), fl::DateOf(now + 720), 1.0);
         }},
        {icTeamViewer, "", [](const TInfo2Item* e) { EXPECT_EQ(F(e, 0), "0"); }},
        {icCertificate, "", [](const TInfo2Item* e) {
             EXPECT_EQ(e->ImageIndex(), 130);
             EXPECT_EQ(e->AttachmentsCount(), 2);
         }},
        {icPasskey, "", [](const TInfo2Item* e) { EXPECT_EQ(e->ImageIndex(), 134); }},
    };
    QString caption;
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.Kind));
        TInfo2Item* e = db->Passwords().AddEntry(row.Kind);
        // Already includes the new entry. While the editor is open there is one more, its working
        // copy, and after OK that copy must be gone again.
        const int before = db->Passwords().Count();
        ASSERT_TRUE(AddNew(e, [&](TfrmNewModPasswd& f) {
            caption = f.windowTitle();
            EXPECT_EQ(db->Passwords().Count(), before + 1); // the working copy beside it
            f.edtDescription->setText("new");
            f.btnOK->click();
        }));
        EXPECT_EQ(db->Passwords().Count(), before);
        if (!row.Caption.isEmpty()) {
            EXPECT_EQ(caption, row.Caption);
        }
        EXPECT_EQ(e->ID(), "new");
        row.Check(e);
    }
    // A new custom entry becomes a copy of its template.
    TInfo2Item* server = db->InfoTemplates().Add();
    server->SetIsTemplate(true);
    server->SetID("Server");
    server->Fields().Add()->SetKind(fkUser);
    TPswField* port = server->Fields().Add();
    port->SetName("Port");
    port->SetValue("22");
    TInfo2Item* custom = db->Passwords().AddEntry(icCustom);
    // Set before the editor opens, as the reference decides which fields the new entry receives.
    custom->SetInfoTemplate(server->FingerPrint());
    ASSERT_TRUE(AddNew(custom, [&](TfrmNewModPasswd& f) {
        caption = f.windowTitle();
        f.edtDescription->setText("srv");
        f.btnOK->click();
    }));
    // A custom entry is announced by the name of its template, not by that of its kind.
    EXPECT_EQ(caption, "New entry: Server");
    // Guards the next line, since Find returns null for a field that was not copied.
    ASSERT_NE(custom->Fields().Find("Port"), nullptr);
    EXPECT_EQ(custom->Fields().Find("Port")->GetValue(), "22");

    // A new template: three fields, a unique name, its own caption; no question on Cancel.
    db->InfoTemplates().Add()->SetID("Template");
    TInfo2Item* t = db->InfoTemplates().Add();
    t->SetIsTemplate(true);
    EXPECT_FALSE(AddNew(t, [&](TfrmNewModPasswd& f) {
        caption = f.windowTitle();
        // "Template" is already taken by the entry added above, so the proposed name gets a
        // number, starting at 2.
        EXPECT_EQ(f.edtName->text(), "Template (2)");
        f.btnCancel->click();
    }));
    EXPECT_EQ(caption, "New entry type");
    // The fields are present after Cancel as well, so the defaults are put into the template
    // itself and not just into the working copy.
    EXPECT_EQ(t->Fields().Count(), 3);
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_FALSE(StayedOpen);
}
