// The view's panels of the main window's status bar, and what the main window asks of the view's
// bars and menus on a tab change.
#include "shell/flMainFrame.h"
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"
#include "views/flMainViewDisplay.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

QString TMainView::StatusText(const char* id) const
{
    return siLang.Tx(QString::fromLatin1(id));
}

void TMainView::UpdateStatusBar()
{
    TfrmMain* main = MainWindow();
    if (!main || !main->StatusPanel(4))
        return;
    main->StatusPanel(0)->setText(QApplication::applicationDisplayName());
    // Without a database the selection and totals panels stay empty.
    TPassFile* db = WorkingFile_.get();
    if (!db) {
        for (int i = 2; i <= 4; ++i)
            main->StatusPanel(i)->clear();
        return;
    }
    // The selected entries, or else the listed ones and those the filter hides.
    const int c = Display->SelectedEntryCount();
    QString selection;
    if (c > 0) {
        selection = ArgD(ChooseCountForms(StatusText("txtSelected"), {c}), c);
    } else {
        selection = ArgD(ChooseCountForms(StatusText("txtItems"), {Display->FTotal()}), Display->FTotal());
        if (Display->FHidden() > 0)
            selection += QLatin1Char(' ') + ArgD(ChooseCountForms(StatusText("txtHiddenItems"), {Display->FHidden()}), Display->FHidden());
    }
    main->StatusPanel(2)->setText(selection);
    // The folders and entries of the whole database.
    TInfo2Items& all = db->Passwords();
    all.UpdateItemsCount();
    // An entry whose new-entry dialog is still open is not in the list yet.
    const int entries = std::max(0, all.ItemsCount() - PendingNewEntries());
    const QString totals = ChooseCountForms(StatusText("IDS_GP"), {all.GroupsCount(), entries});
    main->StatusPanel(3)->setText(ArgD(ArgD(totals, all.GroupsCount()), entries));
}

void TMainView::UpdateBars()
{
    RefreshToolbars();
    ApplyPolicy();
    UpdateStatusBar();
}

void TMainView::BuildDynamicMenus()
{
    UpdateMenuItems();
}
