// The editor's first-use size: every page of every entry kind shows its content without a
// sideways scroll bar, the tab captions and the bottom row whole.
#include "EditorTestEnv.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordButtons.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

TEST_F(EditorTest, FirstUseSizeShowsEveryPageWhole)
{
    // A fixed work area makes the editor's first size independent of the screen the test runs on.
    SetEditorWorkArea(QRect(0, 0, 1280, 984));
    // Relies on the entry kinds being numbered without gaps between these two.
    for (int kind = int(icPassword); kind <= int(icPasskey); ++kind) {
        TInfo2Item* e = db->Passwords().AddEntry(TInfoClass(kind));
        e->SetID(QStringLiteral("kind %1").arg(kind));
        // A script that never ran would check nothing and pass, hence the flag.
        bool ran = false;
        AddNew(e, [&](TfrmNewModPasswd& f) {
            ran = true;
            // The layout must be carried out before widths can be compared.
            QApplication::processEvents();
            QTabBar* tabs = f.PageControl1->tabBar();
            EXPECT_LE(tabs->sizeHint().width(), tabs->width()) << "tab captions cut, kind " << kind;
            EXPECT_GE(f.lblVKbd->width(), f.lblVKbd->sizeHint().width()) << kind;
            for (int i = 0; i < f.PageControl1->count(); ++i) {
                if (!f.PageControl1->isTabVisible(i))
                    continue;
                // The page must be in front first: a scroll bar on a hidden page is never visible,
                // and the check would pass unnoticed.
                f.PageControl1->setCurrentIndex(i);
                QApplication::processEvents();
                for (QScrollArea* area : f.PageControl1->widget(i)->findChildren<QScrollArea*>())
                    EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
                        << "kind " << kind << " page " << f.PageControl1->tabText(i).toStdString() << " "
                        << area->objectName().toStdString() << " " << f.width();
            }
            f.btnCancel->click();
        });
        EXPECT_TRUE(ran) << kind;
    }
    // Drops the fixed area for the tests that follow.
    SetEditorWorkArea(QRect());
}
