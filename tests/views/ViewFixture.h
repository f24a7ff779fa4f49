/*
 * Builds one in-memory database and gives display tests pointers to the items they check.
 * BuildFixture adds items to the lists of a new TPassFile through AddFolder and AddEntry, fills in
 * their values, rebuilds the index and returns a TFixtureDb that owns the database.
 * TDisplayTestBase prepares the surroundings (a private home, the data module, the shared texts)
 * but does not build the database; it leaves that call to the test.
 */
#pragma once
// A database built in code for the display tests: nested folders, every entry kind, an expired
// entry, categories "abc", "ABC" and none, favourites (a folder, an entry and a missing one),
// a template, recycle-bin items and a custom icon.
#include "model/flPassFile.h"
#include "model/flCurFile.h"
#include "platform/flDateTime.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"
#include "shell/flMainFrame.h"
#include "../support/PrivateHome.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace viewtest {

// Both the Mail entry and the icECCard entry get this password, so finding it in some output does
// not tell which of the two it came from.
inline const QString kPlainPassword = QStringLiteral("Pl4in-Secret-Password!");
inline const QString kTotpSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Db owns the items; the raw pointers are for use while it lives. Mail and NoCategory are also in
// ByKind, so a change through one pointer shows through the other.
struct TFixtureDb {
    std::unique_ptr<TPassFile> Db = std::make_unique<TPassFile>();
    TInfo2Item* Work = nullptr;
    TInfo2Item* Projects = nullptr;
    TInfo2Item* Home = nullptr;
    TInfo2Item* Deep = nullptr;
    TInfo2Item* Mail = nullptr;
    TInfo2Item* Expired = nullptr;
    TInfo2Item* NoCategory = nullptr;
    TInfo2Item* Trashed = nullptr;
    TInfo2Item* Template = nullptr;
    std::map<TInfoClass, TInfo2Item*> ByKind;
};

inline TInfo2Item* AddFolder(TInfo2Items& list, const QString& name, const QString& finger)
{
    TInfo2Item* f = list.Add();
    f->SetIsGroup(true);
    f->SetID(name);
    f->SetFingerPrint(finger);
    f->SetImageIndex(3);
    return f;
}

inline TInfo2Item* AddEntry(TInfo2Items& list, TInfoClass kind, const QString& name, const QString& finger)
{
    TInfo2Item* e = list.AddEntry(kind);
    e->SetID(name);
    e->SetFingerPrint(finger);
    return e;
}

inline std::unique_ptr<TFixtureDb> BuildFixture()
{
    auto f = std::make_unique<TFixtureDb>();
    TPassFile& db = *f->Db;
    f->Work = AddFolder(db.Passwords(), "Work", "F-WORK");
    f->Work->SetCategory("abc");
    f->Projects = AddFolder(f->Work->SubItems(), "Projects", "F-PROJECTS");
    f->Deep = AddEntry(f->Projects->SubItems(), icPassword, "Deep entry", "E-DEEP");
    f->Deep->SetCategory("abc");
    f->Home = AddFolder(db.Passwords(), "  Home  ", "F-HOME");

    // The position in this array is the numeric TInfoClass value, so the order must follow the
    // enum. It holds 14 names; with a larger kInfoClassCount the remaining ones would be null
    // pointers.
    const char* names[kInfoClassCount] = {"Mail",      "Visa",       "Office", "Me",     "Note",      "Giro",  "Vault",
                                          "Scan",      "Desktop",    "Shell",  "Remote", "Cert",      "Custom", "Key"};
    for (int k = 0; k < kInfoClassCount; ++k) {
        TInfo2Item* e = AddEntry(db.Passwords(), TInfoClass(k), names[k], QStringLiteral("E-%1").arg(k));
        // Each kind gets its own day: k = 0 is 1 March 2024, k = 13 is 14 March. Mail's date is
        // replaced further down.
        e->SetCDate(fl::EncodeDateTime(2024, 3, 1 + k, 10, 30, 0));
        f->ByKind[TInfoClass(k)] = e;
    }
    f->Mail = f->ByKind[icPassword];
    f->Mail->SetLogin("anna");
    f->Mail->SetPass(kPlainPassword);
    f->Mail->SetURL("https://mail.example");
    f->Mail->SetCategory("abc");
    f->Mail->SetImportance(0);
    f->Mail->SetSecret(kTotpSecret);
    f->Mail->SetComment("first line\r\nsecond line");
    f->Mail->SetCDate(fl::EncodeDateTime(2024, 5, 6, 0, 0, 0)); // midnight
    f->Mail->SetAuthor("anna");
    TPswField* custom = f->Mail->Fields().Add();
    custom->SetName("PIN");
    custom->SetType_(ftPassword);
    custom->SetValue("4711");

    TInfo2Item* card = f->ByKind[icCreditCard];
    // These fields are reached by position and not added here, so AddEntry must already have
    // created the fields of the kind, in the expected order.
    card->Fields()[2]->SetValue("4111111111111111");
    card->Fields()[4]->SetValue("123");
    TInfo2Item* giro = f->ByKind[icECCard];
    giro->Fields()[5]->SetValue("DE44500105175407324931");
    giro->SetPass(kPlainPassword);
    f->ByKind[icDocument]->Fields()[0]->SetValue("2048");
    f->ByKind[icRDP]->SetURL("host1");
    f->ByKind[icRDP]->SetLogin("admin");
    f->ByKind[icTeamViewer]->SetURL("123 456 789");
    f->ByKind[icTeamViewer]->Fields()[0]->SetValue("1");
    f->ByKind[icInformation]->Fields()[0]->SetValue("Just some information");
    f->ByKind[icPasskey]->Fields()[3]->SetValue("example.org");
    f->ByKind[icPasskey]->SetLogin("anna@example.org");

    f->Expired = AddEntry(db.Passwords(), icPassword, "Old", "E-OLD");
    // Counted back from the current date, so the entry stays expired whenever the tests run.
    f->Expired->SetEDate(fl::Date() - 10);
    f->Expired->SetCategory("ABC");
    f->Expired->SetPass("x");
    f->NoCategory = f->ByKind[icCreditCard];
    // "Zeta" is listed but used by no entry, while the "ABC" of the expired entry is used but not
    // listed.
    db.Categories = {"abc", "Zeta"};

    // Favourites are fingerprints, not pointers. "E-0" is the one the loop gave to kind 0.
    db.Favorites = {"F-WORK", "E-0", "MISSING-FINGER"};

    f->Template = AddEntry(db.InfoTemplates(), icCustom, "Server template", "T-1");
    f->Trashed = AddEntry(db.TrashCan(), icPassword, "Trashed", "E-TRASH");
    f->Trashed->SetSourceID("F-WORK");

    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    TIconItem* icon = db.IconItems().Add();
    icon->Name = "red";
    icon->SetIcon(picture, false);
    icon->SetIcon(picture, true);
    f->Mail->SetImageIndex(0);
    f->Mail->SetImageCustom(true);
    // Comes after the last item is added; items a test adds later are not covered by this call.
    db.RebuildIndex();
    return f;
}

// The shared texts the main window would load.
inline void LoadSharedTextsForTests()
{
    EditGlobalTexts().strSGroup = "Folder";
    EditGlobalTexts().strSMyPasswords = "My Passwords";
    EditGlobalTexts().strSPassword = "Password";
}

} // namespace viewtest

namespace viewtest {
// A data module in a private home for each test (kind names and texts come from it).
class TDisplayTestBase : public ::testing::Test {
protected:
    // The home is set before the module is created, and the shared texts are written once the
    // module exists. A derived class with its own SetUp has to call this one.
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        UsePrivateHome(Home);
        Module = std::make_unique<TdmStorage>();
        LoadSharedTextsForTests();
    }
    // The module goes here, while the directory still exists; Home is removed later, when the test
    // object is destroyed.
    void TearDown() override { Module.reset(); }
    QTemporaryDir Home;
    std::unique_ptr<TdmStorage> Module;
};
} // namespace viewtest
