// The favourites list of a view without the view: order, case, moves and the ".fav" file of a
// server database.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "views/flViewFavorites.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ViewFavoritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        File.LocalFileName = Dir.filePath(QStringLiteral("work.copy.frl"));
        File.Location = flFRDServer;
        Database = std::make_unique<TPassFile>();
        for (const char* finger : {"AAAA", "BBBB", "CCCC", "DDDD"}) {
            TInfo2Item* item = Database->Passwords().AddEntry(icPassword);
            item->SetFingerPrint(QString::fromLatin1(finger));
            Items.push_back(item);
        }
    }
    void Set(QStringList list) { Database->Favorites = std::move(list); }
    QStringList List() const { return Database->Favorites; }

    QTemporaryDir Dir;
    TCurFile File;
    std::unique_ptr<TPassFile> Database;
    std::vector<TInfo2Item*> Items;
    TViewFavorites Favorites{File, Database};
};

TEST_F(ViewFavoritesTest, FingerprintsCountWithoutRegardToCase)
{
    // Stored by another client in lower case (and twice).
    Set({QStringLiteral("bbbb"), QStringLiteral("AAAA"), QStringLiteral("Bbbb")});
    EXPECT_EQ(Favorites.IndexOf(QStringLiteral("BBBB")), 0);
    EXPECT_TRUE(Favorites.Contains(Items[1]));
    EXPECT_FALSE(Favorites.Add(Items[1]));
    EXPECT_FALSE(Favorites.Add(Items[0]));
    EXPECT_EQ(List().size(), 3);
    // Removing takes every copy, whatever its case.
    EXPECT_TRUE(Favorites.Remove(Items[1]));
    EXPECT_EQ(List(), QStringList{QStringLiteral("AAAA")});
    EXPECT_FALSE(Favorites.Remove(Items[1]));
    // Added at the end, in the item's own spelling.
    EXPECT_TRUE(Favorites.Add(Items[2]));
    EXPECT_EQ(List(), (QStringList{QStringLiteral("AAAA"), QStringLiteral("CCCC")}));
    EXPECT_FALSE(Favorites.Add(nullptr));
    EXPECT_FALSE(Favorites.Remove(nullptr));
}

TEST_F(ViewFavoritesTest, SwapAndMoveKeepEveryFavouriteOnce)
{
    const QStringList start{QStringLiteral("AAAA"), QStringLiteral("BBBB"), QStringLiteral("CCCC"),
                            QStringLiteral("DDDD")};
    struct Case {
        const char* what;
        std::function<bool(TViewFavorites&, const std::vector<TInfo2Item*>&)> run;
        bool changed;
        QStringList after;
    };
    const Case cases[] = {
        {"first up", [](auto& f, auto& i) { return f.Swap(i[0], -1); }, false, start},
        {"last down", [](auto& f, auto& i) { return f.Swap(i[3], 1); }, false, start},
        {"first down", [](auto& f, auto& i) { return f.Swap(i[0], 1); }, true,
         {QStringLiteral("BBBB"), QStringLiteral("AAAA"), QStringLiteral("CCCC"), QStringLiteral("DDDD")}},
        {"last up", [](auto& f, auto& i) { return f.Swap(i[3], -1); }, true,
         {QStringLiteral("AAAA"), QStringLiteral("BBBB"), QStringLiteral("DDDD"), QStringLiteral("CCCC")}},
        {"drag up onto the second", [](auto& f, auto& i) { return f.MoveTo(i[3], i[1]); }, true,
         {QStringLiteral("AAAA"), QStringLiteral("DDDD"), QStringLiteral("BBBB"), QStringLiteral("CCCC")}},
        {"drag down onto the third", [](auto& f, auto& i) { return f.MoveTo(i[0], i[2]); }, true,
         {QStringLiteral("BBBB"), QStringLiteral("CCCC"), QStringLiteral("AAAA"), QStringLiteral("DDDD")}},
        {"drag onto itself", [](auto& f, auto& i) { return f.MoveTo(i[2], i[2]); }, false, start},
    };
    for (const Case& c : cases) {
        Set(start);
        EXPECT_EQ(c.run(Favorites, Items), c.changed) << c.what;
        EXPECT_EQ(List(), c.after) << c.what;
    }
    // An entry that is no favourite moves nothing, and nothing moves onto it.
    Set({QStringLiteral("AAAA"), QStringLiteral("BBBB")});
    EXPECT_FALSE(Favorites.Swap(Items[2], -1));
    EXPECT_FALSE(Favorites.MoveTo(Items[2], Items[0]));
    EXPECT_FALSE(Favorites.MoveTo(Items[0], Items[2]));
    EXPECT_EQ(List(), (QStringList{QStringLiteral("AAAA"), QStringLiteral("BBBB")}));
}

TEST_F(ViewFavoritesTest, ServerDatabaseKeepsThemInItsOwnFile)
{
    // Beside the local copy, only the last extension changed.
    EXPECT_EQ(Favorites.FileName(), Dir.filePath(QStringLiteral("work.copy.fav")));
    Set({QStringLiteral("CCCC"), QStringLiteral("AAAA")});
    Favorites.SaveApart();
    ASSERT_TRUE(QFileInfo::exists(Favorites.FileName()));
    // Encrypted: no fingerprint readable in the file.
    QFile f(Favorites.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("CCCC"));

    // The view's database is replaced (locked and opened again): the list is read into the new one.
    const std::unique_ptr<TPassFile> before = std::move(Database);
    Database = std::make_unique<TPassFile>();
    Database->Favorites = {QStringLiteral("stale")};
    Favorites.LoadApart();
    EXPECT_EQ(List(), (QStringList{QStringLiteral("CCCC"), QStringLiteral("AAAA")}));

    // A database of any other place saves them with itself: no file written.
    File.Location = flLocal;
    QFile::remove(Favorites.FileName());
    Favorites.SaveApart();
    EXPECT_FALSE(QFileInfo::exists(Favorites.FileName()));

    // Without a database nothing is kept and nothing fails.
    Database.reset();
    File.Location = flFRDServer;
    EXPECT_EQ(Favorites.IndexOf(QStringLiteral("AAAA")), -1);
    EXPECT_FALSE(Favorites.Add(Items[0]));
    EXPECT_FALSE(Favorites.Swap(Items[0], 1));
    Favorites.SaveApart();
    EXPECT_FALSE(QFileInfo::exists(Favorites.FileName()));
}

} // namespace
