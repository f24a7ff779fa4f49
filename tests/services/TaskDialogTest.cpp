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
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Drives modal dialogs from inside their own event loops. Each test queues a zero-delay
// single-shot timer and then makes a blocking call: Execute, MessageDlg or a static message-box
// function. The timer's lambda runs once that loop spins, finds the box through
// QApplication::activeModalWidget, reads and operates its widgets, and ends it with a click or a
// close. The timer has to be queued before the blocking call, or nothing would be there to end the
// box. Values seen inside travel out in captured locals, since the widgets belong to the box.
// ButtonByText needs the exact caption and gives null when no button has it.
QPushButton* ButtonByText(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(TaskDialogWindow, VerificationEnablesTheButtonAndResultsComeBack)
{
    // Locals are destroyed in reverse order, so the directory declared here outlives the storage
    // module that runs on it.
    QTemporaryDir dir;
    UseTemporaryProgramFolders(dir);
    TdmStorage module;
    TTaskDialog& d = module.TaskDialog;
    // The tag decides what ticking the box does. With -1 the tick is expected to enable OK; in the
    // second run, after Clear, it is expected to set the tag to 1.
    d.Tag = -1;
    d.Caption = "Ferrolock Keep 19";
    d.Title = "Warning";
    d.Text = "Read this.";
    d.VerificationText = "Agree";
    d.CommonButtons = tcbCancel;
    // The third value is the button's enabled state at the start: false here, which
    // startedDisabled confirms, and true for both buttons of the second run.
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
        // setChecked emits the toggle signal but not clicked, so the dialog has to react to the
        // change of state for the next check to see OK enabled.
        w->findChild<QCheckBox*>()->setChecked(true);
        enabledAfterTick = ok->isEnabled();
        // click() does nothing on a disabled button, so this ends the dialog only because the tick
        // has already enabled OK.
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
    // Set anew after Clear and forwarded to the module's own method, so the tag checked at the end
    // is the work of that method.
    d.OnVerificationClicked = [&](TTaskDialog& t) { module.TaskDialogVerificationClicked(t); };
    d.VerificationText = "Do not ask again";
    d.Buttons = {{"Allow", mrYes, true}, {"Do not allow", mrNo, true}};
    // The default button is named by its result, not by its position: mrNo picks "Do not allow",
    // the second in the list. Clicking "Allow" afterwards still gives mrYes.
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
        // Emitting the label's signal stands for a click on the link without needing its pixel
        // position. The dialog stays open after it, so OK is still there to be clicked and gives
        // the result.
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

// Shown details take their full height below the main texts: no text covers another or is cut,
// and every one stays inside the box above its buttons. A small box is as wide as its caption
// and the title bar's three buttons.
TEST(TaskDialogWindow, DetailsKeepEveryTextWholeAndTheCaptionFits)
{
    TTaskDialog d;
    d.Caption = "Ferrolock Keep";
    d.Title = "Unable to log in to Ferrolock Keep Enterprise Server.";
    d.Text = "The server does not work with this client.";
    d.ExpandedText = "This version of Ferrolock Keep requires Ferrolock Keep Enterprise Server version 19.0.1 or "
                     "higher. Please contact your server administrator.";
    d.MainIcon = TDialogIcon::Warning;
    d.CommonButtons = tcbOk;
    QStringList faults;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        auto* details = w->findChild<QPushButton*>("btnDetails");
        ASSERT_TRUE(details);
        details->click();
        QList<QWidget*> parts;
        for (const char* name : {"Title", "Text", "ExpandedText"})
            parts << w->findChild<QLabel*>(name);
        parts << ButtonByText(w, "OK");
        // True once every label is as high as its text needs at its present width, every part lies
        // inside the box and no two parts overlap. geometry() is relative to the parent, so
        // comparing it with the box's rect relies on the parts being direct children of the box.
        auto whole = [&] {
            for (QWidget* p : parts) {
                auto* label = qobject_cast<QLabel*>(p);
                if (label && label->height() < label->heightForWidth(label->width())) return false;
                if (!w->rect().contains(p->geometry())) return false;
            }
            // Starting j after i tries each pair once: the four parts give six pairs.
            for (int i = 0; i < parts.size(); ++i)
                for (int j = i + 1; j < parts.size(); ++j)
                    if (parts[i]->geometry().intersects(parts[j]->geometry())) return false;
            return true;
        };
        // The window takes its new height through the event loop.
        for (int i = 0; i < 200 && !whole(); ++i) QApplication::processEvents();
        // Makes the same three checks as whole(), but records each failure by name, so that when
        // the 200 rounds run out the report tells which text is wrong. If whole() held, nothing is
        // added.
        for (QWidget* p : parts) {
            auto* label = qobject_cast<QLabel*>(p);
            if (label && label->height() < label->heightForWidth(label->width()))
                faults << p->objectName() + " is cut";
            if (!w->rect().contains(p->geometry())) faults << p->objectName() + " leaves the box";
        }
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j)
                if (parts[i]->geometry().intersects(parts[j]->geometry()))
                    faults << parts[i]->objectName() + " covers " + parts[j]->objectName();
        // Clicked whatever was found, so that Execute returns and the faults can be reported after
        // it.
        ButtonByText(w, "OK")->click();
    });
    d.Execute();
    EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();

    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        QFont bold = w->font();
        bold.setBold(true);
        width = w->width();
        // The caption is measured in bold and each of the three buttons is taken as square, as
        // wide as the title bar is high. A caption of 100 pixels under a bar 30 high needs 100 + 3
        // * 30 = 190.
        needed = QFontMetrics(bold).horizontalAdvance("Ferrolock Keep") +
                 3 * w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        w->close();
    });
    MessageDlg(nullptr, "Ferrolock Keep", "Saved.", TDialogIcon::Information, tcbOk);
    EXPECT_GE(width, needed);
}

// Qt's message boxes leave room for a caption of Qt's own guess; ours are as wide as the caption
// needs, through each static call, and stay so when a text changes while they are shown.
TEST(TaskDialogWindow, MessageBoxesAreAsWideAsTheirCaption)
{
    const QString caption = "Ferrolock Keep 19";
    using TCall = QMessageBox::StandardButton (*)(QWidget*, const QString&, const QString&,
                                                  QMessageBox::StandardButtons, QMessageBox::StandardButton);
    // Answer serves twice: it is the button the timer clicks and the result the call must return.
    // It also chooses the set of buttons below.
    struct Case {
        const char* Name;
        TCall Call;
        QMessageBox::StandardButton Answer;
    };
    const Case cases[] = {
        {"information", &TMessageBox::information, QMessageBox::Ok},
        {"warning", &TMessageBox::warning, QMessageBox::Ok},
        {"critical", &TMessageBox::critical, QMessageBox::Ok},
        {"question", &TMessageBox::question, QMessageBox::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int width = 0, needed = 0, afterText = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            width = box->width();
            needed = CaptionFitWidth(box, caption);
            // The width is read right after the text changes, with no events processed in between,
            // so the box may not shrink even for a moment.
            box->setText("Done.");
            afterText = box->width();
            box->button(c.Answer)->click();
        });
        // The set has to contain Answer, because box->button() gives null for a button the box
        // does not have.
        const QMessageBox::StandardButtons buttons =
            c.Answer == QMessageBox::Yes ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
        EXPECT_EQ(c.Call(nullptr, caption, "Saved.", buttons, QMessageBox::NoButton), c.Answer);
        // Keeps the two comparisons below meaningful: with a needed width of 0 any box would pass
        // them.
        EXPECT_GT(needed, 150) << "a caption of 17 letters and the frame's buttons";
        EXPECT_GE(width, needed);
        EXPECT_GE(afterText, needed);
    }
}

} // namespace
