// The server directory in memory: lookups, names and how database-list replies replace it.
#include "server/flServerData.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject Json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Each test starts from a freshly loaded directory and relies on its order: alice is user 0, bob
// 1, bobby 2, admin 3. The ids of bob ("u-b") and bobby ("U-B") differ in case alone, so they
// count as duplicates of one id.
class ServerDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Data.LoadFromJson(Json(R"({
            "files": [{"name": "team.frle", "id": "F-1", "rights": "rw", "comments": "shared"}],
            "users": [{"name": "alice", "id": "U-A", "fullname": "Alice Archer", "email": "a@x", "roles": "0"},
                      {"name": "bob", "id": "u-b", "fullname": "Bob Baker", "roles": "x"},
                      {"name": "bobby", "id": "U-B", "fullname": "Second Bob", "roles": "1"},
                      {"name": "admin", "id": "3e1c7d24-5f0b-4c63-a1e8-0d2f7b9c4a61", "roles": "0"}],
            "groups": [{"name": "devs", "id": "G-D", "description": "Developers", "email": "d@x"}]})"));
    }
    TFLServerData Data;
};

} // namespace

TEST_F(ServerDataTest, NamesOfUsersAndGroups)
{
    // Ids may be parted by semicolons or commas. The names come in the order asked for, and an
    // unknown id such as "missing" leaves neither a gap nor a separator.
    EXPECT_EQ(Data.UserOrGroupNames(QStringLiteral("U-A;G-D,missing")), QStringLiteral("alice, devs"));
    EXPECT_EQ(Data.UserOrGroupNames(QStringLiteral(" g-d , u-a ;")), QStringLiteral("devs, alice"));
    EXPECT_EQ(Data.UserOrGroupNames(QStringLiteral("nobody;none")), QString());
    EXPECT_EQ(Data.UserOrGroupNames(QString()), QString());
    // The single form adds the full name in parentheses if there is one; the group has none and
    // gives its bare name. Files are not searched, so "F-1" finds nothing.
    EXPECT_EQ(Data.UserOrGroupName(QStringLiteral("u-a")), QStringLiteral("alice (Alice Archer)"));
    EXPECT_EQ(Data.UserOrGroupName(QStringLiteral("G-D")), QStringLiteral("devs"));
    EXPECT_EQ(Data.UserOrGroupName(QStringLiteral("F-1")), QString());
    EXPECT_EQ(Data.FindUserOrGroupByID(QStringLiteral("g-d")), Data.ServerGroups.GetItem(0));
}

TEST_F(ServerDataTest, LookupsIgnoreCaseAndKeepTheFirstMatch)
{
    // "U-B" is bobby's exact spelling, yet bob answers: the earlier position counts, not the
    // better match.
    EXPECT_EQ(Data.ServerUsers.FindById(QStringLiteral("U-B"))->Name, QStringLiteral("bob"));
    EXPECT_EQ(Data.ServerFiles.FindById(QStringLiteral("f-1"))->Comments, QStringLiteral("shared"));
    EXPECT_EQ(Data.ServerUsers.FindById(QStringLiteral("nope")), nullptr);
    // The index follows additions, deletions and a changed id.
    TFLServerUser* carol = Data.ServerUsers.Add();
    // The id is set after Add has returned, so a lookup must notice ids written straight into an
    // item.
    carol->ID = QStringLiteral("U-C");
    carol->Name = QStringLiteral("carol");
    EXPECT_EQ(Data.ServerUsers.FindById(QStringLiteral("u-c")), carol);
    // Removing bob uncovers the duplicate behind him, which must now answer for the id.
    Data.ServerUsers.Delete(1);
    EXPECT_EQ(Data.ServerUsers.FindById(QStringLiteral("u-b"))->Name, QStringLiteral("bobby"));
    Data.ServerUsers.GetItem(0)->ID = QStringLiteral("U-Z");
    EXPECT_EQ(Data.ServerUsers.FindById(QStringLiteral("U-A")), nullptr);
}

TEST_F(ServerDataTest, SuperAdministrators)
{
    EXPECT_FALSE(Data.ServerUsers.FindById(QStringLiteral("U-A"))->IsSuperAdmin());
    EXPECT_FALSE(Data.ServerUsers.FindById(QStringLiteral("U-B"))->IsSuperAdmin()); // the first "U-B"
    EXPECT_EQ(Data.ServerUsers.GetItem(1)->Roles, 0u); // "x" is no number
    EXPECT_TRUE(Data.ServerUsers.GetItem(2)->IsSuperAdmin());
    const TFLServerUser* admin = Data.ServerUsers.GetItem(3);
    EXPECT_EQ(admin->Roles, 0u);
    // Roles is 0 here as it is for alice, so the number alone does not decide who is a super
    // administrator.
    EXPECT_TRUE(admin->IsSuperAdmin());
}

TEST_F(ServerDataTest, EachPresentArrayReplacesItsCollection)
{
    Data.LoadFromJson(Json(R"({"users": [{"name": "zed", "id": "U-Z"}]})"));
    ASSERT_EQ(Data.ServerUsers.Count(), 1);
    EXPECT_EQ(Data.ServerUsers.GetItem(0)->FullName, QString());
    EXPECT_EQ(Data.ServerGroups.Count(), 1);
    EXPECT_EQ(Data.ServerFiles.Count(), 1);
    // An empty array is present and so clears the files; a string under "groups" is no array and
    // leaves the group in place.
    Data.LoadFromJson(Json(R"({"files": [], "groups": "not a list"})"));
    EXPECT_EQ(Data.ServerFiles.Count(), 0);
    EXPECT_EQ(Data.ServerGroups.Count(), 1);
    EXPECT_EQ(&FLServerData(), &FLServerData());
}

// A loaded directory's texts share blocks: copies must outlive the directory, changes to a copy
// or an item must touch nothing else, and every text stays terminated as strings are.
TEST_F(ServerDataTest, TextsAreIndependentStringsThatOutliveTheDirectory)
{
    QString name = Data.ServerUsers.GetItem(0)->Name;
    QString full = Data.ServerUsers.GetItem(0)->FullName;
    EXPECT_EQ(name.utf16()[name.size()], u'\0');
    // Longer text needs room of its own: growing in place could overwrite a neighbour in the
    // shared block, which the next checks would show.
    Data.ServerUsers.GetItem(1)->Name += QStringLiteral("!");
    EXPECT_EQ(Data.ServerUsers.GetItem(1)->Name, QStringLiteral("bob!"));
    EXPECT_EQ(Data.ServerUsers.GetItem(2)->Name, QStringLiteral("bobby"));
    EXPECT_EQ(Data.ServerUsers.GetItem(1)->FullName, QStringLiteral("Bob Baker"));
    Data.Clear();
    Data.LoadFromJson(Json(R"({"users": [{"name": "zed", "id": "U-Z", "fullname": "Zed Zulu"}]})"));
    EXPECT_EQ(name, QStringLiteral("alice"));
    EXPECT_EQ(full, QStringLiteral("Alice Archer"));
    full = QString(); // name alone holds its block now and may grow where it lies
    name += QStringLiteral(" and more");
    EXPECT_EQ(name, QStringLiteral("alice and more"));
    EXPECT_EQ(Data.ServerUsers.GetItem(0)->FullName, QStringLiteral("Zed Zulu"));
}

TEST(ServerDirectoryIndex, ManyIdsFindTheirFirstItemWithoutRegardToCase)
{
    TFLServerUsers users;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        TFLServerUser* u = users.Add();
        u->ID = QStringLiteral("\u00c4rger-%1").arg(i);
        u->Name = QString::number(i);
    }
    // Every seventh id gets a second holder without a name, 429 in all (0, 7, up to 2996). Were
    // one of them found, the name check below would fail.
    for (int i = 0; i < n; i += 7) users.Add()->ID = QStringLiteral("\u00e4RGER-%1").arg(i); // later duplicates
    for (int i = 0; i < n; ++i) {
        const TFLServerUser* u = users.FindById(QStringLiteral("\u00e4rger-%1").arg(i));
        ASSERT_NE(u, nullptr) << i;
        EXPECT_EQ(u->Name, QString::number(i));
    }
    EXPECT_EQ(users.FindById(QStringLiteral("\u00e4rger-%1").arg(n)), nullptr);
    EXPECT_EQ(users.FindById(QString()), nullptr);
    // An ASCII id and a query that folds to it from outside ASCII (the Kelvin sign folds to "k").
    users.Add()->ID = QStringLiteral("KELVIN-1");
    EXPECT_EQ(users.FindById(QStringLiteral("\u212Aelvin-1")), users.GetItem(users.Count() - 1));
    users.GetItem(5)->ID = QStringLiteral("moved");
    // The id of item 5 was changed in place, so the index is rebuilt. Five is no multiple of
    // seven: no duplicate is left to answer for the old id.
    users.Reindex();
    EXPECT_EQ(users.FindById(QStringLiteral("MOVED")), users.GetItem(5));
    EXPECT_EQ(users.FindById(QStringLiteral("\u00c4rger-5")), nullptr);
}
