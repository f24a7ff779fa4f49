// The prompts of captured web log-ins, offscreen, with a clock of their own.
#include "../views/ViewTestEnv.h"

#include "model/flAccessRights.h"
#include "services/flSettingsContainer.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/browser/flWebPrompts.h"
#include "shell/flEditingSeams.h"
#include "shell/flWebPromptSeams.h"

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTimer>

namespace {

// Drives the prompts for captured web log-ins as real dialogs and checks their results, their
// layout, their 30 second timeout and where ignored sites are stored. A typical test opens a
// password database, arms a routine with WhenShown and then makes the blocking Ask call; the
// routine runs inside the dialog's own event loop, acts on its widgets and closes it, and the test
// then checks the return value and the out parameters. WhenShown must therefore come before the
// call it answers. Time and foreground window come from replaceable global functions, which tests
// point at the fixture's clock or at local lambdas.
class WebPromptsTest : public ViewTest {
protected:
    // The replaced functions capture the fixture or locals of a test by reference, so they are
    // cleared here, before the next test could call into objects that are gone.
    void TearDown() override
    {
        WebPromptClock() = nullptr;
        WebPromptForeground() = TPromptForeground();
        ViewTest::TearDown();
    }
    // Gives the test a loaded view. Code that uses View() or its working file relies on this
    // having run first.
    void OpenDatabase()
    {
        Main().OpenFileObject(LocalRecord(Write({"prompts.frld", atPasswordOnly, "pw", false, 1})));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
    }
    // Runs the routine for the next modal dialog of the type, from inside its loop.
    template <class Form>
    void WhenShown(std::function<void(Form&)> answer)
    {
        // The timer is only queued here and fires once the caller's blocking prompt runs its event
        // loop. If no modal dialog of the type is active yet, it arms itself again and looks every
        // 10 ms. The routine runs once, and what it captures by reference must live until the
        // prompt returns.
        QTimer::singleShot(10, [this, answer] {
            if (auto* f = qobject_cast<Form*>(QApplication::activeModalWidget())) answer(*f);
            else WhenShown<Form>(answer);
        });
    }
    // Simulated milliseconds. The value moves only when a test adds to it, so 30 seconds pass in
    // one assignment and a slow machine cannot cause a timeout.
    uint32_t Clock = 1000;
};

// Shows the form and checks its layout: every text, box and button inside the window's margins
// (the logo strip spans it), and each label clear of its field, on the field's line.
void ExpectLaidOut(QDialog& form)
{
    // Geometry and visibility are valid only after the form is shown and its pending layout events
    // are handled, so both steps precede the measuring.
    form.show();
    QCoreApplication::processEvents();
    const int margin = 8;
    const std::string name = form.objectName().toStdString();
    // Walks from the widget up to the form, so anything nested at any depth in the logo strip is
    // exempt from the margins.
    auto inHeader = [&](QWidget* w) {
        for (QWidget* p = w; p && p != &form; p = p->parentWidget())
            if (p->objectName() == QLatin1String("FHeader")) return true;
        return false;
    };
    // Converts to the form's coordinates, because a label and its field may have different parents
    // and their own positions could not be compared.
    auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
    int checked = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->isVisible() || inHeader(w) ||
            !(qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
              qobject_cast<QAbstractButton*>(w)))
            continue;
        if (qobject_cast<QToolButton*>(w) && qobject_cast<QLineEdit*>(w->parentWidget())) continue; // an edit's own button
        ++checked;
        const QRect r = rectOf(w);
        const std::string what = w->objectName().toStdString() + " of " + name;
        EXPECT_GE(r.left(), margin) << what;
        EXPECT_GE(r.top(), margin) << what;
        // QRect::right() is left + width - 1. In a form 400 wide a widget may reach column 392 at
        // most; bottom() works the same way.
        EXPECT_LE(r.right(), form.width() - margin) << what;
        EXPECT_LE(r.bottom(), form.height() - margin) << what;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy() && !label->text().isEmpty()) {
            const QRect field = rectOf(label->buddy());
            // Measures the text itself, since a label squeezed by the layout can end before its
            // field while its text needs more room than the label has.
            const int textRight = r.left() + label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LT(textRight, field.left()) << label->text().toStdString() << " runs into its field in " << name;
            EXPECT_LE(r.right(), field.left()) << what;
            // True when the two vertical spans overlap. A label at 20..35 beside a field at 16..38
            // passes; a label at 0..15 above that field fails, because 16 is not less than 15.
            EXPECT_TRUE(r.top() < field.bottom() && field.top() < r.bottom()) << what << " beside its field";
        }
    }
    // Keeps the check from passing on a form where the loop found next to nothing to measure.
    EXPECT_GT(checked, 5) << name;
}

// No answer routine is armed, because no dialog may open: without a database the call returns 3
// directly.
TEST_F(WebPromptsTest, AskAddEntryWithoutDatabaseAnswersAtOnce)
{
    Main();
    TInfo2Item entry;
    QString db, folder;
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WebPromptsTest, AskAddEntryTimesOutOnTheTickAndCreateReturnsTheChoice)
{
    // Set before the prompt opens, so that its start time and its later ticks are read from the
    // same clock.
    WebPromptClock() = [this] { return Clock; };
    OpenDatabase();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://shop.example/"));
    QString db, folder;
    bool sawCreateEnabled = false;
    WhenShown<TfrmAddEntry>([&](TfrmAddEntry& f) {
        sawCreateEnabled = f.btnCreate->isEnabled();
        Clock += 29999; // not yet
        // The prompt opens at 1000, stands at 30999 for 300 real ms so that its tick can run, and
        // reaches the full 30000 at 31000. With the form as context, the step is dropped if the
        // form is already gone.
        QTimer::singleShot(300, &f, [&] { Clock += 1; });
    });
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 5);
    EXPECT_TRUE(sawCreateEnabled);
    EXPECT_TRUE(db.isEmpty());

    // "Create": the chosen database's fingerprint and the top level; an empty description
    // disables it.
    bool emptyDisables = false;
    WhenShown<TfrmAddEntry>([&](TfrmAddEntry& f) {
        f.edtDescription->setText(QString());
        emptyDisables = !f.btnCreate->isEnabled();
        f.edtDescription->setText(QStringLiteral("  Shop account "));
        // click() does nothing on a disabled button, so the description has to be filled in again
        // first or the dialog would stay open.
        f.btnCreate->click();
    });
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 1);
    EXPECT_TRUE(emptyDisables);
    EXPECT_EQ(db, View()->DatabaseFingerprint());
    EXPECT_EQ(folder, QString());
    // The description typed in the prompt is written back to the entry with its outer blanks
    // trimmed.
    EXPECT_EQ(entry.ID(), QStringLiteral("Shop account"));
}

TEST_F(WebPromptsTest, UpdatePromptNamesATopLevelEntryWithABackslash)
{
    OpenDatabase();
    TInfo2Item* stored = View()->WorkingFile()->Passwords()[0];
    stored->SetLogin(QStringLiteral("anna"));
    stored->SetURL(QStringLiteral("https://mail.example/"));
    TInfo2Item captured;
    captured.SetID(QStringLiteral("mail.example"));
    captured.SetPass(QStringLiteral("new"));
    WhenShown<TfrmUpdatePassword>([&](TfrmUpdatePassword& f) {
        // The test sets user name and address on the stored entry only, so the second line comes
        // from there and not from the captured log-in.
        EXPECT_EQ(f.Lines, QStringList({"mail.example (\\)", "anna (https://mail.example/)"}));
        f.edtPassword->setText(QStringLiteral("newer"));
        f.btnUpdate->click();
    });
    EXPECT_TRUE(AskUpdatePassword(nullptr, stored, &captured));
    // The password edited in the prompt replaces the captured one, so the caller reads the final
    // value from the captured entry.
    EXPECT_EQ(captured.GetPass(), QStringLiteral("newer"));
    // An empty new password cannot be taken.
    WhenShown<TfrmUpdatePassword>([&](TfrmUpdatePassword& f) {
        f.edtPassword->clear();
        EXPECT_FALSE(f.btnUpdate->isEnabled());
        f.btnCancel->click();
    });
    EXPECT_FALSE(AskUpdatePassword(nullptr, stored, &captured));
}

TEST_F(WebPromptsTest, TheBrowsersPromptsKeepTheirContentOffTheEdgesAndTheirLinesWhole)
{
    OpenDatabase();
    TInfo2Item* stored = View()->WorkingFile()->Passwords()[0];
    stored->SetLogin(QStringLiteral("anna@mail.example"));
    stored->SetURL(QStringLiteral("https://mail.example/login"));
    TInfo2Item captured;
    captured.SetID(QStringLiteral("mail.example"));
    captured.SetURL(QStringLiteral("https://mail.example/login"));
    captured.SetLogin(QStringLiteral("anna@mail.example"));
    captured.SetPass(QStringLiteral("new"));
    // These forms are filled and shown directly instead of through the Ask functions, so no modal
    // loop blocks the test while it measures them.
    TfrmAddEntry add(nullptr);
    add.Fill(&captured, View()->DatabaseFingerprint(), QString());
    ExpectLaidOut(add);
    add.hide();
    TfrmUpdatePassword update(nullptr);
    // Lines holds the full texts, so a label that shortened one of them with an ellipsis would
    // differ from the joined list.
    update.Fill(stored, &captured);
    // The two lines of an ordinary entry are shown whole.
    EXPECT_EQ(update.lblText->text(), update.Lines.join(u'\n'));
    ExpectLaidOut(update);
    // The captured entry's large image stands left of the lines.
    ASSERT_TRUE(update.imgEntryIcon->isVisible());
    EXPECT_FALSE(update.imgEntryIcon->pixmap().isNull());
    EXPECT_EQ(update.imgEntryIcon->property("ImageIndex").toInt(),
              GetEntryImageIndex(View()->WorkingFile(), captured));
    const QRect icon(update.imgEntryIcon->mapTo(&update, QPoint(0, 0)), update.imgEntryIcon->size());
    const QRect text(update.lblText->mapTo(&update, QPoint(0, 0)), update.lblText->size());
    EXPECT_LT(icon.right(), text.left());
    EXPECT_GE(icon.width(), 32);
    // Its password's right button shows the text and masks it again.
    QAction* eye = update.edtPassword->findChild<QAction*>(QStringLiteral("EyeAction"));
    // Stops the test here if the action is missing, as the next line would use a null pointer.
    ASSERT_NE(eye, nullptr);
    eye->trigger();
    EXPECT_EQ(update.edtPassword->echoMode(), QLineEdit::Normal);
    eye->trigger();
    EXPECT_EQ(update.edtPassword->echoMode(), QLineEdit::Password);
    update.hide();
}

TEST_F(WebPromptsTest, TheCapturePromptHasMarginsAndAQualityBarThatFollowsThePassword)
{
    OpenDatabase();
    TInfo2Item captured;
    captured.SetID(QStringLiteral("mail.example"));
    captured.SetURL(QStringLiteral("https://mail.example/login"));
    captured.SetLogin(QStringLiteral("anna@mail.example"));
    captured.SetPass(QStringLiteral("abc"));
    captured.SetWndTitle(QStringLiteral("Mail - Sign in"));
    TfrmAddPassword form;
    form.Fill(&captured);
    ExpectLaidOut(form);
    // The bar and its text sit right under the password, in its column.
    ASSERT_TRUE(form.Image1->isVisible());
    ASSERT_TRUE(form.lblSecsToCrack->isVisible());
    const QRect pass(form.PassEdit->mapTo(&form, QPoint(0, 0)), form.PassEdit->size());
    const QRect bar(form.Image1->mapTo(&form, QPoint(0, 0)), form.Image1->size());
    const QRect title(form.edtWndTitle->mapTo(&form, QPoint(0, 0)), form.edtWndTitle->size());
    EXPECT_GE(bar.top(), pass.bottom());
    EXPECT_LT(bar.bottom(), title.top());
    EXPECT_EQ(bar.left(), pass.left());
    EXPECT_GE(bar.width(), pass.width() / 2);
    // It follows every change of the password, with the program's own estimate.
    const struct {
        const char* password;
    } passwords[] = {{"abc"}, {"correct-Horse-battery-9-staple!"}, {""}};
    // The expected text and score come from the estimator itself, not from fixed values, so a
    // change of its rules does not break this test. The first row repeats the password given to
    // Fill and so checks the state after filling; the last one shows that an empty password still
    // gets a picture.
    for (const auto& p : passwords) {
        form.PassEdit->setText(QString::fromUtf8(p.password));
        int score = -1;
        const QString text = TdmStorage::EstimatePasswordString(QString::fromUtf8(p.password), score);
        EXPECT_EQ(form.lblSecsToCrack->text(), text) << p.password;
        EXPECT_EQ(form.QualityScore(), score) << p.password;
        EXPECT_FALSE(form.Image1->pixmap().isNull());
    }
    form.PassEdit->setText(QStringLiteral("abc"));
    const int weak = form.QualityScore();
    // Copied before the password changes and kept as a QImage, because images can be compared by
    // their pixels.
    const QImage weakBar = form.Image1->pixmap().toImage();
    form.PassEdit->setText(QStringLiteral("correct-Horse-battery-9-staple!"));
    EXPECT_GT(form.QualityScore(), weak);
    EXPECT_NE(form.Image1->pixmap().toImage(), weakBar);
    form.hide();
}

// The prompt opens at 1000. The edit comes at 30000 and restarts the period, so at 59000, which is
// 58 s after opening but 29 s after the edit, it must still be open. At 60000 the 30 s since the
// edit are over and it closes.
TEST_F(WebPromptsTest, AskAddPasswordClosesAfter30sAnEditRestarts)
{
    WebPromptClock() = [this] { return Clock; };
    OpenDatabase();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    bool stillOpenAfterEdit = false;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        Clock += 29000;
        f.LoginEdit->setText(QStringLiteral("anna"));
        // QLineEdit::setText does not emit textEdited, which Qt reserves for input by the user, so
        // the signal is sent by hand.
        emit f.LoginEdit->textEdited(QStringLiteral("anna")); // typing restarts the 30 s
        Clock += 29000;
        // The 400 real ms let the prompt's tick see 59000. Had it closed by then, the flag would
        // stay false.
        QTimer::singleShot(400, &f, [&] {
            stillOpenAfterEdit = f.isVisible();
            Clock += 1000;
        });
    });
    TInfo2Items* folder = nullptr;
    EXPECT_FALSE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(stillOpenAfterEdit);
    EXPECT_EQ(folder, nullptr);
}

TEST_F(WebPromptsTest, AskAddPasswordAddNeedsADescriptionAndTheInsertRight)
{
    OpenDatabase();
    TPassFile* db = View()->WorkingFile();
    TInfo2Item* closed = db->Passwords().Add();
    closed->SetIsGroup(true);
    closed->SetID(QStringLiteral("Closed"));
    // Denies inserting in this one group only, so the top level remains a valid choice in the same
    // list.
    closed->SetAccessDenyFlag(arInsert);
    db->RebuildIndex();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    bool emptyDisables = false, closedDisables = false;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        f.PassIDEdit->setText(QString());
        emptyDisables = !f.btnAdd->isEnabled();
        f.PassIDEdit->setText(QStringLiteral("Shop"));
        const int at = f.cbGroup->findData(closed->FingerPrint(), Qt::UserRole + 3);
        f.cbGroup->setCurrentIndex(at);
        // findData gives -1 when the group is not listed. Without the test of the index, a cleared
        // selection could disable the button and pass for the missing right.
        closedDisables = at >= 0 && !f.btnAdd->isEnabled();
        // The first item is the top level. Choosing it enables the button again, which the click
        // needs.
        f.cbGroup->setCurrentIndex(0);
        f.btnAdd->click();
    });
    TInfo2Items* folder = nullptr;
    EXPECT_TRUE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(emptyDisables);
    EXPECT_TRUE(closedDisables);
    // The result points at the database's own list, not at a copy, so the caller can add the entry
    // straight to it.
    EXPECT_EQ(folder, &db->Passwords());
    EXPECT_EQ(entry.ID(), QStringLiteral("Shop"));

    // "Ignore this website": the host pattern goes into the database's list.
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) { f.actIgnoreSite->trigger(); });
    EXPECT_FALSE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(db->SitesToIgnore.contains(QStringLiteral("*shop.example*")));
}

// The rule: right edges flush, centred vertically on the target, then moved into the work area. On
// the second monitor below, x = 1300 + 300 - 400 = 1200 is raised to 1280, and y = 900 is lowered
// to 768 - 300 = 468.
TEST(PromptPlacement, BesideTheTargetAndInsideTheWorkArea)
{
    const QRect work(0, 0, 1280, 1000);
    const QSize size(400, 300);
    struct Row {
        const char* what;
        QRect target;
        QPoint expected;
    };
    // First row: x = 100 + 800 - 400 = 500, y = 100 + (600 - 300) / 2 = 250. Second: y = 950
    // becomes 1000 - 300 = 700. Third: x = 1400 becomes 1280 - 400 = 880. Fourth: -300 and -450
    // both become 0. Without a target, QRect::center() of the work area is (639, 499) in whole
    // numbers, less half the size gives (439, 349), not (440, 350).
    const Row rows[] = {
        {"right edges flush, centred vertically", QRect(100, 100, 800, 600), QPoint(500, 250)},
        {"bottom kept inside", QRect(100, 800, 800, 600), QPoint(500, 700)},
        {"right kept inside", QRect(1000, 100, 800, 600), QPoint(880, 250)},
        {"top and left kept inside", QRect(-500, -400, 600, 200), QPoint(0, 0)},
        {"no target: centred", QRect(), QPoint(439, 349)},
    };
    for (const Row& r : rows) EXPECT_EQ(BesidePosition(r.target, size, work), r.expected) << r.what;
    // A work area that does not start at the origin (a second monitor).
    EXPECT_EQ(BesidePosition(QRect(1300, 900, 300, 300), size, QRect(1280, 0, 1024, 768)), QPoint(1280, 468));
}

TEST_F(WebPromptsTest, AskAddPasswordStepsAsideAndHandsTheForegroundBack)
{
    OpenDatabase();
    // The main window has to be visible first, or its hiding during the prompt and its return
    // afterwards could not be seen.
    Main().show();
    QStringList log;
    WebPromptForeground().Current = [&] {
        log << QStringLiteral("asked");
        return uint32_t(0x77);
    };
    WebPromptForeground().Activate = [&](uint32_t w) { log << QStringLiteral("activate %1").arg(w, 0, 16); };
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    TInfo2Items* folder = nullptr;
    bool mainHidden = false;
    QStringList menu;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        mainHidden = !Main().isVisible();
        for (QAction* a : f.pmIgnoreURL->actions()) menu << a->text();
        f.btnCancel->click();
    });
    // With 0 as the target, the prompt asks for the current foreground window and activates that
    // same window once it is done. The log proves the order as well as the handle.
    EXPECT_FALSE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(Main().isVisible());
    EXPECT_EQ(log, QStringList({"asked", "activate 77"}));
    EXPECT_EQ(menu, QStringList({"Ignore this URL (*shop.example/cart*)", "Ignore this website (*shop.example*)"}));
    // A given target window is the one that gets the foreground back, also when the prompt
    // times out; the foreground is not asked then.
    log.clear();
    WebPromptClock() = [this] { return Clock; };
    // The jump happens inside the open prompt. Made before the call, it would only move the start
    // time and nothing would expire.
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword&) { Clock += 30000; });
    EXPECT_FALSE(AskAddPassword(0x3c00011, &entry, folder));
    EXPECT_EQ(log, QStringList{"activate 3c00011"});
}

TEST_F(WebPromptsTest, AdvancedEditsTheEntryAsIfItsDatabaseWereLocal)
{
    OpenDatabase();
    // Only the location is switched, to make the opened local file count as a server database; it
    // is set back before the test ends.
    View()->CurFile.Location = flFRDServer;
    const TModifyEntryFunc saved = EntryEditorRegistry().Registered().ModifyEntry;
    QStringList seen;
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://shop.example/"));
    // Stands in for the entry editor and records what it was given: the captured entry itself, a
    // view that reports a local database although the file's location says server, and the prompt
    // as owner.
    EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, [&](QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool) {
        seen << QStringLiteral("%1 %2 server=%3 owner=%4")
                    .arg(item == &entry ? QStringLiteral("entry") : QStringLiteral("other"), item->ID())
                    .arg(view->IsServerDatabase() ? 1 : 0)
                    .arg(owner && owner->inherits("TfrmAddPassword") ? 1 : 0);
        item->SetLogin(QStringLiteral("bob"));
        return true;
    });
    QString afterEdit;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        // What was typed before reaches the editor; what the editor changed comes back.
        f.PassIDEdit->setText(QStringLiteral("Shop typed"));
        f.btnAdvanced->click();
        // The replaced editor returns at once, so the click has already finished and the fields
        // show the entry as the editor left it.
        afterEdit = f.LoginEdit->text() + QLatin1Char('|') + f.PassIDEdit->text();
        f.btnAdd->click();
    });
    TInfo2Items* folder = nullptr;
    EXPECT_TRUE(AskAddPassword(0, &entry, folder));
    // The registry outlives this test and the routine refers to its locals, so the saved editor
    // goes back before they disappear.
    EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, saved);
    View()->CurFile.Location = flLocal;
    EXPECT_EQ(seen, QStringList{"entry Shop typed server=0 owner=1"});
    EXPECT_EQ(afterEdit, QStringLiteral("bob|Shop typed"));
    EXPECT_EQ(entry.GetLogin(), QStringLiteral("bob"));
    EXPECT_EQ(folder, &View()->WorkingFile()->Passwords());
}

TEST_F(WebPromptsTest, IgnoreThisWebsiteOfAServerDatabaseGoesToTheSettings)
{
    OpenDatabase();
    ASSERT_NE(AppSettings, nullptr);
    // Settings and registered prompts are shared by the whole program, so both are saved here and
    // restored before the results are checked.
    const QStringList savedStatic = AppSettings->SitesToIgnoreStatic;
    const TWebCredentialPrompts savedPrompts = WebCredentialPromptRegistry().Registered();
    SetWebCredentialPrompts({}); // the browser integration's own prompts
    View()->CurFile.Location = flFRDServer;
    // A captured page without user name and password goes straight to the prompt of the view's
    // capture.
    auto captured = std::make_unique<TInfo2Item>();
    captured->SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    captured->SetID(QStringLiteral("shop.example"));
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) { f.actIgnoreSite->trigger(); });
    const bool added = View()->AddNewBrowserPassword(QStringLiteral("https://www.shop.example/cart/view?x=1"), captured);
    // Taken before the restore below, which would wipe out the pattern the prompt has just added.
    const QStringList afterStatic = AppSettings->SitesToIgnoreStatic;
    View()->CurFile.Location = flLocal;
    AppSettings->SitesToIgnoreStatic = savedStatic;
    SetWebCredentialPrompts(savedPrompts);
    EXPECT_FALSE(added);
    // The pattern must be in the settings exactly once and not in the database's own list, where
    // it goes for a local database.
    EXPECT_EQ(afterStatic.count(QStringLiteral("*shop.example*")), 1);
    EXPECT_FALSE(View()->WorkingFile()->SitesToIgnore.contains(QStringLiteral("*shop.example*")));
}

} // namespace
