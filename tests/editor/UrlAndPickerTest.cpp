/*
 * Drives two editor dialogs without a user: one that turns a web address into a matching mask, and
 * one that picks a password entry from the folder tree. Both are checked as a form object whose
 * widgets are read directly, and through the function that callers use, EditURLAssociation or
 * SelectEntry. For the second way OnModal is given the clicks before the call, because the call
 * comes back only when the dialog has closed. The picker tests work on a small database built in
 * SetUp and find the rows they act on by item pointer through FindChild.
 */
#include "DialogTestEnv.h"
#include "editor/flAddURLTemplate.h"
#include "editor/flSelectEntry.h"
#include "services/flModalDialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

TEST(UrlAssociation, ChoicesFollowTheUrl)
{
    struct Case {
        const char* Url;
        const char* Exact; // "" when hidden
        const char* Mask;
    };
    const Case cases[] = {
        {"https://example.com", "", "*example.com*"},
        {"https://www.example.com/shop/cart.html?x=1", "*example.com/shop*", "*example.com*"},
        {"http://login.example.co.uk/a/b", "*login.example.co.uk/a*", "*example.co.uk*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        TfrmAddURLTemplate form;
        form.Prepare(QString::fromLatin1(c.Url));
        const bool exactShown = *c.Exact != 0;
        // isHidden is asked rather than isVisible, since a child of a form that was never shown is
        // not visible in either case.
        EXPECT_EQ(!form.rbExact->isHidden(), exactShown);
        if (exactShown) {
            EXPECT_EQ(form.rbExact->text(), QString::fromLatin1(c.Exact));
        }
        EXPECT_EQ(form.rbMask->text(), QString::fromLatin1(c.Mask));
        EXPECT_TRUE(form.rbMask->isChecked());
        EXPECT_EQ(form.Result(), QString::fromLatin1(c.Mask));
        EXPECT_EQ(form.edtCustomMask->text(), QString::fromLatin1(c.Url));
        EXPECT_FALSE(form.edtCustomMask->isEnabled());
        form.rbCustomMask->setChecked(true);
        EXPECT_TRUE(form.edtCustomMask->isEnabled());
    }
}

TEST(UrlAssociation, ExecuteReturnsTheChoiceAndAnEmptyCustomMask)
{
    QString mask = QStringLiteral("unchanged");
    OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) {
        d->rbExact->setChecked(true);
        d->btnOK->click();
    });
    EXPECT_TRUE(EditURLAssociation(QStringLiteral("https://www.example.com/a/b"), mask));
    EXPECT_EQ(mask, QStringLiteral("*example.com/a*"));

    OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) {
        d->rbCustomMask->setChecked(true);
        // Blanks are accepted and come back as an empty mask with a true result, so a caller has
        // to tell Cancel from an empty mask by the return value, not by the text.
        d->edtCustomMask->setText(QStringLiteral("   "));
        d->btnOK->click();
    });
    EXPECT_TRUE(EditURLAssociation(QStringLiteral("https://example.com"), mask));
    EXPECT_EQ(mask, QString());

    mask = QStringLiteral("kept");
    OnModal<TfrmAddURLTemplate>([](TfrmAddURLTemplate* d) { d->btnCancel->click(); });
    EXPECT_FALSE(EditURLAssociation(QStringLiteral("https://example.com"), mask));
    EXPECT_EQ(mask, QStringLiteral("kept"));
    // Three dialogs have opened and closed by now, two by OK and one by Cancel, and the count must
    // be back at zero after both ways out.
    EXPECT_EQ(ModalDialogCount(), 0);
}

// Top: folder "Work" (entry "mail", link, card, folder "Deep" with entry "inner"), folder "Only
// links" (a link and a card), entries "bank" (password), "notes" (custom), "card" (credit card),
// a link and an unreadable password entry.
struct PickerFixture : ::testing::Test {
    TPassFile db;
    TInfo2Item *work, *mail, *deep, *inner, *onlyLinks, *bank, *notes, *card, *link, *secret;

    void SetUp() override
    {
        work = AddFolder(db.Passwords(), QStringLiteral("Work"));
        mail = AddEntry(work->SubItems(), icPassword, QStringLiteral("mail"));
        mail->SetLogin(QStringLiteral("me"));
        mail->SetURL(QStringLiteral("https://mail.example.com"));
        AddEntry(work->SubItems(), icPassword, QStringLiteral("mail link"))->SetIsLink(true);
        AddEntry(work->SubItems(), icCreditCard, QStringLiteral("visa"));
        deep = AddFolder(work->SubItems(), QStringLiteral("Deep"));
        inner = AddEntry(deep->SubItems(), icPassword, QStringLiteral("inner"));
        onlyLinks = AddFolder(db.Passwords(), QStringLiteral("Only links"));
        AddEntry(onlyLinks->SubItems(), icPassword, QStringLiteral("l"))->SetIsLink(true);
        AddEntry(onlyLinks->SubItems(), icCreditCard, QStringLiteral("c"));
        bank = AddEntry(db.Passwords(), icPassword, QStringLiteral("bank"));
        // The addresses run against the names: bank has z and notes has a, so a sort by URL gives
        // a different order from a sort by name.
        bank->SetURL(QStringLiteral("https://z.example.com"));
        notes = AddEntry(db.Passwords(), icCustom, QStringLiteral("notes"));
        notes->SetURL(QStringLiteral("https://a.example.com"));
        card = AddEntry(db.Passwords(), icCreditCard, QStringLiteral("card"));
        link = AddEntry(db.Passwords(), icPassword, QStringLiteral("link"));
        link->SetIsLink(true);
        secret = AddEntry(db.Passwords(), icPassword, QStringLiteral("secret"));
        // Read access is denied here, which keeps this password entry out of the lists expected
        // below.
        secret->SetAccessDenyFlag(arRead);
    }

    // Reads just the rows that are already loaded and fetches nothing, so a folder that was not
    // opened gives an empty list.
    static QStringList Names(const TSelectEntryModel& model, const QModelIndex& parent = QModelIndex())
    {
        QStringList names;
        for (int r = 0; r < model.rowCount(parent); ++r)
            names << model.index(r, 0, parent).data().toString();
        return names;
    }
};

TEST_F(PickerFixture, ListsFoldersFirstAndLoadsChildrenOnExpansion)
{
    TSelectEntryModel model;
    model.SetDatabase(&db);
    model.sort(TSelectEntryModel::colName, Qt::AscendingOrder);
    EXPECT_EQ(Names(model), (QStringList{"Only links", "Work", "bank", "notes"}));

    const QModelIndex workIndex = model.FindChild(QModelIndex(), work);
    ASSERT_TRUE(workIndex.isValid());
    // hasChildren must say yes while rowCount is still 0, because a QTreeView draws the expand
    // button from the first and calls fetchMore when the folder opens.
    EXPECT_TRUE(model.hasChildren(workIndex));
    EXPECT_EQ(model.rowCount(workIndex), 0) << "nothing is loaded before the folder opens";
    EXPECT_TRUE(model.canFetchMore(workIndex));
    model.fetchMore(workIndex);
    EXPECT_FALSE(model.canFetchMore(workIndex));
    EXPECT_EQ(Names(model, workIndex), (QStringList{"Deep", "mail"}));
    EXPECT_EQ(model.index(1, TSelectEntryModel::colUsername, workIndex).data().toString(), QStringLiteral("me"));

    // A folder of links and other kinds has a button but no children once opened.
    const QModelIndex linksIndex = model.FindChild(QModelIndex(), onlyLinks);
    EXPECT_TRUE(model.hasChildren(linksIndex));
    model.fetchMore(linksIndex);
    EXPECT_EQ(model.rowCount(linksIndex), 0);
}

TEST_F(PickerFixture, SortsByColumnWithFoldersFirstInBothDirections)
{
    TSelectEntryModel model;
    model.SetDatabase(&db);
    model.sort(TSelectEntryModel::colURL, Qt::AscendingOrder);
    EXPECT_EQ(Names(model), (QStringList{"Only links", "Work", "notes", "bank"}));
    model.sort(TSelectEntryModel::colURL, Qt::DescendingOrder);
    EXPECT_EQ(Names(model), (QStringList{"Only links", "Work", "bank", "notes"})) << "equal folders keep their order";
    model.sort(TSelectEntryModel::colType, Qt::DescendingOrder);
    EXPECT_EQ(Names(model).mid(2), (QStringList{"notes", "bank"})) << "custom after password in kind order";
}

TEST_F(PickerFixture, PreselectsThroughTheFolderChainAndEnablesOkOnlyForAnEntry)
{
    TFakeStorageView view(&db);
    TfrmSelectEntry form;
    form.SetView(&view);
    // Neither Work nor Deep has been loaded at this point, so Preselect has to fetch Work and then
    // Deep before a row for inner exists to select.
    form.Preselect(inner);
    EXPECT_EQ(form.SelectedEntry(), inner);
    EXPECT_TRUE(form.vtEntries->isExpanded(form.FModel->FindChild(QModelIndex(), work)));
    EXPECT_TRUE(form.btnOK->isEnabled());

    const QModelIndex workIndex = form.FModel->FindChild(QModelIndex(), work);
    form.vtEntries->selectionModel()->setCurrentIndex(workIndex, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
    EXPECT_EQ(form.SelectedEntry(), nullptr);
    EXPECT_FALSE(form.btnOK->isEnabled());
    form.vtEntriesDblClick(workIndex);
    // 0 is the result a QDialog starts with; accepting it would have set 1.
    EXPECT_EQ(form.result(), 0) << "a double click on a folder does not choose it";

    // The cast gives the null pointer the type of the other two, which the braced list needs to
    // deduce one element type.
    for (TInfo2Item* notListed : {link, card, static_cast<TInfo2Item*>(nullptr)}) {
        TfrmSelectEntry other;
        other.SetView(&view);
        other.Preselect(notListed);
        EXPECT_EQ(other.SelectedEntry(), nullptr);
        EXPECT_FALSE(other.btnOK->isEnabled());
    }

    TfrmSelectEntry empty;
    empty.SetView(nullptr);
    EXPECT_EQ(empty.FModel->rowCount(), 0);
}

TEST_F(PickerFixture, SelectEntryReturnsTheChosenEntry)
{
    TFakeStorageView view(&db);
    // Starts as mail, so ending at bank shows that the double click made the choice and closed the
    // dialog without the OK button.
    TInfo2Item* item = mail;
    OnModal<TfrmSelectEntry>([this](TfrmSelectEntry* d) {
        const QModelIndex bankIndex = d->FModel->FindChild(QModelIndex(), bank);
        d->vtEntries->selectionModel()->setCurrentIndex(bankIndex, QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
        d->vtEntriesDblClick(bankIndex);
    });
    EXPECT_TRUE(SelectEntry(&view, item));
    EXPECT_EQ(item, bank);

    OnModal<TfrmSelectEntry>([](TfrmSelectEntry* d) { d->btnCancel->click(); });
    EXPECT_FALSE(SelectEntry(&view, item));
    EXPECT_EQ(item, bank);
}

} // namespace
