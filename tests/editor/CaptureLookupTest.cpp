// The lookup of an existing entry for a captured web log-in.
#include "DialogTestEnv.h"
#include "editor/flBrowserEntryLookup.h"
#include "editor/flOldPasswords.h"
#include "shell/flEntryDialogSeams.h"
#include "model/flPassFile.h"

#include <gtest/gtest.h>

namespace {

// Runs a captured address, user name and password through FindExistingBrowserEntry and checks
// which stored entry comes back. The lookup is given no database: it works on the one behind the
// current view, so the fixture puts a fake view over its own database in that place first. The
// first test fills one tree and sends a table of captures through Find, which turns the result
// into an entry ID. The second reaches the same lookup through EntryDialogs(), before and after
// registration.
struct TCapture {
    QString Url, User, Pass;
};

class CaptureLookupTest : public ::testing::Test {
protected:
    // The stored password is "secret" while the table's captures carry "pw" or nothing, so a hit
    // proves that the password is not compared. The entry is returned so that a test can go on to
    // deny access to it, seal it or move it.
    TInfo2Item* Add(TInfo2Items& list, const QString& name, const QString& url, const QString& user,
                    const QStringList& masks = {})
    {
        TInfo2Item* e = AddEntry(list, icPassword, name);
        e->SetURL(url);
        e->SetLogin(user);
        e->SetPass(QStringLiteral("secret"));
        e->SetURLs(masks);
        return e;
    }
    QString Find(const TCapture& c, int* choiceOut = nullptr)
    {
        TInfo2Item captured;
        captured.SetURL(c.Url);
        captured.SetLogin(c.User);
        captured.SetPass(c.Pass);
        int choice = 5;
        TInfo2Item marker;
        TInfo2Item* folder = &marker;
        TInfo2Item* found = FindExistingBrowserEntry(nullptr, QStringLiteral("page"), &captured, choice, folder);
        EXPECT_EQ(folder, &marker) << "the folder is left unchanged";
        if (choiceOut)
            *choiceOut = choice;
        return found ? found->ID() : QStringLiteral("<none>");
    }
    // The view points to db and the scope to the view, so the order of these three members
    // matters: they are destroyed in reverse, and the scope ends while both still exist.
    TPassFile db;
    TFakeStorageView view{&db};
    TActiveViewScope active{&view};
};

TEST_F(CaptureLookupTest, EdgeCases)
{
    TInfo2Items& top = db.Passwords();
    TInfo2Item* first = AddFolder(top, QStringLiteral("A"));
    // Masked entry comes first in the walk; the exact one later: the exact pass wins.
    Add(first->SubItems(), QStringLiteral("mask-shop"), QStringLiteral("https://other.example"),
        QStringLiteral("ann"), {QStringLiteral("*shop.example/*")});
    Add(top, QStringLiteral("exact-shop"), QStringLiteral("https://shop.example/cart"), QStringLiteral("ann"));
    Add(first->SubItems(), QStringLiteral("mask-only"), QStringLiteral("https://elsewhere.example"),
        QStringLiteral("bob"), {QStringLiteral("*mail.example/*")});
    Add(top, QStringLiteral("plain-site"), QStringLiteral("http://example.com/login/"), QStringLiteral("Carol"));
    // Two matches in different folders: the depth-first first.
    TInfo2Item* second = AddFolder(top, QStringLiteral("B"));
    Add(second->SubItems(), QStringLiteral("deep-first"), QStringLiteral("https://twice.example"),
        QStringLiteral("dan"));
    Add(top, QStringLiteral("deep-second"), QStringLiteral("https://twice.example"), QStringLiteral("dan"));
    // Matching but sealed or unreadable.
    Add(top, QStringLiteral("unreadable"), QStringLiteral("https://locked.example"), QStringLiteral("eve"))
        ->SetAccessDenyFlag(arRead);
    TInfo2Item* sealed = Add(top, QStringLiteral("sealed"), QStringLiteral("https://sealed.example"),
                             QStringLiteral("fay"));
    // The seal names the entry by its fingerprint and comes from another user than the current
    // one. The access policy has to be on for it to count.
    db.AccessPolicy = true;
    db.UserID = QStringLiteral("me");
    TFRDAccessRights* seal = db.AccessPermissions().Add();
    seal->Issuer = QStringLiteral("boss");
    seal->SealStatus = ssApprovalRequested;
    seal->ItemAllowRights << sealed->FingerPrint() + QStringLiteral("=8192");
    // In the recycle bin: never searched.
    Add(top, QStringLiteral("binned"), QStringLiteral("https://bin.example"), QStringLiteral("gus"))
        ->SetCollection(&db.TrashCan());

    struct TCase {
        const char* Name;
        TCapture Capture;
        QString Expected;
    };
    const std::vector<TCase> cases = {
        {"secure scheme, www., path, query; user differs in case",
         {"https://www.example.com/login?next=1", "carol", "pw"}, "plain-site"},
        {"exact address beats an earlier mask", {"https://shop.example/cart", "ANN", "pw"}, "exact-shop"},
        {"mask found by the second pass", {"https://mail.example/inbox", "bob", "pw"}, "mask-only"},
        {"mask needs the same user", {"https://mail.example/inbox", "bobby", "pw"}, "<none>"},
        {"depth-first first of two", {"https://twice.example", "dan", "pw"}, "deep-first"},
        {"unreadable never returned", {"https://locked.example", "eve", "pw"}, "<none>"},
        {"sealed never returned", {"https://sealed.example", "fay", "pw"}, "<none>"},
        {"recycle bin not searched", {"https://bin.example", "gus", "pw"}, "<none>"},
        {"empty user name", {"https://shop.example/cart", "", "pw"}, "<none>"},
        {"empty password", {"https://shop.example/cart", "ann", ""}, "<none>"},
        {"nothing matches", {"https://nowhere.example", "ann", "pw"}, "<none>"},
    };
    for (const TCase& c : cases) {
        int choice = -1;
        EXPECT_EQ(Find(c.Capture, &choice), c.Expected) << c.Name;
        // Holds for hits and misses alike: the 5 that Find passes in must come back as 0.
        EXPECT_EQ(choice, 0) << c.Name;
    }
    // No working database in the active view.
    TFakeStorageView empty(nullptr);
    SetCurrentView(&empty);
    EXPECT_EQ(Find({"https://shop.example/cart", "ann", "pw"}), QStringLiteral("<none>"));
}

TEST_F(CaptureLookupTest, TheShellSeamFindsNothingUntilRegisteredThenTheLookup)
{
    Add(db.Passwords(), QStringLiteral("site"), QStringLiteral("https://site.example"), QStringLiteral("ann"));
    TInfo2Item captured;
    captured.SetURL(QStringLiteral("https://site.example"));
    captured.SetLogin(QStringLiteral("ann"));
    captured.SetPass(QStringLiteral("pw"));
    int choice = 3;
    TInfo2Item* folder = nullptr;
    // Empties the shared table of dialog functions first, so the result does not depend on what
    // ran earlier in the process. Even with nothing registered the call must work, return null and
    // set choice from 3 to 0.
    SetEntryDialogs({});
    EXPECT_EQ(EntryDialogs().FindExistingBrowserEntry(nullptr, QString(), &captured, choice, folder), nullptr);
    EXPECT_EQ(choice, 0);
    RegisterEntryDialogs();
    TInfo2Item* found = EntryDialogs().FindExistingBrowserEntry(nullptr, QString(), &captured, choice, folder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ID(), QStringLiteral("site"));
}

} // namespace

