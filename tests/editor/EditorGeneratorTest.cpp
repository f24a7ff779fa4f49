// The password row's Generate button: the generator for the entry being edited, whose result
// replaces the password.
#include "EditorTestEnv.h"
#include "../tools/ModalHelper.h"

#include "services/XPStdCtrls.h"
#include "services/flOptions.h"
#include "tools/flRandomPass.h"

#include <QPushButton>
#include <QToolButton>

namespace {

QToolButton* GenerateButton(TfrmNewModPasswd& f)
{
    for (QToolButton* b : f.edtPassword->parentWidget()->findChildren<QToolButton*>())
        if (b->property("Hint").toString() == QLatin1String("Generate")) return b;
    return nullptr;
}

TEST_F(EditorTest, GenerateReplacesThePasswordOfTheEntry)
{
    Options().PwdGeneratorTab = rpAdvanced;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    e->SetPass("old one");
    for (bool ok : {false, true}) {
        QString made;
        ASSERT_EQ(Modify(e, [&](TfrmNewModPasswd& f) {
            QToolButton* generate = GenerateButton(f);
            ASSERT_NE(generate, nullptr);
            EXPECT_TRUE(generate->isEnabled());
            WhenModalOf<TfrmRandPass>([&made, ok](TfrmRandPass* g) {
                EXPECT_EQ(g->btnOK->text(), QStringLiteral("OK")); // with an entry nothing goes to the clipboard
                g->btnGenerate->click();
                made = g->edtPassword2->Text();
                (ok ? g->btnOK : g->btnCancel)->click();
            });
            generate->click();
            EXPECT_EQ(f.edtPassword->Text(), ok ? made : QStringLiteral("old one"));
            f.btnOK->click();
        }), true);
        ASSERT_EQ(made.size(), 24);
        EXPECT_EQ(e->GetPass(), ok ? made : QStringLiteral("old one"));
    }
    // The choice used for the entry is remembered with it.
    EXPECT_EQ(e->RndType(), 1);
}

} // namespace
