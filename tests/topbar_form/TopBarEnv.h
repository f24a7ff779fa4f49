#pragma once
// A fresh user with the data module; top bars made as the options' customisation makes them
// (never docked) or through the registered factory.
#include "../shell/ShellTestEnv.h"

#include "views/topbar/flCustomizeToolbar.h"
#include "views/topbar/flTopBar.h"

#include <QListWidget>
#include <QToolButton>
#include <memory>

class TopBarTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
    }
    void TearDown() override
    {
        Bar.reset();
        CustomizeTopBarPresenter() = nullptr;
        TopBarAutomationProbe() = nullptr;
        SetTopBarFactory({});
        SetTopBarRebuilding(false);
        TopBarActive = false;
        IsMinimized = false;
        ShellTest::TearDown();
    }
    // A bar that is never shown and never docks.
    TfrmTopBar& MakeBar()
    {
        Bar = std::make_unique<TfrmTopBar>();
        Bar->Customizing = true;
        Bar->ApplyOptions();
        return *Bar;
    }
    // Captions of the shown buttons, in bar order.
    static QStringList Shown(const TfrmTopBar& bar)
    {
        QStringList captions;
        for (const QToolButton* b : bar.ToolBar1->VisibleButtons()) captions << Caption(b);
        return captions;
    }
    static QString Caption(const QToolButton* b)
    {
        return b->defaultAction() ? b->defaultAction()->property("Caption").toString() : b->text();
    }
    static QStringList Items(const QListWidget* list)
    {
        QStringList captions;
        for (int i = 0; i < list->count(); ++i) captions << list->item(i)->text();
        return captions;
    }

    std::unique_ptr<TfrmTopBar> Bar;
};
