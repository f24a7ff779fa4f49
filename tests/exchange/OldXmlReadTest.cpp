// The import reads exchange documents with the model's reader of the older XML layout.
#include "TestSupport.h"

#include "exchange/Writer.XML.FerrolockKeep.h"
#include "model/flInfoItems.h"
#include "model/flOldXml.h"

#include <QFile>
#include <QTemporaryDir>

// Two items in one group come back as a flat list of two: the group adds no entry of its own, and
// the items keep the order of the Add calls. The ASSERT lines stop the test before a missing item
// or a null field could be used.
TEST(ExchangeWriter, DocumentsReadBackThroughTheOlderLayoutReader)
{
    LocaleScope locale("en-US");
    auto xml = TFerrolockKeepXML::New();
    xml->AddSubGroup(QStringLiteral("Imported from Test"), QString(), QString(), 0);
    const IXMLNode item = xml->AddPassword(QStringLiteral("Mail & more"), QStringLiteral("me"), QStringLiteral("p<w>"),
                                           QString(), QString(), QString(), Serial(2021, 3, 5, 14, 7, 9),
                                           Serial(2022, 1, 31), 0, 0);
    xml->AddCustomField(item, QStringLiteral("PIN"), QStringLiteral("12\"34"), kVisibleUnstated);
    xml->AddRemoteDesktopConnection(QStringLiteral("rdp"), QStringLiteral("u"), QString(), QStringLiteral("host"),
                                    QString(), QString(), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exchange.frlx"));
    {
        // The inner block destroys the QFile, which flushes and closes it, before the reader opens
        // the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SaveWriter(xml));
    }
    TInfo2Items list;
    ASSERT_TRUE(LoadOldXmlPassFileWithPassword(nullptr, list, path, QString()));
    ASSERT_EQ(list.Count(), 2);
    const TInfo2Item* mail = list[0];
    EXPECT_EQ(mail->ID(), QStringLiteral("Mail & more"));
    EXPECT_EQ(mail->GetLogin(), QStringLiteral("me"));
    EXPECT_EQ(mail->GetPass(), QStringLiteral("p<w>"));
    EXPECT_EQ(mail->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_EQ(mail->EDate(), Serial(2022, 1, 31));
    // The time passes through text with whole seconds, so the double may differ in its last
    // digits. 1e-6 of a day is about 0.09 seconds, tight enough to notice one lost second.
    EXPECT_NEAR(mail->CDate(), Serial(2021, 3, 5, 14, 7, 9), 1e-6);
    ASSERT_NE(mail->Fields().Find(QStringLiteral("PIN")), nullptr);
    EXPECT_EQ(mail->Fields().Find(QStringLiteral("PIN"))->GetValue(), QStringLiteral("12\"34"));
    EXPECT_EQ(list[1]->ID(), QStringLiteral("rdp"));
}
