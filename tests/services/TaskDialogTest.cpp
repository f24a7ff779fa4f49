// The task dialog window: custom buttons with results, the verification box driving a button,
// hyperlinks, and the message box on top of it.
#include "services/_langman.h"
#include "services/flTaskDialog.h"
#include "ModuleFolders.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QPushButton* ButtonByText(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(TaskDialogWindow, VerificationEnablesTheButtonAndResultsComeBack)
{
    QTemporaryDir dir;
    UseTemporaryProgramFolders(dir);
    TdmStorage module;
    TTaskDialog& d = module.TaskDialog;
    d.Tag = -1;
    d.Caption = "Ferrolock Keep 19";
    d.Title = "Warning";
    d.Text = "Read this.";
    d.VerificationText = "Agree";
    d.CommonButtons = tcbCancel;
    d.Buttons = {{"OK", mrOk, false}};
    bool startedDisabled = false, enabledAfterTick = false;
    QString shownText;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        shownText = w->findChild<QLabel*>("Text")->text();
        QPushButton* ok = ButtonByText(w, "OK");
        ASSERT_TRUE(ok);
        startedDisabled = !ok->isEnabled();
        w->findChild<QCheckBox*>()->setChecked(true);
        enabledAfterTick = ok->isEnabled();
        ok->click();
    });
    d.Execute();
    EXPECT_TRUE(startedDisabled);
    EXPECT_TRUE(enabledAfterTick);
    EXPECT_TRUE(d.VerificationChecked);
    EXPECT_EQ(d.ModalResult, int(mrOk));
    EXPECT_EQ(shownText, QString("Read this."));

    // Another tag: ticking marks the dialog instead.
    d.Clear();
    d.OnVerificationClicked = [&](TTaskDialog& t) { module.TaskDialogVerificationClicked(t); };
    d.VerificationText = "Do not ask again";
    d.Buttons = {{"Allow", mrYes, true}, {"Do not allow", mrNo, true}};
    d.DefaultButton = mrNo;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        EXPECT_TRUE(ButtonByText(w, "Do not allow")->isDefault());
        w->findChild<QCheckBox*>()->setChecked(true);
        ButtonByText(w, "Allow")->click();
    });
    d.Execute();
    EXPECT_EQ(d.ModalResult, int(mrYes));
    EXPECT_EQ(d.Tag, 1);
}

TEST(TaskDialogWindow, HyperlinksAndMessageBox)
{
    TTaskDialog d;
    d.EnableHyperlinks = true;
    d.Text = "See <a href=\"https://help.example/x\">the help</a>.";
    d.CommonButtons = tcbOk;
    QString clicked;
    d.OnHyperlinkClicked = [&](TTaskDialog&, const QString& url) { clicked = url; };
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        QLabel* text = w->findChild<QLabel*>("Text");
        emit text->linkActivated("https://help.example/x");
        ButtonByText(w, "OK")->click();
    });
    d.Execute();
    EXPECT_EQ(clicked, QString("https://help.example/x"));
    EXPECT_EQ(d.ModalResult, int(mrOk));

    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        w->close(); // closing counts as Cancel
    });
    EXPECT_EQ(MessageDlg(nullptr, "Caption", "Text", TDialogIcon::Warning, tcbOk | tcbCancel), int(mrCancel));
}

} // namespace
