// The password strength meter of the entry editor: coalesced after typing, absent without a
// password row.
#include "EditorTestEnv.h"
#include "../support/PumpEvents.h"
#include "editor/flPasswordStrengthMeter.h"
#include "services/XPStdCtrls.h"

#include <QCoreApplication>
#include <QTimer>

TEST_F(EditorTest, StrengthMeterRunsOnceAfterQuickTyping)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    Modify(e, [](TfrmNewModPasswd& f) {
        auto* meter = f.findChild<TPasswordStrengthMeter*>();
        ASSERT_NE(meter, nullptr);
        const int before = meter->Runs();
        QString typed;
        for (QChar c : QStringLiteral("k9#Lm2$qZx")) {
            typed += c;
            f.edtPassword->SetText(typed); // one change per keystroke, well within 100 ms
        }
        EXPECT_EQ(meter->Runs(), before);
        PumpUntil([&] { return meter->Runs() > before; }, 30000);
        // Nothing more is due after the one run.
        EXPECT_FALSE(meter->TimerPasswordStrength.isActive());
        QCoreApplication::processEvents();
        EXPECT_EQ(meter->Runs(), before + 1);
        EXPECT_EQ(f.edtPassword->toolTip(), "10 characters");
        EXPECT_FALSE(f.lblSecsToCrack->text().isEmpty());
        ASSERT_FALSE(f.imgPassword->pixmap().isNull());
        EXPECT_EQ(f.imgPassword->pixmap().width(), f.edtPassword->width());
        f.btnCancel->click();
    });

    // A kind without a password row has no meter, and nothing fails.
    TInfo2Item* info = db->Passwords().AddEntry(icInformation);
    info->SetID("i");
    bool shown = false;
    Modify(info, [&](TfrmNewModPasswd& f) {
        shown = true;
        EXPECT_EQ(f.findChild<TPasswordStrengthMeter*>(), nullptr);
        EXPECT_EQ(f.edtPassword, nullptr);
        f.btnCancel->click();
    });
    EXPECT_TRUE(shown);
}
