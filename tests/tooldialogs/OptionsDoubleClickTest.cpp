// The double-click action chosen in the options dialog is the one a double-click on an entry
// of an open database runs.
#include "../views/EntryOpsEnv.h"

#include "platform/flMessages.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "../support/QuietClipboard.h"
#include "tooldialogs/flOptionsDialog.h"

#include <QClipboard>
#include <optional>
#include <QComboBox>
#include <QGuiApplication>

namespace {

// One test activates the same entry twice in an open database and changes the double-click option
// in between. SetUp replaces the entry editor with a stub that writes to Log, so the first
// activation shows up as a log line and the second as clipboard text. The activation is a posted
// message, so nothing happens until Pump delivers it.
constexpr uint32_t kEntryActivate = 0x1654;

class OptionsDoubleClick : public EntryOpsTest {
protected:
    void SetUp() override
    {
        EntryOpsTest::SetUp();
        SetEntryEditors({[this](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
                             Log << QStringLiteral("ModifyEntry %1").arg(item->ID());
                             return false;
                         },
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        Quiet.emplace();
    }
    void TearDown() override
    {
        // Released before the base fixture is torn down, the reverse of the order in SetUp.
        Quiet.reset();
        EntryOpsTest::TearDown();
    }
    QStringList Log;
    std::optional<QuietClipboard> Quiet;
};

} // namespace

TEST_F(OptionsDoubleClick, NewActionRunsOnTheNextDoubleClick)
{
    ASSERT_NE(Open(QStringLiteral("dbl.frld")), nullptr);
    TInfo2Item* entry = Top(QStringLiteral("Entry 0"));
    ASSERT_NE(entry, nullptr);
    entry->SetURL(QStringLiteral("https://dbl.example"));
    D()->BuildTree();
    Pump();
    SelectEntries({entry});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_EQ(Log, QStringList{QStringLiteral("ModifyEntry Entry 0")});

    {
        // The block destroys the form before the second activation, so the new action must come
        // from the saved options.
        TfrmOptions form;
        form.LoadFromSettings();
        form.cbDblClickAction1->setCurrentIndex(7); // copy URL
        form.DblClickActionChange(form.cbDblClickAction1);
        form.SaveToSettings();
    }
    Log.clear();
    // A known text first, so the final comparison can succeed only through a new copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    SelectEntries({entry});
    fl::PostPrivateMessage(View(), kEntryActivate);
    Pump();
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://dbl.example"));
}
