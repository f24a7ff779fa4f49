/*
 * Checks that a collection of items survives being written to XML and read back. Save and Load
 * wrap the two stream routines in memory buffers; an optional filter decides for each item it is
 * asked about whether that item is written. The tests look at the text itself for order, escaping
 * and left-out defaults, and at the loaded list for values, nesting and tolerance of odd input. In
 * the text, kind 18 marks strings, 4 dates, and 3 Booleans and enumerations.
 */
#include "model/flCollectionXml.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

QByteArray Save(TInfo2Items& list, const TCollectionXmlFilter& filter = {})
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    SaveCollectionToXmlFile(b, list, filter);
    return out;
}

void Load(QByteArray bytes, TInfo2Items& list)
{
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    LoadCollectionFromXmlFile(b, list);
}

TEST(CollectionXml, NewEntryPropertiesInOrder)
{
    TInfo2Items list;
    TInfo2Item* e = list.Add();
    e->SetID(QStringLiteral("Name"));
    const QString xml = QString::fromUtf8(Save(list));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TInfo2Items><ci>"
                                              "<p name=\"ID\" kind=\"18\">Name</p>"
                                              "<p name=\"FingerPrint\" kind=\"18\">")))
        << xml.toStdString();
    // The values change with each run, so only the positions of the two dates are compared.
    const qsizetype edate = xml.indexOf(QStringLiteral("<p name=\"EDate\" kind=\"4\">"));
    const qsizetype created = xml.indexOf(QStringLiteral("<p name=\"Created\" kind=\"4\">"));
    EXPECT_GT(edate, 0);
    EXPECT_GT(created, edate);
    EXPECT_FALSE(xml.contains(QStringLiteral("\"IsGroup\""))) << "false Booleans are defaults";
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</ci></TInfo2Items>")));
}

TEST(CollectionXml, RoundTripPlainValuesNestingAndFilter)
{
    TInfo2Items list;
    TInfo2Item* folder = list.Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("F"));
    TInfo2Item* e = folder->SubItems().AddEntry(icCreditCard);
    e->SetID(QStringLiteral("Card"));
    e->SetPass(QStringLiteral("  a<b&c"));
    e->SetComment(QStringLiteral("multi\nline"));
    e->GetFields()[0]->SetValue(QStringLiteral("4111"));
    TTANItem* tan = e->TANs().Add();
    tan->SetValue(QStringLiteral("77"));
    tan->Comment = QStringLiteral("tan comment");
    tan->Amount = 15000;
    e->SetURLs({QStringLiteral("https://x.example")});
    e->SetMarkAsSafe(true);

    const QByteArray xml = Save(list);
    // The leading blanks must stand in the file as they are, while < and & are escaped.
    EXPECT_TRUE(xml.contains("<p name=\"Pass\" kind=\"18\">  a&lt;b&amp;c</p>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<p name=\"MarkAsSafe\" kind=\"3\">True</p>"));
    EXPECT_TRUE(xml.contains("<p name=\"InfoClass\" kind=\"3\">icCreditCard</p>"));
    EXPECT_TRUE(xml.contains("<li>https://x.example</li>"));

    TInfo2Items back;
    // Loading replaces the list, so this item must be gone afterwards and the count must be 1, not
    // 2.
    back.Add()->SetID(QStringLiteral("replaced"));
    Load(xml, back);
    ASSERT_EQ(back.Count(), 1);
    ASSERT_EQ(back[0]->SubItems().Count(), 1);
    const TInfo2Item* b = back[0]->SubItems()[0];
    EXPECT_EQ(b->GetPass(), QStringLiteral("  a<b&c")) << "clear-text values keep their blanks";
    EXPECT_EQ(b->GetComment(), QStringLiteral("multi\nline"));
    EXPECT_EQ(b->InfoClass(), icCreditCard);
    EXPECT_EQ(b->GetFields()[0]->GetValue(), QStringLiteral("4111"));
    // A new card entry already has fields. Equal counts show that loading did not append the
    // stored ones to those.
    EXPECT_EQ(b->GetFields().Count(), e->GetFields().Count());
    EXPECT_EQ(b->TANs()[0]->GetValue(), QStringLiteral("77"));
    EXPECT_EQ(b->TANs()[0]->Comment, QStringLiteral("tan comment"));
    EXPECT_EQ(b->TANs()[0]->Amount, 15000);
    EXPECT_TRUE(b->MarkAsSafe());
    EXPECT_EQ(b->URLs().size(), 1);

    // Folders are asked too; a refused folder takes its content along.
    QStringList asked;
    // The folder passes and the card is refused, so the file holds an empty folder. The list of
    // IDs shows that a parent is asked before its content.
    const QByteArray entriesOut = Save(list, [&](TInfo2Items&, TInfo2Item& item, bool& allow) {
        asked << item.ID();
        allow = item.IsGroup();
    });
    EXPECT_EQ(asked, (QStringList{QStringLiteral("F"), QStringLiteral("Card")}));
    TInfo2Items filtered;
    Load(entriesOut, filtered);
    ASSERT_EQ(filtered.Count(), 1);
    EXPECT_TRUE(filtered[0]->IsGroup());
    EXPECT_EQ(filtered[0]->SubItems().Count(), 0);
    // Both filters write to the same list, so it must be emptied between the two runs.
    asked.clear();
    const QByteArray none = Save(list, [&](TInfo2Items&, TInfo2Item& item, bool& allow) {
        asked << item.ID();
        allow = false;
    });
    EXPECT_EQ(asked, QStringList{QStringLiteral("F")}) << "nothing below a refused folder is asked";
    TInfo2Items empty;
    Load(none, empty);
    EXPECT_EQ(empty.Count(), 0);
}

TEST(CollectionXml, OddInput)
{
    TInfo2Items list;
    // Empty input is an error and not an empty collection.
    EXPECT_THROW(Load(QByteArray(), list), Exception);
    // A kind that does not fit its property is skipped; unknown names are ignored.
    Load("<TInfo2Items><ci><p name=\"Importance\" kind=\"18\">x</p><p name=\"Nope\" kind=\"1\">1</p>"
         "<p name=\"ID\" kind=\"18\">ok</p><p name=\"InfoClass\" kind=\"3\">icBogus</p></ci></TInfo2Items>",
         list);
    // The bad properties stand around a good one, and the entry is still created with its ID.
    // Importance, given with a string kind, stays at 1, and the unknown class name leaves
    // icPassword, so a bad value does not cost the rest of the entry.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->ID(), QStringLiteral("ok"));
    EXPECT_EQ(list[0]->Importance(), 1);
    EXPECT_EQ(list[0]->InfoClass(), icPassword);
}

} // namespace
