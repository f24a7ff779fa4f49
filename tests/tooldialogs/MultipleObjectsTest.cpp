// Common properties of many entries: what the dialog shows for equal and differing values, what
// OK writes back, the Extend menu on a fixed day and the server locks and updates.
#include "ToolTestEnv.h"
#include "../support/OnModal.h"
#include "editor/flImagesEditor.h"
#include "platform/flDateTime.h"
#include "services/flUtilities.h"
#include "tooldialogs/flMultipleObjects.h"
#include "tooldialogs/flToolDialogCommon.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace fl;

namespace {

// The tests either load a form directly and read its controls, or call ExecuteMultipleObjects with
// RunProbe set, whose lambda edits the form and returns the result the dialog ends with. SetUp
// gives two entries under one folder the same values, so each test adds just the differences it is
// about. Accepted results are then checked on the entries themselves. The probes are static and
// outlive a test, which is why TearDown empties them. The server test also checks the order of the
// requests that the fake manager records.
struct Shown {
    QString Description, Type, Location, Category, URL, Tags, Importance, Comments, Expiry;
    int ImageIndex;
    // Compares every field, so a single EXPECT_EQ on two Shown values checks the whole dialog at
    // once.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when a comparison fails.
// It has to stay in the namespace of Shown; otherwise a failure prints raw bytes instead of
// readable fields.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << QStringList({s.Description, s.Type, s.Location, s.Category, s.URL, s.Tags, s.Importance, s.Comments,
                        s.Expiry, QString::number(s.ImageIndex)})
               .join('|')
               .toStdString();
}

class MultipleObjectsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // The category box is expected to offer exactly these two names, so adding one here
        // changes the count checked in the load test.
        db->Categories = QStringList({"Work", "Home"});
        TInfo2Item* team = Folder("Team");
        a = Entry("A", &team->SubItems());
        b = Entry("B", &team->SubItems());
        for (TInfo2Item* e : {a, b}) {
            e->SetURL("https://same");
            e->SetCategory("Work");
            e->SetTags("t1");
            // The dialog shows importance 2 as "Low".
            e->SetImportance(2);
            e->SetComment("same comment");
            e->SetEDate(EncodeDate(2030, 5, 1));
            e->SetImageIndex(7);
        }
    }
    void TearDown() override
    {
        // The lambdas may hold references to locals of the test that set them, such as the loop's
        // case or a flag. Left in place, a later test could call them after those locals are gone.
        TfrmMultipleObjects::TodayProbe() = {};
        TfrmMultipleObjects::RunProbe() = {};
        ToolTest::TearDown();
    }
    // Collects what a user would see, read from the controls. The icon has no text, so its index
    // comes from the form's field.
    static Shown Read(const TfrmMultipleObjects& f)
    {
        return {f.edtDescription->text(), f.lblType->text(),         f.lblLocation->text(),
                f.cbCategory->currentText(), f.edtURL->text(),        f.edtTags->text(),
                f.cbImportance->currentText(), f.memComments->toPlainText(), f.edtExpiry->text(),
                f.FImageIndex};
    }
    TInfo2Item* a = nullptr;
    TInfo2Item* b = nullptr;
};

TEST_F(MultipleObjectsTest, LoadShowsCommonValuesOrPlaceholders)
{
    const QString location = GetRootFolderName() + "\\Team";
    {
        TfrmMultipleObjects form;
        // A form built here has not gone through ExecuteMultipleObjects, so the test hands it the
        // view itself before loading the items.
        form.FCurrentFrame = &view;
        form.LoadFromItems({a, b});
        EXPECT_EQ(form.property("HelpKeyword").toString(), "multiple-objects");
        EXPECT_EQ(Read(form), (Shown{"2 objects", "All of the type " + InfoClassToStr(icPassword), location, "Work",
                                     "https://same", "t1", "Low", "same comment",
                                     tooldialogs::ShortDateStr(EncodeDate(2030, 5, 1)), 7}));
        // With equal values the category box holds the two database categories and no extra item
        // for a placeholder.
        EXPECT_EQ(form.cbCategory->count(), 2);
        EXPECT_EQ(form.cbImportance->count(), 3);
    }
    // Each property differing in the second item.
    TInfo2Item* c = Entry("C", &a->ParentItem()->SubItems(), icCreditCard);
    c->SetURL("https://other");
    c->SetCategory("Home");
    c->SetTags("t2");
    c->SetImportance(0);
    c->SetComment("other");
    c->SetEDate(EncodeDate(2031, 1, 1));
    c->SetImageIndex(9);
    TfrmMultipleObjects form;
    form.FCurrentFrame = &view;
    // The differing entry stands in the middle. Since a and b agree, comparing just the first and
    // last items would miss the differences. The location stays a common value because c is in the
    // same folder.
    form.LoadFromItems({a, c, b});
    EXPECT_EQ(Read(form), (Shown{"3 objects", "Multiple types", location, "Multiple categories", "Multiple URLs",
                                 "Multiple tags", "Multiple importances", "Multiple comments", "Multiple expiry dates",
                                 -1}));
    // This is the date that the Extend menu's -1 entry sets and shows as "Never". With mixed dates
    // the form holds it too, while the edit shows the placeholder.
    EXPECT_EQ(form.FExpiryDate, 2147483647.0);
    EXPECT_TRUE(form.FMultiIcons);
}

TEST_F(MultipleObjectsTest, OkWithoutEditsKeepsEveryItemsOwnValues)
{
    b->SetURL("https://b");
    b->SetComment("b comment");
    b->SetCategory("Home");
    b->SetTags("t2");
    b->SetImportance(0);
    b->SetEDate(EncodeDate(2031, 1, 1));
    b->SetImageIndex(9);
    b->SetImageCustom(true);
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects&) { return int(QDialog::Accepted); };
    ASSERT_TRUE(ExecuteMultipleObjects(&view, {a, b}));
    EXPECT_EQ(a->GetURL(), "https://same");
    EXPECT_EQ(b->GetURL(), "https://b");
    EXPECT_EQ(a->GetComment(), "same comment");
    EXPECT_EQ(b->GetComment(), "b comment");
    EXPECT_EQ(b->Category(), "Home");
    EXPECT_EQ(b->Tags(), "t2");
    EXPECT_EQ(a->Importance(), 2);
    EXPECT_EQ(b->Importance(), 0);
    EXPECT_EQ(a->EDate(), EncodeDate(2030, 5, 1));
    EXPECT_EQ(b->EDate(), EncodeDate(2031, 1, 1));
    EXPECT_EQ(a->ImageIndex(), 7);
    EXPECT_TRUE(b->ImageCustom());
    // Cancel changes nothing and answers false.
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        // The edit gives Cancel something to drop: the form holds "changed" while the entry keeps
        // "t1".
        f.edtTags->setText("changed");
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ExecuteMultipleObjects(&view, {a, b}));
    EXPECT_EQ(a->Tags(), "t1");
}

TEST_F(MultipleObjectsTest, EditsApplyToAllAndPlaceholderInOtherCaseChangesNoURL)
{
    b->SetURL("https://b");
    b->SetEDate(EncodeDate(2031, 1, 1));
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        // Apart from case this is the placeholder "Multiple URLs", so it counts as no edit and
        // both entries keep their own addresses. The tags are real text and go to both.
        f.edtURL->setText("MULTIPLE urls");
        f.edtTags->setText("new tag");
        // Tag -1 means no expiry. It replaces both differing dates with 2147483647.
        f.InsertExpireClick(-1);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(ExecuteMultipleObjects(&view, {a, b}));
    EXPECT_EQ(a->GetURL(), "https://same");
    EXPECT_EQ(b->GetURL(), "https://b");
    EXPECT_EQ(a->Tags(), "new tag");
    EXPECT_EQ(b->Tags(), "new tag");
    EXPECT_EQ(a->EDate(), 2147483647.0);
    EXPECT_EQ(b->EDate(), 2147483647.0);
}

TEST_F(MultipleObjectsTest, TheIconPickerOverTheDatabaseGivesAllItemsOneIcon)
{
    // Icons 7 and 9 now differ, so the form starts with FMultiIcons set.
    b->SetImageIndex(9);
    int pickerShown = 0;
    // Cancelled: the items keep their differing icons.
    OnModal<TfrmImageLstEditor>([&pickerShown](TfrmImageLstEditor* picker) {
        ++pickerShown;
        picker->bbnCancel->click();
    });
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        // The picker's handler is installed before this call, because the click returns only after
        // the handler has closed the picker.
        f.imgIconClick();
        // Still mixed after the cancelled pick, so accepting the form must write no icon to the
        // entries.
        EXPECT_TRUE(f.FMultiIcons);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(ExecuteMultipleObjects(&view, {a, b}));
    EXPECT_EQ(a->ImageIndex(), 7);
    EXPECT_EQ(b->ImageIndex(), 9);

    OnModal<TfrmImageLstEditor>([&pickerShown](TfrmImageLstEditor* picker) {
        ++pickerShown;
        EXPECT_EQ(picker->PageControl->currentWidget(), picker->tsStandard);
        ASSERT_GT(picker->lvDefault->count(), 12);
        // Row 12 of the standard list becomes image index 12 on both entries, with the custom flag
        // off.
        picker->lvDefault->setCurrentRow(12);
        picker->bbnOk->click();
    });
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        f.imgIconClick();
        EXPECT_FALSE(f.FMultiIcons);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(ExecuteMultipleObjects(&view, {a, b}));
    // Counts both handlers, so the test cannot pass without the picker having opened each time.
    EXPECT_EQ(pickerShown, 2);
    for (TInfo2Item* e : {a, b}) {
        EXPECT_EQ(e->ImageIndex(), 12);
        EXPECT_FALSE(e->ImageCustom());
    }
}

TEST_F(MultipleObjectsTest, ExtendFromAFixedDay)
{
    // Tag 30 steps one calendar month and stops at its last day: 31 January 2027 gives 28
    // February, where 30 days would give 2 March. Tag 91 counts days and gives 2 May, where three
    // months would give 30 April. For 365 from 29 February 2028, a year and 365 days both end on
    // 28 February 2029.
    struct Case {
        TDateTime Today;
        int Tag;
        TDateTime Expected;
    } cases[] = {
        {EncodeDate(2027, 1, 31), 30, EncodeDate(2027, 2, 28)},
        {EncodeDate(2027, 1, 31), 91, EncodeDate(2027, 5, 2)},
        {EncodeDate(2027, 1, 31), 182, EncodeDate(2027, 1, 31) + 182},
        {EncodeDate(2027, 1, 31), 7, EncodeDate(2027, 2, 7)},
        {EncodeDate(2028, 2, 29), 365, EncodeDate(2029, 2, 28)},
        {EncodeDate(2028, 2, 29), -1, 2147483647.0},
    };
    TfrmMultipleObjects form;
    form.FCurrentFrame = &view;
    for (const Case& c : cases) {
        // Set again for each case, since the click clears it and the check below would otherwise
        // prove nothing after the first round.
        form.FMultiExpiry = true;
        // The added 0.75 is 18:00. The expected values are whole days, so the time of day must be
        // dropped before the step.
        TfrmMultipleObjects::TodayProbe() = [&c] { return c.Today + 0.75; };
        form.InsertExpireClick(c.Tag);
        EXPECT_EQ(form.FExpiryDate, c.Expected) << c.Tag;
        EXPECT_FALSE(form.FMultiExpiry);
        EXPECT_EQ(form.edtExpiry->text(),
                  c.Tag == -1 ? QString("Never") : tooldialogs::ShortDateStr(c.Expected));
    }
}

// Locks are taken for each item in order before the dialog opens, updates follow once it is
// accepted, and the unlocks come last.
TEST_F(MultipleObjectsTest, ServerLocksAndUpdates)
{
    view.Server = true;
    view.Cur.Location = flFRDServer;
    TInfo2Item* c = Entry("C", &a->ParentItem()->SubItems());
    TInfo2Item* team = a->ParentItem();
    // A refused third lock releases the first two; the dialog never opens.
    bool opened = false;
    TfrmMultipleObjects::RunProbe() = [&](TfrmMultipleObjects&) {
        opened = true;
        return int(QDialog::Accepted);
    };
    manager.RefuseLock = {"C"};
    EXPECT_FALSE(ExecuteMultipleObjects(&view, {a, b, c}));
    EXPECT_FALSE(opened);
    // The refused lock on C is recorded as a request but has no unlock, because it was never held.
    EXPECT_EQ(manager.Requests, std::vector<QString>({"lock:A", "lock:B", "lock:C", "unlock:A", "unlock:B"}));

    // A refused update is reported with the server's text; the change stays and the rest follow.
    manager.Requests.clear();
    manager.RefuseLock.clear();
    manager.RefuseUpdate = {"A"};
    TfrmMultipleObjects::RunProbe() = [](TfrmMultipleObjects& f) {
        f.edtTags->setText("shared");
        return int(QDialog::Accepted);
    };
    // The folder in the middle is locked like an entry but sent as "folder:" instead of "update:".
    // The call still answers true although the update of A is refused.
    EXPECT_TRUE(ExecuteMultipleObjects(&view, {a, team, b}));
    EXPECT_EQ(manager.Requests, std::vector<QString>({"lock:A", "lock:Team", "lock:B", "update:A", "folder:Team",
                                                      "update:B", "unlock:A", "unlock:Team", "unlock:B"}));
    EXPECT_EQ(a->Tags(), "shared");
    EXPECT_EQ(b->Tags(), "shared");
    // One message for three items: just the refused one is reported.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], "Refused by the server.");
    EXPECT_EQ(Captions[0], "Error updating the object on the server.");
}

} // namespace
