// The TAN editor: the duplicate walk, "Next TAN" and its cancel question, and both modes.
#include "DialogTestEnv.h"
#include "editor/flTanEditor.h"
#include "platform/flDateTime.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The tests compare whole texts and their order, so a change to the wording in the editor has to
// be repeated here.
const QString kSameNumber = QStringLiteral("Another unused TAN with the same number exists. Continue?");
const QString kSameValue = QStringLiteral("Another unused TAN with the same value exists. Continue?");

class TanEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes the place of the real message box. It notes the text, then gives the next answer
        // from Answers, or mrYes once that list is empty, so a test has to list answers only up to
        // its last refusal.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Asked << d.Text;
            return Answers.isEmpty() ? int(mrYes) : Answers.takeFirst();
        });
    }
    // The presenter holds a pointer to this fixture and must not outlive it.
    void TearDown() override { TTaskDialog::SetPresenter(nullptr); }

    // Used is a date counted in days, with 0 for an unused TAN. A used one is therefore dated one
    // day back from now.
    TTANItem* Add(const char* number, const char* value, bool used)
    {
        TTANItem* t = List.Add();
        t->SNumber = QString::fromLatin1(number);
        t->SetValue(QString::fromLatin1(value));
        t->Used = used ? fl::Now() - 1 : 0;
        return t;
    }

    TTANItems List;
    QStringList Asked;
    QList<int> Answers;
};

} // namespace

// The edited TAN takes the number 5, shared by one used and two unused TANs, and the value ABC,
// which matches "abc". That gives two questions, one for the number and one for the value, both
// answered with the default mrYes.
TEST_F(TanEditorTest, DuplicateWalkAsksOncePerKindAndSkipsUsedTans)
{
    Add("5", "used", true);
    Add("5", "abc", false);
    Add("5", "other", false);
    TTANItem* edited = Add("6", "mine", false);
    OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit TAN"));
        // "Next TAN" belongs to adding; when an existing TAN is edited the button is hidden.
        EXPECT_FALSE(d->btnNext->isVisible());
        d->edtNumber->setText(QStringLiteral("5"));
        d->edtValue->setText(QStringLiteral("ABC"));
        d->btnOK->click();
    });
    ASSERT_TRUE(ExecuteTanEditor(edited, false));
    // Two unused namesakes give one question; the used one none; the value matches in any case.
    EXPECT_EQ(Asked, (QStringList{kSameNumber, kSameValue}));
    EXPECT_EQ(edited->SNumber, QStringLiteral("5"));
    EXPECT_EQ(edited->GetValue(), QStringLiteral("ABC"));
}

TEST_F(TanEditorTest, UsedNamesakeIsSilentAndRefusalKeepsTheDialogOpen)
{
    Add("5", "used", true);
    TTANItem* other = Add("7", "seven", false);
    TTANItem* edited = Add("6", "mine", false);
    // One refusal is queued. The first OK uses it up and the dialog stays open; the second OK,
    // with the number 5 of a used TAN, must go through without a question.
    Answers = {mrCancel};
    OnModal<TfrmTANEditor>([this](TfrmTANEditor* d) {
        d->edtNumber->setText(QStringLiteral("7"));
        d->btnOK->click();
        EXPECT_TRUE(d->isVisible()) << "Cancel on the question keeps the dialog";
        EXPECT_EQ(Asked, QStringList{kSameNumber});
        d->edtNumber->setText(QStringLiteral("5"));
        d->btnOK->click();
    });
    EXPECT_TRUE(ExecuteTanEditor(edited, false));
    EXPECT_EQ(Asked, QStringList{kSameNumber}) << "a used TAN with that number asks nothing";
    EXPECT_EQ(edited->SNumber, QStringLiteral("5"));
    EXPECT_EQ(other->SNumber, QStringLiteral("7"));
}

TEST_F(TanEditorTest, NextTanThenCancelAsksWithTheCountAndDropsEverything)
{
    Add("1", "first", false);
    // The first Cancel is met with a refusal, so the dialog stays. The second is confirmed and
    // closes it, and the same question appears twice.
    Answers = {mrCancel, mrYes};
    OnModal<TfrmTANEditor>([this](TfrmTANEditor* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Add TAN"));
        EXPECT_TRUE(d->btnNext->isVisible());
        EXPECT_TRUE(d->btnNext->isDefault());
        // The list already holds number 1, so the dialog proposes 2.
        EXPECT_EQ(d->edtNumber->text(), QStringLiteral("2"));
        EXPECT_FALSE(d->btnNext->isEnabled()) << "no value, no next";
        d->edtValue->setText(QStringLiteral("a"));
        d->btnNext->click();
        // The proposal moves on from 2 to 3 although the new TAN is not in the list yet: numbers
        // of TANs waiting in the dialog count too.
        EXPECT_EQ(d->edtNumber->text(), QStringLiteral("3"));
        EXPECT_TRUE(d->edtValue->text().isEmpty());
        d->edtValue->setText(QStringLiteral("b"));
        d->btnNext->click();
        d->btnCancel->click();
        EXPECT_TRUE(d->isVisible());
        d->btnCancel->click();
    });
    EXPECT_FALSE(ExecuteAddTANs(List));
    const QString question =
        QStringLiteral("There are 2 new TANs in memory. Are you sure you want to cancel all the changes?");
    EXPECT_EQ(Asked, (QStringList{question, question}));
    // Neither of the two waiting TANs reached the list; just the one added at the start is left.
    ASSERT_EQ(List.Count(), 1);
}

TEST_F(TanEditorTest, AddModeOkBringsEveryStoredTanAtOnce)
{
    Add("1", "first", false);
    OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
        d->edtValue->setText(QStringLiteral("a"));
        d->edtAmount->setText(QStringLiteral("2.5"));
        d->dtUsed->SetChecked(true);
        d->btnNext->click();
        // The last pending TAN stays empty: it is dropped.
        EXPECT_TRUE(d->btnOK->isEnabled());
        // OK works although the value field is empty, because a TAN is already stored through
        // "Next TAN". The empty one is left out, so the list grows from 1 to 2.
        d->btnOK->click();
    });
    ASSERT_TRUE(ExecuteAddTANs(List));
    EXPECT_TRUE(Asked.isEmpty());
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List[1]->SNumber, QStringLiteral("2"));
    EXPECT_EQ(List[1]->GetValue(), QStringLiteral("a"));
    // An unused TAN has 0 here. The bound of 1 asks for a real date, not merely some value other
    // than 0.
    EXPECT_GT(List[1]->Used, 1);
    // Amounts are whole numbers in ten-thousandths, so 2.5 becomes 25000.
    EXPECT_EQ(List[1]->Amount, 25000);
}

// Text in the fields does not count as a new TAN until "Next TAN" stores it, so Cancel closes the
// dialog at once.
TEST_F(TanEditorTest, CancelWithNothingStoredAsksNothing)
{
    OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
        d->edtValue->setText(QStringLiteral("typed but not stored"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ExecuteAddTANs(List));
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(TanEditorTest, MarkUsedPresetsTodayAndLoadsTheTan)
{
    TTANItem* tan = Add("3", "v", false);
    // In ten-thousandths, so the dialog shows 1.2345, written with the decimal sign of the user's
    // region.
    tan->Amount = 12345;
    tan->Comment = QStringLiteral("c");
    tan->CCode = QStringLiteral("cc");
    OnModal<TfrmTANEditor>([](TfrmTANEditor* d) {
        EXPECT_TRUE(d->dtUsed->Checked());
        EXPECT_EQ(d->dtUsed->Edit()->date(), QDate::currentDate());
        EXPECT_EQ(d->edtValue->text(), QStringLiteral("v"));
        EXPECT_EQ(d->edtAmount->text(), QLocale().toString(1.2345, 'f', 4));
        EXPECT_EQ(d->memComments->toPlainText(), QStringLiteral("c"));
        EXPECT_EQ(d->edtCCode->text(), QStringLiteral("cc"));
        d->edtValue->clear();
        EXPECT_FALSE(d->btnOK->isEnabled()) << "an empty TAN cannot be confirmed";
        d->edtValue->setText(QStringLiteral("w"));
        d->btnOK->click();
    });
    ASSERT_TRUE(ExecuteTanEditor(tan, true));
    // Both sides are cut to whole days, so the time of day plays no part in the comparison.
    EXPECT_EQ(int64_t(tan->Used), int64_t(fl::Date()));
    EXPECT_EQ(tan->GetValue(), QStringLiteral("w"));
}
