/*
 * Checks which properties of entries, fields, TANs and attachments would be written out, and how
 * their values turn into text and back. Written asks TPublished about each property in table order
 * and keeps the names that are stored and differ from their default, so the expected lists check
 * the order as well. GetText and SetText find a property by its name, and SetText returns false
 * when it refuses the name or the value.
 */
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPublished.h"
#include "tests/services/QtPrint.h"

#include <gtest/gtest.h>

namespace {

template <typename T>
QStringList Written(const T& object)
{
    QStringList names;
    for (const TPublishedProperty& p : TPublished<T>::Properties()) {
        const QString name = QLatin1String(p.Name);
        if (TPublished<T>::IsStored(object, name) && !TPublished<T>::IsDefault(object, name))
            names << name;
    }
    return names;
}

} // namespace

TEST(Published, NewEntryWritesItsNameFingerprintAndDates)
{
    TPassFile db;
    TInfo2Item* item = db.Passwords().Add();
    item->SetID(QStringLiteral("Mail"));
    EXPECT_EQ(Written(*item), (QStringList{"ID", "FingerPrint", "EDate", "Created"}));

    TInfo2Item* card = db.Passwords().Add();
    card->SetID(QStringLiteral("Card"));
    card->SetInfoClass(icCreditCard);
    EXPECT_EQ(Written(*card), (QStringList{"ID", "FingerPrint", "EDate", "Fields", "Created", "InfoClass"}));

    // View-only properties are never written; conditional ones follow their tests.
    item->SetImageCRC(5);
    item->SetGroup(3);
    item->SetWebFormData(QStringLiteral("x"));
    item->SetRndCustom(QStringLiteral("custom"));
    EXPECT_FALSE(TPublished<TInfo2Item>::IsStored(*item, QStringLiteral("RndCustom")));
    // RndCustom depends on RndType: the text set above is held back at first, and with type 3 both
    // names appear.
    item->SetRndType(3);
    EXPECT_EQ(Written(*item), (QStringList{"ID", "FingerPrint", "EDate", "Created", "RndType", "RndCustom"}));
}

TEST(Published, ValuesTravelAsTextBothWays)
{
    TInfo2Item item;
    using P = TPublished<TInfo2Item>;
    EXPECT_TRUE(P::SetText(item, QStringLiteral("Pass"), QStringLiteral("a<&b")));
    EXPECT_EQ(item.GetPass(), QStringLiteral("a<&b"));
    EXPECT_EQ(P::GetText(item, QStringLiteral("pass")), QStringLiteral("a<&b"));
    EXPECT_TRUE(P::SetText(item, QStringLiteral("InfoClass"), QStringLiteral("icCustom")));
    EXPECT_EQ(item.InfoClass(), icCustom);
    // An unknown enum name is refused and the old value stays. A number that cannot be read, as
    // for Importance below, is accepted and gives 0.
    EXPECT_FALSE(P::SetText(item, QStringLiteral("InfoClass"), QStringLiteral("icNothing")));
    EXPECT_EQ(item.InfoClass(), icCustom);
    EXPECT_TRUE(P::SetText(item, QStringLiteral("IsLink"), QStringLiteral("True")));
    EXPECT_TRUE(item.IsLink());
    EXPECT_EQ(P::GetText(item, QStringLiteral("IsLink")), QStringLiteral("True"));
    // The decimal sign in the text is a comma; 45000,25 is day 45000 plus a quarter of a day,
    // 06:00.
    EXPECT_TRUE(P::SetText(item, QStringLiteral("EDate"), QStringLiteral("45000,25")));
    EXPECT_EQ(item.EDate(), 45000.25);
    EXPECT_EQ(P::GetText(item, QStringLiteral("EDate")), QStringLiteral("45000,25"));
    EXPECT_TRUE(P::SetText(item, QStringLiteral("UseTabs"), QStringLiteral("4294967295")));
    EXPECT_EQ(item.UseTabs(), 0xFFFFFFFFu);
    EXPECT_TRUE(P::SetText(item, QStringLiteral("Importance"), QStringLiteral("x")));
    EXPECT_EQ(item.Importance(), 0);
    EXPECT_FALSE(P::SetText(item, QStringLiteral("Expired"), QStringLiteral("True")));
    EXPECT_FALSE(P::SetText(item, QStringLiteral("NoSuch"), QStringLiteral("1")));

    TPswFields fields;
    TPswField* f = fields.Add();
    // Setting the kind also fills in the name EDATE and the type ftDate, which is why both turn up
    // in the list below without being set.
    EXPECT_TRUE(TPublished<TPswField>::SetText(*f, QStringLiteral("Kind"), QStringLiteral("fkExpiryDate")));
    EXPECT_EQ(f->Name(), QStringLiteral("EDATE"));
    EXPECT_TRUE(TPublished<TPswField>::SetText(*f, QStringLiteral("Value"), QStringLiteral("45000")));
    EXPECT_EQ(Written(*f), (QStringList{"Value", "Name", "Type_", "Kind"}));
    EXPECT_EQ(TPublished<TPswField>::GetText(*f, QStringLiteral("Type_")), QStringLiteral("ftDate"));

    TTANItems tans;
    TTANItem* tan = tans.Add();
    // Amounts are whole numbers of ten-thousandths: 125000 / 10000 reads as 12,5, and 0,01 comes
    // back as 100.
    tan->Amount = 125000;
    tan->Comment = QStringLiteral("rent");
    EXPECT_EQ(TPublished<TTANItem>::GetText(*tan, QStringLiteral("Amount")), QStringLiteral("12,5"));
    EXPECT_EQ(Written(*tan), (QStringList{"SNumber", "Amount", "Comment"}));
    EXPECT_TRUE(TPublished<TTANItem>::SetText(*tan, QStringLiteral("Amount"), QStringLiteral("0,01")));
    EXPECT_EQ(tan->Amount, 100);

    TAttachments attachments;
    TAttachment* a = attachments.Add();
    a->FileName = QStringLiteral("a.txt");
    EXPECT_EQ(Written(*a), (QStringList{"FileName", "LastModified"}));
}
