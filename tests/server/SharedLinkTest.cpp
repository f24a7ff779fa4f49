/*
 * Checks how a shared link is written to XML, read back, copied, and given a new status as
 * openings are used up or time runs out. Save turns the written element into plain names and
 * values for comparison with a table, while RoundTrip sends the same output as text through Load.
 * SetEveryField and ExpectXmlFieldsEqual cover the same set of fields, so a new saved field has to
 * be added to both and to the table of expected attributes.
 */
#include "server/flSharedLinks.h"

#include <QDomDocument>
#include <QLocale>
#include <QMap>
#include <gtest/gtest.h>

#include <functional>

namespace {

using TAttrs = QMap<QString, QString>;

struct TSavedXml {
    // A map, so the order of attributes does not matter; the order of the child elements does.
    TAttrs Attrs;
    QStringList Children; // "name=text" in document order
};

TSavedXml Save(const TSharedLink& ALink)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("FLServerInfo"));
    doc.appendChild(root);
    ALink.SaveToXML(root);
    TSavedXml result;
    const QDomNamedNodeMap attrs = root.attributes();
    for (int i = 0; i < attrs.count(); ++i)
        result.Attrs.insert(attrs.item(i).nodeName(), attrs.item(i).nodeValue());
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        result.Children << child.tagName() + QLatin1Char('=') + child.text();
    return result;
}

TSharedLink Load(const QString& AXml)
{
    QDomDocument doc;
    // The cast suits Qt versions in which setContent returns a result object instead of a bool. A
    // parse error is recorded, but the reading goes on.
    EXPECT_TRUE(static_cast<bool>(doc.setContent(AXml))) << AXml.toStdString();
    TSharedLink link;
    // Fields the reader must overwrite, whatever they held.
    link.AccessMax = 77;
    link.QuorumN = 77;
    link.QuorumM = 77;
    link.Notes = QStringLiteral("stale");
    link.LoadFromXML(doc.documentElement());
    return link;
}

// Passing through text and not just the element tree also tests the escaping of characters such as
// & and <.
TSharedLink RoundTrip(const TSharedLink& ALink)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("FLServerInfo"));
    doc.appendChild(root);
    ALink.SaveToXML(root);
    return Load(doc.toString());
}

// ApprovedBy, RejectedBy, IsApproved and ExtendMinutes are not compared here; the test for
// AssignTo checks them itself.
void ExpectXmlFieldsEqual(const TSharedLink& A, const TSharedLink& B)
{
    EXPECT_EQ(A.ID, B.ID);
    EXPECT_EQ(A.UUIA, B.UUIA);
    EXPECT_EQ(A.UUID, B.UUID);
    EXPECT_EQ(A.Type, B.Type);
    EXPECT_EQ(A.Author, B.Author);
    EXPECT_EQ(A.DBID, B.DBID);
    EXPECT_EQ(A.EntryID, B.EntryID);
    EXPECT_DOUBLE_EQ(A.Created, B.Created);
    EXPECT_DOUBLE_EQ(A.Expires, B.Expires);
    EXPECT_EQ(A.AccessMax, B.AccessMax);
    EXPECT_EQ(A.AccessCount, B.AccessCount);
    EXPECT_EQ(A.Data, B.Data);
    EXPECT_EQ(A.IncludeTOTP, B.IncludeTOTP);
    EXPECT_EQ(A.Proto, B.Proto);
    EXPECT_EQ(A.InfoClass, B.InfoClass);
    EXPECT_EQ(A.Scope, B.Scope);
    EXPECT_EQ(A.Approvers, B.Approvers);
    EXPECT_EQ(A.Status, B.Status);
    EXPECT_EQ(A.Notes, B.Notes);
    EXPECT_EQ(A.Options, B.Options);
    EXPECT_EQ(A.QuorumN, B.QuorumN);
    EXPECT_EQ(A.ApprovalRequired, B.ApprovalRequired);
    EXPECT_EQ(A.QuorumM, B.QuorumM);
    EXPECT_EQ(A.DBName, B.DBName);
    EXPECT_EQ(A.EntryUser, B.EntryUser);
    EXPECT_EQ(A.EntryPath, B.EntryPath);
}

// Enumerations are saved as numbers: sltFile as 2, icPasskey as 13, slsExpired as 7. Reordering
// one of them would change the meaning of saved links, and the table below would fail.
void SetEveryField(TSharedLink& L)
{
    L.ID = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    L.UUIA = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    L.UUID = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
    L.Type = sltFile;
    L.Author = QStringLiteral("alice");
    L.DBID = QStringLiteral("{DB}");
    L.EntryID = QStringLiteral("{ENTRY}");
    // Quarters and halves are exact in binary, so the dates have a short text form and come back
    // unchanged.
    L.Created = 46000.25;
    L.Expires = 46000.5;
    L.AccessMax = 3;
    L.AccessCount = 2;
    L.Data = QStringLiteral("payload & <text>");
    L.IncludeTOTP = true;
    L.Proto = slpFlServer;
    L.InfoClass = icPasskey;
    L.Scope = QStringLiteral("bob,{GROUP}");
    L.Approvers = QStringLiteral("carol,dave,erin");
    L.Status = slsExpired;
    L.Notes = QStringLiteral("for the audit \"Q4\"");
    L.Options = kSharedLinkNeedsCode;
    L.QuorumN = 2;
    L.ApprovalRequired = true;
    L.QuorumM = 3;
    L.DBName = QStringLiteral("Team.frld");
    L.EntryUser = QStringLiteral("root");
    L.EntryPath = QStringLiteral("Servers\\Linux\\web01");
}

struct TSaveCase {
    const char* Name;
    std::function<void(TSharedLink&)> Setup;
    // The whole map is compared, so an unexpected attribute fails a case just as a missing one
    // does.
    TAttrs Attrs;
    QStringList Children;
};

} // namespace

TEST(SharedLinkXml, SavesExpectedItemsAndReadsThemBack)
{
    const TSaveCase cases[] = {
        {"defaults", [](TSharedLink&) {},
         {{"IncludeTOTP", "1"}, {"QuorumN", "1"}, {"QuorumM", "2"}}, {}},
        {"every field set", SetEveryField,
         {{"ID", "{11111111-2222-3333-4444-555555555555}"},
          {"UUIA", "0123456789abcdef0123456789abcdef01234567"},
          {"UUID", "89abcdef0123456789abcdef0123456789abcdef"},
          {"Type", "2"}, {"Author", "alice"}, {"DBID", "{DB}"}, {"EntryID", "{ENTRY}"},
          {"Created", "46000.25"}, {"Expires", "46000.5"}, {"AccessMax", "3"}, {"AccessCount", "2"},
          {"IncludeTOTP", "1"}, {"InfoClass", "13"}, {"Proto", "1"}, {"DBName", "Team.frld"},
          {"EntryPath", "Servers\\Linux\\web01"}, {"EntryUser", "root"}, {"ApprovalRequired", "1"},
          {"Status", "7"}, {"Scope", "bob,{GROUP}"}, {"Approvers", "carol,dave,erin"}, {"Options", "1"},
          {"QuorumN", "2"}, {"QuorumM", "3"}},
         {"Data=payload & <text>", "Notes=for the audit \"Q4\""}},
        {"zeroes and false are left out",
         [](TSharedLink& L) {
             // The reader takes missing items as false and 0, so leaving them out loses nothing.
             L.IncludeTOTP = false;
             L.QuorumN = 0;
             L.QuorumM = 0;
         },
         {}, {}},
        {"dates at or below one day are left out",
         [](TSharedLink& L) {
             // Exactly 1.0 is the border and is still left out; only a later date is written.
             L.Created = 1.0;
             L.Expires = 0.5;
             // A maximum of 0 must be written, since the reader takes a missing one as 1 and the
             // link would come back with one opening allowed.
             L.AccessMax = 0;
         },
         {{"IncludeTOTP", "1"}, {"QuorumN", "1"}, {"QuorumM", "2"}, {"AccessMax", "0"}}, {}},
    };
    for (const TSaveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSharedLink link;
        c.Setup(link);
        const TSavedXml saved = Save(link);
        EXPECT_EQ(saved.Attrs, c.Attrs);
        EXPECT_EQ(saved.Children, c.Children);
        TSharedLink expected = link;
        // A date that was left out reads back as 0, so 1.0 and 0.5 are both expected as 0 after
        // the round trip.
        if (expected.Created <= 1.0)
            expected.Created = 0;
        if (expected.Expires <= 1.0)
            expected.Expires = 0;
        ExpectXmlFieldsEqual(RoundTrip(link), expected);
    }
}

TEST(SharedLinkXml, ReaderDefaultsAndDecimalSeparators)
{
    const TSharedLink empty = Load(QStringLiteral("<FLServerInfo/>"));
    // Load filled these fields with 77 and "stale" beforehand, so the values seen here come from
    // the reader. The quorum becomes 0 and not the 1 and 2 of a new link.
    EXPECT_EQ(empty.AccessMax, 1);
    EXPECT_EQ(empty.QuorumN, 0);
    EXPECT_EQ(empty.QuorumM, 0);
    EXPECT_FALSE(empty.IncludeTOTP);
    EXPECT_FALSE(empty.ApprovalRequired);
    EXPECT_TRUE(empty.Notes.isEmpty());
    EXPECT_EQ(empty.Status, slsPending);

    // A comma is read like a point, so "46000,75" gives 46000.75. Text that is no number gives 0,
    // as does the missing Expires in the last row.
    struct {
        const char* Xml;
        TDateTime Created;
        TDateTime Expires;
    } dates[] = {
        {R"(<r Created="46000.75" Expires="46001.5"/>)", 46000.75, 46001.5},
        {R"(<r Created="46000,75" Expires="46001,5"/>)", 46000.75, 46001.5},
        {R"(<r Created="garbage"/>)", 0, 0},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.Xml);
        const TSharedLink link = Load(QString::fromUtf8(d.Xml));
        EXPECT_DOUBLE_EQ(link.Created, d.Created);
        EXPECT_DOUBLE_EQ(link.Expires, d.Expires);
    }

    // Ordinals the enumerations do not know fall back to their first value.
    const TSharedLink odd = Load(QStringLiteral(R"(<r Type="9" Proto="5" Status="42" InfoClass="99" IncludeTOTP="true"/>)"));
    EXPECT_EQ(odd.Type, sltEntry);
    EXPECT_EQ(odd.Proto, slpHttps);
    EXPECT_EQ(odd.Status, slsPending);
    EXPECT_EQ(odd.InfoClass, icPassword);
    // The word "true" is accepted as well as the "1" that the writer uses.
    EXPECT_TRUE(odd.IncludeTOTP);
}

TEST(SharedLinkXml, DatesUseAPointUnderACommaLocale)
{
    // A default-constructed QLocale holds the default in force at this moment, so it must be taken
    // before the change to be able to restore it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TSharedLink link;
    link.Created = 46000.25;
    link.Expires = 46002.125;
    const TSavedXml xml = Save(link);
    // Restored before the checks, because the default locale applies to the whole process and
    // would affect later tests.
    QLocale::setDefault(saved);
    EXPECT_EQ(xml.Attrs.value(QStringLiteral("Created")), QStringLiteral("46000.25"));
    EXPECT_EQ(xml.Attrs.value(QStringLiteral("Expires")), QStringLiteral("46002.125"));
}

TEST(SharedLink, AssignToCopiesEveryField)
{
    TSharedLink source;
    SetEveryField(source);
    source.ApprovedBy = QStringList{QStringLiteral("carol")};
    source.RejectedBy = QStringList{QStringLiteral("dave"), QStringLiteral("erin")};
    source.IsApproved = true;
    source.ExtendMinutes = 120;
    TSharedLink dest;
    // The old name must be gone afterwards: the list is replaced, not added to.
    dest.ApprovedBy = QStringList{QStringLiteral("old")};
    source.AssignTo(dest);
    ExpectXmlFieldsEqual(dest, source);
    EXPECT_EQ(dest.ApprovedBy, source.ApprovedBy);
    EXPECT_EQ(dest.RejectedBy, source.RejectedBy);
    EXPECT_TRUE(dest.IsApproved);
    EXPECT_EQ(dest.ExtendMinutes, 120);
    EXPECT_EQ(SharedLinkProtocolName(slpHttps), QStringLiteral("https"));
    EXPECT_EQ(SharedLinkProtocolName(slpFlServer), QStringLiteral("fl-server"));
}

TEST(SharedLink, UpdateStatusTable)
{
    const TDateTime now = 46000.5;
    // A quarter of a day is six hours.
    const TDateTime past = now - 0.25;
    const TDateTime future = now + 0.25;
    // Used-up openings are looked at first, so 1 of 1 with a past date ends as consumed and not as
    // expired. A past date then changes only pending and available links; those awaiting approval,
    // approved, rejected or revoked keep their status.
    struct {
        const char* Name;
        int32_t AccessMax;
        int32_t AccessCount;
        TDateTime Expires;
        TSharedLinkStatus Before;
        TSharedLinkStatus After;
    } cases[] = {
        {"consumed before expiry", 2, 2, future, slsAvailable, slsConsumed},
        {"consumed beats expiry", 1, 1, past, slsPending, slsConsumed},
        {"over-consumed", 1, 3, future, slsApproved, slsConsumed},
        {"no openings allowed", 0, 0, future, slsPendingApproval, slsConsumed},
        {"pending expires", 2, 1, past, slsPending, slsExpired},
        {"available expires", 2, 0, past, slsAvailable, slsExpired},
        {"pending approval stays", 2, 0, past, slsPendingApproval, slsPendingApproval},
        {"approved stays", 2, 0, past, slsApproved, slsApproved},
        {"rejected stays", 2, 0, past, slsRejected, slsRejected},
        {"revoked stays", 2, 0, past, slsRevoked, slsRevoked},
        {"available within lifetime", 2, 1, future, slsAvailable, slsAvailable},
        {"pending within lifetime", 1, 0, future, slsPending, slsPending},
        // Counts at the ends of their range, as a server may send them.
        {"lowest maximum", INT32_MIN, 1, future, slsAvailable, slsConsumed},
        {"highest maximum, negative count", INT32_MAX, -5, future, slsAvailable, slsAvailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSharedLink link;
        // The last two rows need a direct comparison: the 32-bit differences INT32_MIN - 1 and
        // INT32_MAX - (-5) would overflow.
        link.AccessMax = c.AccessMax;
        link.AccessCount = c.AccessCount;
        link.Expires = c.Expires;
        link.Status = c.Before;
        // The time is passed in, so the results do not depend on the clock.
        link.UpdateStatus(now);
        EXPECT_EQ(link.Status, c.After);
    }
}
