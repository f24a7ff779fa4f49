/*
 * Builds one small tree of entries inside an open database and returns pointers into it, so that a
 * test can compare a written file with the entries' own values. Items are added to their list
 * first and then filled and indexed. The returned struct holds plain pointers and frees nothing,
 * so it is of use only while the database lives. The tests expect rows in the order in which the
 * items are added here, so moving a block changes their expected texts.
 */
#pragma once
// The database every export test writes: folders, a second-password entry not yet entered, a
// link, an entry without password, a never-expiring entry, TANs, an attachment, a TOTP secret,
// custom fields and text outside Latin-1.
#include "ExportEnv.h"

#include "model/flAttachments.h"
#include "model/flFields.h"
#include "platform/flDateTime.h"

#include <QBuffer>
#include <functional>

// What a writer writes, as text.
inline QString WrittenText(const std::function<void(QIODevice&)>& writer)
{
    // The bytes are decoded as UTF-8, so a writer passed in must produce UTF-8.
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    writer(b);
    return QString::fromUtf8(b.data());
}

// The pointers have no initial value; read them only after BuildExportFixture has set them.
struct TExportFixture {
    TInfo2Item *Bank, *Cards, *Account, *Visa, *NoPass, *Second, *Link, *Cjk, *Blanks, *Binned;
    TSecond SecondPw;
    TDateTime Expiry = 0, Changed = 0;
};

inline TExportFixture BuildExportFixture(ToolsTest& t, TPassFile& db)
{
    TExportFixture f;
    f.Changed = fl::EncodeDateTime(2024, 11, 23, 14, 7, 9, 0);
    f.Expiry = fl::EncodeDateTime(2030, 1, 2, 13, 45, 0, 0);
    // The dates are fixed, so expected texts don't depend on the day of the run. Without a
    // password SetPass isn't called at all.
    auto entry = [&](TInfo2Items& list, const QString& name, const QString& pass) {
        TInfo2Item* e = list.AddEntry(icPassword);
        e->SetID(name);
        if (!pass.isEmpty()) e->SetPass(pass);
        e->SetCDate(f.Changed);
        e->SetEDate(kNoDate);
        e->SetLastAccessed(0);
        db.AddToIndex(e);
        return e;
    };
    f.Bank = db.Passwords().Add();
    f.Bank->SetIsGroup(true);
    f.Bank->SetID(QStringLiteral("Bank"));
    db.AddToIndex(f.Bank);
    // Holds both the default CSV delimiter and the qualifier, so the value must be written as
    // "p;w""1".
    f.Account = entry(f.Bank->SubItems(), QStringLiteral("Current account"), QStringLiteral("p;w\"1"));
    f.Account->SetLogin(QStringLiteral("anna"));
    f.Account->SetURL(QStringLiteral("https://bank.example"));
    f.Account->SetComment(QStringLiteral("line one\r\nline two"));
    f.Account->SetCategory(QStringLiteral("Finance"));
    f.Account->SetTags(QStringLiteral("money"));
    f.Account->SetAuthor(QStringLiteral("Anna"));
    f.Account->SetImportance(0);
    f.Account->SetEDate(f.Expiry);
    f.Account->SetTemplate(QStringLiteral("<USER><ENTER>"));
    f.Account->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    TPswField* pin = f.Account->Fields().Add();
    pin->SetName(QStringLiteral("PIN"));
    pin->SetValue(QStringLiteral("1234"));
    TTANItem* tan1 = f.Account->TANs().Add();
    tan1->SNumber = QStringLiteral("1");
    tan1->SetValue(QStringLiteral("111111"));
    TTANItem* tan2 = f.Account->TANs().Add();
    tan2->SNumber = QStringLiteral("2");
    tan2->SetValue(QStringLiteral("222222"));
    tan2->Amount = 125000; // 12.50
    tan2->Used = fl::EncodeDateTime(2024, 3, 4, 0, 0, 0, 0);
    f.Account->Attachments().Add()->FileName = QStringLiteral("statement.pdf");
    f.Cards = f.Bank->SubItems().Add();
    f.Cards->SetIsGroup(true);
    f.Cards->SetID(QStringLiteral("Cards"));
    db.AddToIndex(f.Cards);
    f.Visa = entry(f.Cards->SubItems(), QStringLiteral("Visa"), QStringLiteral("Ключ-пароль"));
    f.Visa->SetImportance(2);
    f.NoPass = entry(db.Passwords(), QStringLiteral("Empty pass"), QString());
    f.Second = entry(db.Passwords(), QStringLiteral("Second"), QStringLiteral("hidden"));
    // Hash and key are kept so that a test can add them to SecondPassKeyCache() later.
    f.SecondPw = MakeSecond(QStringLiteral("second ") + NewFingerPrint(), false);
    f.Second->ModifySecondKey(f.SecondPw.Hash, f.SecondPw.Key);
    f.Link = entry(db.Passwords(), QStringLiteral("Link"), QString());
    // The link has no password of its own; exports show that of Account.
    f.Link->SetIsLink(true);
    f.Link->SetLinkedItem(f.Account->FingerPrint());
    f.Cjk = entry(db.Passwords(), QStringLiteral("東京 Zürich"), QStringLiteral("密码パス"));
    f.Blanks = entry(db.Passwords(), QStringLiteral("Blanks"), QStringLiteral(" pw "));
    f.Binned = entry(db.TrashCan(), QStringLiteral("Binned"), QStringLiteral("old"));
    (void)t;
    return f;
}
