#pragma once
// A storage module in temporary folders, a database built in code behind an editing view and a
// server controller, and the message boxes shown (answered with Answer).
#include "../services/ModuleFolders.h"
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

template <class View, class Manager>
class EditingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UseTemporaryProgramFolders(dir);
        module = std::make_unique<TdmStorage>();
        db = std::make_unique<TPassFile>();
        db->KeepHistory = false;
        view.File = db.get();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Messages << (d.Title.isEmpty() ? d.Text : d.Title + QLatin1Char('|') + d.Text);
            Captions << d.Caption;
            Presented(d);
            return Answer;
        });
        SetEditingManager(&manager);
    }
    void TearDown() override
    {
        TTaskDialog::SetPresenter(nullptr);
        SetEditingManager(nullptr);
        db.reset();
        module.reset();
    }
    // What the suite does besides recording with each message box, before it is answered.
    virtual void Presented(TTaskDialog&) {}

    QTemporaryDir dir;
    std::unique_ptr<TdmStorage> module;
    std::unique_ptr<TPassFile> db;
    View view;
    Manager manager;
    QStringList Messages;
    QStringList Captions; // the window titles of the message boxes, in the order of Messages
    int Answer = mrOk;
};
