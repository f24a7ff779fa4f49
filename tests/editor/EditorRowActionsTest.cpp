// The General page's row buttons: open, mask, file, link target, expiry, card picture, the
// memos' menu and wheel, and the entry picture's actions.
#include "EditorTestEnv.h"
#include "../tools/ModalHelper.h"

#include "editor/flNewModPasswordButtons.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flSelectEntry.h"
#include "model/flModelOptions.h"
#include "platform/flExceptions.h"
#include "services/XPStdCtrls.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>
#include <QWheelEvent>

namespace {

// A row's controls and buttons share one parent widget, so the search covers just the direct
// children of that parent and tells the buttons apart by their "Hint" property. A miss records a
// test failure without ending the test and returns null, so a caller that goes on to use the
// button should assert on it first.
QToolButton* RowButtonOf(QWidget* control, const char* hint)
{
    for (QToolButton* b : control->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (b->property("Hint").toString() == QLatin1String(hint))
            return b;
    ADD_FAILURE() << "no button " << hint;
    return nullptr;
}

// Midnight of the given day. A TDateTime counts in days, so a fraction added to the result is a
// time on that same day: + 0.75 means 18:00.
TDateTime Day(int y, int m, int d) { return fl::QDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(0, 0))); }

// Compares the whole visible text, so the caller passes the English caption exactly as the menu
// shows it. A miss is recorded as a failure and gives null.
QAction* MenuItem(QMenu* menu, const char* text)
{
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String(text))
            return a;
    ADD_FAILURE() << "no menu item " << text;
    return nullptr;
}

// Delivers one vertical wheel event straight to the target and returns after it has been handled,
// so scroll bar values can be checked at once. In Qt a delta of 120 is one notch of a common mouse
// wheel; a negative delta scrolls down.
void SendWheel(QWidget* target, int delta)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

} // namespace

TEST(RowOpenTarget, HostsBecomeNetworkPathsAndOtherTextsStay)
{
    const struct {
        TInfoClass Kind;
        const char* Text;
        const char* Target;
    } cases[] = {
        {icRDP, "server01", "smb://server01"},
        {icRDP, "\\\\srv\\share", "smb://srv/share"},
        {icPuTTy, "host.example", "smb://host.example"},
        {icTeamViewer, "  pc7 ", "smb://pc7"},
        {icPassword, "https://example.org/login?a=1", "https://example.org/login?a=1"},
        {icPassword, "\\\\srv\\share\\doc.txt", "smb://srv/share/doc.txt"},
        {icPassword, "/home/user/file.pdf", "/home/user/file.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowOpenTarget(c.Kind, QString::fromLatin1(c.Text)), QString::fromLatin1(c.Target)) << c.Text;
}

TEST_F(EditorTest, OpenInBrowserHandsTheRowTextToTheOpener)
{
    QStringList opened;
    bool answer = true;
    // The opener stands in for starting a real program. It captures local variables by reference,
    // so it has to be taken out again with SetEditorUrlOpener(nullptr) before the test returns.
    SetEditorUrlOpener([&](const QString& target, QString& error) {
        opened << target;
        if (!answer)
            error = QStringLiteral("Connection refused");
        return answer;
    });
    TInfo2Item* rdp = db->Passwords().AddEntry(icRDP);
    rdp->SetID("rdp");
    rdp->SetURL("server01");
    TInfo2Item* pw = db->Passwords().AddEntry(icPassword);
    pw->SetID("pw");
    pw->SetURL("https://example.org/login");

    Modify(rdp, [&](TfrmNewModPasswd& f) {
        QToolButton* open = RowButtonOf(f.edtURL, "Open in browser");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled());
        open->click();
        // The button must use the text now in the box, not the URL stored in the entry, which is
        // still "server01" here.
        f.edtURL->setText("\\\\srv\\share");
        open->click();
        f.edtURL->setText("-x");
        open->click(); // refused before any program sees it
        // From here the opener reports failure, and the error text it fills in is what the user
        // must get to see.
        answer = false;
        f.edtURL->setText("server02");
        open->click();
        f.btnCancel->click();
    });
    // Four clicks but three targets: "-x" is missing because it never reached the opener, while
    // "server02" is listed although opening it failed.
    EXPECT_EQ(opened, QStringList({"smb://server01", "smb://srv/share", "smb://server02"}));
    ASSERT_EQ(Messages.size(), 3); // the last one asks before the changed row is discarded
    EXPECT_EQ(Messages[0], "The name \"-x\" cannot be opened.");
    EXPECT_EQ(Messages[1], "Connection refused");

    opened.clear();
    answer = true;
    Modify(pw, [&](TfrmNewModPasswd& f) {
        RowButtonOf(f.edtURL, "Open in browser")->click();
        f.btnCancel->click();
    });
    EXPECT_EQ(opened, QStringList({"https://example.org/login"}));
    SetEditorUrlOpener(nullptr);
}

// The table fixes how the periods are counted. From 31 January 2025, "3 months" is 91 days and
// ends on 2 May, and "6 months" is 182 days and ends on 1 August; calendar months would give 30
// April and 31 July. "1 month" ends on 28 February.
TEST_F(EditorTest, ExtendSetsTheExpiryFromAnInjectedToday)
{
    // ModelOptions() is shared state that outlives this test, so the mode is kept here and put
    // back at the end.
    const int mode = ModelOptions().ExpiryMode;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    e->SetEDate(Day(2024, 6, 1));
    // Today is 31 January of a common year.
    const struct {
        const char* Item; // nullptr: the "Extend" button itself
        int ExpiryMode;
        QDate Expected; // invalid: the picker is unchecked, the date stays
    } cases[] = {
        {"1 day", 0, QDate(2025, 2, 1)},      {"5 days", 0, QDate(2025, 2, 5)},
        {"1 week", 0, QDate(2025, 2, 7)},     {"2 weeks", 0, QDate(2025, 2, 14)},
        {"1 month", 0, QDate(2025, 2, 28)},   {"3 months", 0, QDate(2025, 5, 2)},
        {"6 months", 0, QDate(2025, 8, 1)},   {"1 year", 0, QDate(2026, 1, 31)},
        {nullptr, 5, QDate(2025, 2, 28)},     {nullptr, 0, QDate()},
    };
    Modify(e, [&](TfrmNewModPasswd& f) {
        f.Today = [] { return Day(2025, 1, 31) + 0.75; }; // the time of day does not count
        QToolButton* extend = RowButtonOf(f.dtExpiresOn, "Extend");
        ASSERT_NE(extend, nullptr);
        // The button has two uses: its menu offers the fixed periods, and a plain click applies
        // the period from ExpiryMode.
        EXPECT_EQ(extend->menu(), f.popExtendExpiry);
        for (const auto& c : cases) {
            ModelOptions().ExpiryMode = c.ExpiryMode;
            // Every case starts from an unchecked picker with the same old date, so a result left
            // over from the case before cannot make it pass.
            f.dtExpiresOn->SetChecked(false);
            f.dtExpiresOn->SetDate(Day(2024, 6, 1));
            if (c.Item)
                MenuItem(f.popExtendExpiry, c.Item)->trigger();
            else
                extend->click();
            const char* name = c.Item ? c.Item : "Extend";
            EXPECT_EQ(f.dtExpiresOn->Checked(), c.Expected.isValid()) << name;
            // With mode 0 the click must leave the date itself alone, so the 2024 date set above
            // is still in the edit.
            EXPECT_EQ(f.dtExpiresOn->Edit()->date(), c.Expected.isValid() ? c.Expected : QDate(2024, 6, 1)) << name;
        }
        // The last state (unchecked) is what OK writes.
        f.btnOK->click();
    });
    // The entry had a real expiry date before; an unchecked picker replaces it with kNoDate on OK.
    EXPECT_EQ(e->EDate(), double(kNoDate));
    ModelOptions().ExpiryMode = mode;
}

TEST_F(EditorTest, CardTypeChoosesThePictureUnlessTheUserChoseOne)
{
    TInfo2Item* card = db->Passwords().AddEntry(icCreditCard);
    card->SetID("card");
    // No picture has the number -1 here, so a value that was never read from the dialog fails the
    // checks below.
    int first = -1, last = -1, third = -1, shown = -1, kept = -1;
    ASSERT_TRUE(Modify(card, [&](TfrmNewModPasswd& f) {
        ASSERT_NE(f.cbCreditCard, nullptr);
        // A combo box signals a change just when its index really changes. Going to the last item
        // first makes the following step to item 0 a change even if the box opened on item 0.
        f.cbCreditCard->setCurrentIndex(f.cbCreditCard->count() - 1);
        last = f.FTempItem->ImageIndex();
        f.cbCreditCard->setCurrentIndex(0);
        first = f.FTempItem->ImageIndex();
        f.cbCreditCard->setCurrentIndex(2);
        third = f.FTempItem->ImageIndex();
        // The picture on the page must follow the working copy FTempItem at once, before OK stores
        // anything.
        shown = f.imgEntryIcon->property("ImageIndex").toInt();
        f.btnOK->click();
    }));
    EXPECT_EQ(last, 126);
    EXPECT_EQ(first, 54);
    EXPECT_EQ(third, 56);
    EXPECT_EQ(shown, 56);
    EXPECT_EQ(card->ImageIndex(), 56);

    // A picture the user chose stays.
    card->SetImageIndex(7);
    // This flag marks the picture as the user's own. With it set, choosing another card type must
    // leave 7 in both the working copy and the stored entry.
    card->SetImageCustom(true);
    ASSERT_TRUE(Modify(card, [&](TfrmNewModPasswd& f) {
        f.cbCreditCard->setCurrentIndex(0);
        kept = f.FTempItem->ImageIndex();
        f.btnOK->click();
    }));
    EXPECT_EQ(kept, 7);
    EXPECT_EQ(card->ImageIndex(), 7);
}

TEST_F(EditorTest, MaskFileAndGeneratorButtonsOfTheRows)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    e->SetPass("secret");
    const QString existing = dir.filePath("key.pem");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The file has to exist, because the start path of the dialog depends on that.
    QFile(existing).open(QIODevice::WriteOnly);
    QStringList starts;
    TEditorFileHooks hooks;
    // Takes the place of the file dialog: it notes the path the dialog would start at and answers
    // with chosen.txt, which is never created. The hook refers to local variables and is removed
    // at the end of the test.
    hooks.OpenFiles = [&](QWidget*, const QString& start, const QString&, bool multi) {
        EXPECT_FALSE(multi);
        starts << start;
        return QStringList{dir.filePath("chosen.txt")};
    };
    SetEditorFileHooks(hooks);
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        QToolButton* eye = RowButtonOf(f.edtPassword, "Show password");
        ASSERT_NE(eye, nullptr);
        EXPECT_TRUE(eye->isEnabled());
        // An asterisk means the text is masked; QChar(0) means it is shown as typed. The eye's
        // picture changes along with it: 53 while shown, 54 while masked.
        EXPECT_EQ(f.edtPassword->PasswordCharXP(), QChar('*'));
        eye->click();
        EXPECT_EQ(f.edtPassword->PasswordCharXP(), QChar(0));
        EXPECT_EQ(eye->property("ImageIndex").toInt(), 53);
        eye->click();
        EXPECT_EQ(f.edtPassword->PasswordCharXP(), QChar('*'));
        EXPECT_EQ(eye->property("ImageIndex").toInt(), 54);

        QToolButton* file = RowButtonOf(f.edtURL, "Open file");
        f.edtURL->setText(existing);
        file->click();
        EXPECT_EQ(f.edtURL->text(), dir.filePath("chosen.txt"));
        file->click(); // no such file yet: the dialog starts in the folder chosen last
        f.btnOK->click();
    }));
    // The first dialog starts at the existing file itself; the second starts at the folder, since
    // the box then names a file that does not exist.
    EXPECT_EQ(starts, QStringList({QFileInfo(existing).absoluteFilePath(), QFileInfo(dir.filePath("chosen.txt")).absolutePath()}));
    EXPECT_EQ(e->GetURL(), dir.filePath("chosen.txt"));
    SetEditorFileHooks({});
}

TEST_F(EditorTest, SelectEntryPointsTheLinkAtAnotherMaster)
{
    TInfo2Item* a = db->Passwords().AddEntry(icPassword);
    a->SetID("A");
    a->SetLogin("ua");
    a->SetPass("pa");
    TInfo2Item* b = db->Passwords().AddEntry(icPassword);
    b->SetID("B");
    b->SetLogin("ub");
    b->SetPass("pb");
    // Only B gets a field, so the row count of the field list, 0 for A and 1 for B, shows which
    // master the page displays.
    TPswField* pin = b->Fields().Add();
    pin->SetName("pin");
    pin->SetValue("1234");
    TInfo2Item* link = db->Passwords().AddEntry(icPassword);
    link->SetID("link");
    link->SetIsLink(true);
    // A link names its master by fingerprint, not by its ID or position.
    link->SetLinkedItem(a->FingerPrint());
    TInfo2Item* preselected = nullptr;
    ASSERT_TRUE(Modify(link, [&](TfrmNewModPasswd& f) {
        ASSERT_NE(f.edtLinkedItem, nullptr);
        EXPECT_EQ(f.edtLinkedItem->text(), "A");
        EXPECT_EQ(f.lvFields->model()->rowCount(), 0);
        // This has to be set up before the button is clicked: the click opens a modal dialog and
        // does not return until that dialog is closed.
        WhenModalOf<TfrmSelectEntry>([&](TfrmSelectEntry* s) {
            preselected = s->SelectedEntry();
            s->Preselect(b);
            // click() has no effect on a disabled button, so the dialog's actions are updated for
            // the new selection before OK is clicked.
            s->UpdateActions();
            s->btnOK->click();
        });
        RowButtonOf(f.edtLinkedItem, "Select entry")->click();
        EXPECT_EQ(f.edtLinkedItem->text(), "B");
        EXPECT_EQ(f.edtUser->text(), "ub");
        EXPECT_EQ(f.edtPassword->Text(), "pb");
        EXPECT_EQ(f.lvFields->model()->rowCount(), 1); // the new master's field
        f.btnOK->click();
    }));
    EXPECT_EQ(preselected, a);
    EXPECT_EQ(link->LinkedItem(), b->FingerPrint());
    // The login was never set on the link itself; it is the new master's.
    EXPECT_EQ(link->GetLogin(), "ub");
}

TEST_F(EditorTest, MemosOfferTheEditMenuAndKeepTheWheel)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    QStringList lines;
    // Enough lines for the memo to have a scroll range of its own, which the wheel checks need.
    for (int i = 0; i < 200; ++i)
        lines << QString::number(i);
    e->SetComment(lines.join('\n'));
    // Paste is expected to be enabled, which takes text on the clipboard.
    QGuiApplication::clipboard()->setText("pasted");
    Modify(e, [&](TfrmNewModPasswd& f) {
        // At its minimum height the page is taller than its viewport and can scroll. The pending
        // events are then processed so that the layout is done before positions and ranges are
        // read.
        f.resize(f.minimumWidth() + 200, f.minimumHeight());
        QApplication::processEvents();
        QPlainTextEdit* memo = f.memComments;
        ASSERT_NE(memo, nullptr);
        // The menu, once without and once with a selection.
        auto menuStates = [&](QWidget* target, QContextMenuEvent::Reason reason) {
            QMap<QString, bool> states;
            // The menu runs its own event loop inside sendEvent below, so the timer is what gets
            // to look at it while it is open. Closing the menu lets sendEvent return. Without a
            // popup the map stays empty and the checks fail.
            QTimer::singleShot(50, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                // The object name tells the editor's own menu from the standard one that Qt's text
                // boxes bring along.
                states["ours"] = menu->objectName() == "EditMenu";
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        states[a->objectName()] = a->isEnabled();
                menu->close();
            });
            const QPoint at(5, 5);
            // A mouse click in a scroll area arrives at its viewport, while the menu key goes to
            // the widget with the focus; the caller passes the matching target.
            QContextMenuEvent ev(reason, at, target->mapToGlobal(at));
            QApplication::sendEvent(target, &ev);
            return states;
        };
        QMap<QString, bool> plain = menuStates(memo->viewport(), QContextMenuEvent::Mouse);
        // QMap returns its keys sorted, so the expected names are in alphabetical order, with
        // "ours" among them.
        EXPECT_EQ(plain.keys(), QStringList({"edit-copy", "edit-cut", "edit-delete", "edit-paste", "edit-undo",
                                             "ours", "select-all"}));
        EXPECT_TRUE(plain.value("ours"));
        EXPECT_FALSE(plain.value("edit-copy"));
        EXPECT_FALSE(plain.value("edit-cut"));
        EXPECT_FALSE(plain.value("edit-undo"));
        EXPECT_TRUE(plain.value("edit-paste"));
        EXPECT_TRUE(plain.value("select-all"));
        memo->selectAll();
        // The menu key reaches the memo itself.
        QMap<QString, bool> selected = menuStates(memo, QContextMenuEvent::Keyboard);
        EXPECT_TRUE(selected.value("ours"));
        EXPECT_TRUE(selected.value("edit-copy"));
        EXPECT_TRUE(selected.value("edit-cut"));
        EXPECT_TRUE(selected.value("edit-delete"));

        // The wheel over the memo scrolls the memo by the system's lines per notch, also at its
        // end; the page stays.
        QScrollBar* page = f.lbGeneral->verticalScrollBar();
        // Without room to scroll, the later check that the page stays at 0 would prove nothing.
        ASSERT_GT(page->maximum(), 0) << "the page should overflow";
        page->setValue(0);
        QScrollBar* own = memo->verticalScrollBar();
        own->setValue(0);
        SendWheel(memo->viewport(), -120);
        // One notch moves the memo by the system's line count times its single step: with 3 lines
        // and a step of 1, from 0 to 3.
        EXPECT_EQ(own->value(), QApplication::wheelScrollLines() * own->singleStep());
        own->setValue(own->maximum());
        // At its end the memo cannot move any further. Qt passes a wheel event that a widget does
        // not accept on to its parent, which would scroll the page, so the memo has to keep this
        // one.
        SendWheel(memo->viewport(), -120);
        EXPECT_EQ(own->value(), own->maximum());
        EXPECT_EQ(page->value(), 0);
        // Elsewhere the page scrolls.
        SendWheel(f.lbGeneral->viewport(), -120);
        // The page may have less room than one notch asks for; it then stops at its maximum.
        EXPECT_EQ(page->value(), qMin(page->maximum(), QApplication::wheelScrollLines() * page->singleStep()));
        SendWheel(f.lbGeneral->viewport(), 120);
        EXPECT_EQ(page->value(), 0);
        f.btnCancel->click();
    });
    // The clipboard belongs to the whole application, so the text is not left there for other
    // tests.
    QGuiApplication::clipboard()->clear();
}

TEST_F(EditorTest, EntryPictureActions)
{
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID("e");
    // Stands for no picture, which the first picker below has to cope with.
    e->SetImageIndex(-1);
    // Each picker deletes one of these, so the database's icons change each time.
    AddCustomIcons(3);
    QList<int> pickerStarts;
    // The icon service: nothing for one site, a picture for the other.
    QStringList asked;
    fltest::FakeHttpServer service{[&](const fltest::FakeHttpRequest& request) {
        // The request path is parsed as a URL to get at its query, and the site is read decoded
        // from the "url" parameter, so it can be compared with the plain address typed into the
        // row.
        const QString site = QUrlQuery(QUrl(QString::fromLatin1(request.Path)).query()).queryItemValue("url", QUrl::FullyDecoded);
        asked << site;
        fltest::FakeHttpReply reply;
        reply.Status = site == "https://example.org" ? 200 : 404;
        if (reply.Status == 200) {
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            // The buffer writes directly into the reply's body, so the saved PNG bytes are what
            // the editor receives.
            QBuffer png(&reply.Body);
            png.open(QIODevice::WriteOnly);
            picture.save(&png, "PNG");
        }
        return reply;
    }};
    ASSERT_TRUE(service.Start());
    // A setting shared by the whole program: it is put back to the default address after the
    // dialog, while the local server still exists.
    SetFaviconServiceURL(service.BaseUrl());
    int picture = -1, reset = -1;
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        ASSERT_NE(f.imgEntryIcon, nullptr);
        EXPECT_EQ(f.imgEntryIcon->toolTip(), "Change icon");
        ASSERT_NE(f.popSelectIcon, nullptr);
        EXPECT_EQ(f.popSelectIcon->actions().size(), 4); // with the separator
        int start = -1;
        // The answer is set up before the action that opens the picker, and again before the
        // second one. The picker's start position comes back through the pointer.
        AnswerIconPicker(77, &start, true);
        f.acSelectIcon->trigger();
        pickerStarts << start;
        picture = f.imgEntryIcon->property("ImageIndex").toInt();
        f.edtURL->setText("https://nothing.example");
        f.acLoadIconURL->trigger(); // nothing found
        f.edtURL->setText("https://example.org");
        f.acLoadIconURL->trigger();
        // The reset follows the downloaded picture and must bring back the default one; the second
        // picker then starts from there.
        f.acResetIcon->trigger();
        reset = f.FTempItem->ImageIndex();
        AnswerIconPicker(77, &start, true);
        f.acSelectIcon->trigger();
        pickerStarts << start;
        f.btnOK->click();
    }));
    SetFaviconServiceURL(DefaultFaviconServiceURL);
    // The expected default picture is worked out by the program's own function on a new item, so
    // no number for it is fixed here.
    TInfo2Item fresh;
    ApplyDefaultImageIndex(fresh);
    // "None" (-1) starts the picker at 0; after the reset it starts at the kind's picture.
    EXPECT_EQ(pickerStarts, QList<int>({0, fresh.ImageIndex()}));
    EXPECT_EQ(picture, 77);
    EXPECT_EQ(asked, QStringList({"https://nothing.example", "https://example.org"}));
    const QString deleteIcon = "Are you sure you want to delete the selected icon?";
    // The failed download gives the middle message. The successful one adds none, and neither does
    // the reset.
    EXPECT_EQ(Messages, QStringList({deleteIcon, "Could not find an icon to download.", deleteIcon}));
    EXPECT_EQ(reset, fresh.ImageIndex());
    EXPECT_EQ(e->ImageIndex(), 77);
    EXPECT_EQ(view.ModifiedCalls, 3); // two icon-list rebuilds and one web-site icon

    // A template's picture on its own page.
    TInfo2Item* templ = db->InfoTemplates().Add();
    templ->SetIsTemplate(true);
    int templatePicture = -1;
    AnswerIconPicker(77);
    ASSERT_TRUE(AddNew(templ, [&](TfrmNewModPasswd& f) {
        EXPECT_EQ(f.imgIcon->toolTip(), "Change icon");
        // The picture reacts to the release of the left button, so this one event is enough to
        // open the picker.
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), f.imgIcon->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.imgIcon, &click);
        templatePicture = f.imgIcon->property("ImageIndex").toInt();
        f.btnOK->click();
    }));
    EXPECT_EQ(templatePicture, 77);
    EXPECT_EQ(templ->ImageIndex(), 77);
}

TEST_F(EditorTest, OpenLoadsAFileIntoTheInformationText)
{
    TInfo2Item* e = db->Passwords().AddEntry(icInformation);
    e->SetID("info");
    const QString rtf = dir.filePath("note.rtf");
    {
        // The inner block closes the file, so its contents are on disk before the editor opens it.
        QFile f(rtf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi Hello \\b world\\b0\\par}");
    }
    // Each dialog takes the next answer. The second names a file that was never created, to make
    // the loading fail.
    QStringList answers{rtf, dir.filePath("missing.txt")};
    QStringList starts;
    TEditorFileHooks hooks;
    hooks.OpenFiles = [&](QWidget*, const QString& from, const QString&, bool) {
        starts << from;
        return QStringList{answers.takeFirst()};
    };
    SetEditorFileHooks(hooks);
    ASSERT_TRUE(Modify(e, [&](TfrmNewModPasswd& f) {
        ASSERT_NE(f.acFileOpen, nullptr);
        f.acFileOpen->trigger();
        // The RTF is read as formatted text: the control words and the bold markup are gone. trim
        // drops the line end that may come from the closing \par.
        EXPECT_EQ(f.edtInformationText->toPlainText().trimmed(), "Hello world");
        f.acFileOpen->trigger(); // fails: the text stays, the reason is shown
        EXPECT_EQ(f.edtInformationText->toPlainText().trimmed(), "Hello world");
        f.btnOK->click();
    }));
    // The user's documents, then the folder of the file opened last.
    EXPECT_EQ(starts, (QStringList{GetUserFilesFolder(), dir.path()}));
    // One message for two openings: the successful one is silent. The wording of the other is left
    // open, it just must not be empty.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_FALSE(Messages[0].isEmpty());
    // An information entry keeps its text in its first field; the failed second opening must not
    // have changed what OK stores there.
    EXPECT_EQ(e->Fields()[0]->GetValue().trimmed(), "Hello world");
    SetEditorFileHooks({});
}
