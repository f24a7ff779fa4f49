// Settings files that cannot be read: the run starts on the initial content, the user is told
// once, and the first save keeps the damaged file beside the new one instead of destroying it.
#include "services/flLocalPolicy.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"

#include "QtPrint.h"
#include "../support/FileBytes.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <QObject>

namespace {

// Two damaged bytes in the header's salt, so the whole payload decrypts to garbage; returns the
// damaged content.
QByteArray Damage(const QString& path)
{
    QByteArray bytes = ReadAll(path);
    EXPECT_GT(bytes.size(), 48 + 64);
    // Both masks are nonzero, so each byte is certain to change whatever it held: 0x00 becomes
    // 0x5A, for example.
    bytes[10] = char(bytes[10] ^ 0x5A);
    bytes[11] = char(bytes[11] ^ 0x33);
    WriteAll(path, bytes);
    return bytes;
}

// Returns the permission bits alone. A failed stat gives 0, so a kept file that is missing fails
// the comparison with 0600.
unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Answers every task dialog that comes up offscreen with OK and keeps its text.
class DialogWatcher {
public:
    // A modal dialog holds its caller in a nested event loop, where this timer still fires. That
    // is how the test body gets control back from a load that shows one.
    DialogWatcher()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            // The text is stored before the click, because the click may close the dialog. Each
            // dialog adds one entry as long as it closes on that click.
            if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text"))) Texts << text->text();
            // The mnemonic mark is stripped first, so a button labelled "&OK" matches too.
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text().remove(u'&') == QStringLiteral("OK")) {
                    // The loop is left right after the click, since the dialog's buttons may be
                    // gone by then.
                    b->click();
                    return;
                }
        });
        FTimer.start();
    }
    QStringList Texts;

private:
    QTimer FTimer;
};

TEST(UnreadableSettings, DamagedUserSettingsAreReportedOnceAndKeptBesideTheNewFile)
{
    QTemporaryDir dir;
    const QString options = dir.path() + "/frlkeep.cfg";
    const QString appdata = UserSettingsFileName(options);
    SetUserSidOverride("S-1-22-1-1000");
    TSettingsContainer& s = SettingsContainer();
    s.StorageLocations.Add()->Title = "NAS";
    s.MRUItems.Add()->Path = "/work.frld";
    SaveUserSettings(options, true);
    // The container is shared, so it is emptied after the save. Otherwise the zero counts below
    // would fail on leftovers instead of testing the load.
    s.StorageLocations.Clear();
    s.MRUItems.Clear();
    const QByteArray damaged = Damage(appdata);

    DialogWatcher watcher;
    LoadUserSettings(options); // the client's start
    EXPECT_EQ(s.UnreadableFile(), appdata);
    EXPECT_EQ(s.StorageLocations.Count(), 0) << "the run starts on the initial content";
    EXPECT_EQ(s.MRUItems.Count(), 0);
    // Fatal on purpose: the next lines index Texts[0].
    ASSERT_EQ(watcher.Texts.size(), 1);
    EXPECT_TRUE(watcher.Texts[0].contains(appdata)) << watcher.Texts[0].toStdString();
    EXPECT_TRUE(watcher.Texts[0].contains(appdata + ".unreadable")) << watcher.Texts[0].toStdString();
    LoadUserSettings(options);
    EXPECT_EQ(watcher.Texts.size(), 1) << "told once";

    s.StorageLocations.Add()->Title = "Fresh";
    SaveUserSettings(options, true); // the client's close
    EXPECT_EQ(ReadAll(appdata + ".unreadable"), damaged);
    EXPECT_EQ(Mode(appdata + ".unreadable"), 0600u);
    EXPECT_TRUE(s.UnreadableFile().isEmpty());
    // "Fresh" is dropped from memory, so the single location found after the load can only come
    // from the new file.
    s.StorageLocations.Clear();
    EXPECT_TRUE(LoadUserSettings(options));
    EXPECT_TRUE(s.UnreadableFile().isEmpty());
    ASSERT_EQ(s.StorageLocations.Count(), 1);
    EXPECT_EQ(s.StorageLocations.Items(0)->Title, "Fresh");

    // A later damage keeps the older kept file and takes the next number.
    const QByteArray again = Damage(appdata);
    // The damaged file has to be loaded before the save, as in a real run. The notice is not
    // repeated even though a good load came in between.
    LoadUserSettings(options);
    SaveUserSettings(options, true);
    EXPECT_EQ(ReadAll(appdata + ".unreadable"), damaged);
    EXPECT_EQ(ReadAll(appdata + ".unreadable.2"), again);
    EXPECT_EQ(watcher.Texts.size(), 1);

    // A missing file is no damage: nothing to keep, nothing to tell.
    QFile::remove(appdata);
    LoadUserSettings(options);
    EXPECT_TRUE(s.UnreadableFile().isEmpty());
    // The override and the container outlive this test, so both are reset for the tests that
    // follow.
    SetUserSidOverride(QString());
    s.StorageLocations.Clear();
    s.MRUItems.Clear();
}

TEST(UnreadableSettings, ContainerDataThatIsNotWholeAppliesNothing)
{
    // The root name is free, but its tags must match and the text must be complete, valid UTF-8
    // without a zero byte. The explicit length 15 keeps the zero inside the string; a plain
    // literal would stop there and test a cut-off text instead. In the C3 28 case the first byte
    // announces a continuation byte that 28 is not.
    const struct {
        QByteArray text;
        bool whole;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><TSettingsContainer><p name=\"Version\" kind=\"1\">0</p>"
         "</TSettingsContainer>",
         true},
        {"<TPolicyContainer></TPolicyContainer>\r\n", true},
        {"<X><p name=\"Note\" kind=\"18\">tab\there \x1b</p></X>", true}, // stored texts may hold these
        {"<?xml version=\"1.0\"?><TSettingsContainer><p name=\"Version\" kind=\"1\">0</p>", false},
        {QByteArray("<X><p>\0</p></X>", 15), false},
        {"<?xml version=\"1.0\"?><TSettingsContainer><p>\xC3\x28</p></TSettingsContainer>", false},
        {"<TSettingsContainer></TPolicyContainer>", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCustomSettingsContainer::IsWholePayload(c.text), c.whole) << c.text.toStdString();
}

TEST(UnreadableSettings, DamagedPolicyFileIsKeptWhenThePolicyIsSaved)
{
    QTemporaryDir dir;
    const QString token = "S-1-22-1-4242";
    TPolicyContainer& g = LocalPolicy();
    g.Active = true;
    g.Token = token;
    // Local databases are allowed before the damage, so the refusal checked later cannot come from
    // the saved value.
    g.AllowedLocations->local = true;
    SaveLocalPolicy(dir.path());
    const QString file = LocalPolicyFileName(dir.path());
    const QByteArray damaged = Damage(file);

    int shown = 0;
    // The presenter answers in place of a real dialog, so no timer is needed here. It captures
    // locals by reference and must be removed before the test returns.
    TTaskDialog::SetPresenter([&](TTaskDialog& d) {
        ++shown;
        EXPECT_TRUE(d.Text.contains(file)) << d.Text.toStdString();
        return int(mrOk);
    });
    // Resetting the shared policy makes sure that Active is set by the load and not left over from
    // the setup.
    g.Assign(TPolicyContainer());
    LoadLocalPolicy(dir.path(), token);
    EXPECT_TRUE(g.Active);
    EXPECT_FALSE(IsFileLocationAllowed(flLocal)) << "an unreadable policy forbids local databases";
    EXPECT_EQ(shown, 1);

    // The reset replaced the token, so it is set again for the save; CheckToken below tests the
    // written file against it.
    g.Token = token;
    SaveLocalPolicy(dir.path());
    EXPECT_EQ(ReadAll(file + ".unreadable"), damaged);
    EXPECT_EQ(Mode(file + ".unreadable"), 0600u);
    // A separate object reads the file back, so the checks cover what is on disk and not the state
    // of the shared policy.
    TPolicyContainer reread;
    EXPECT_TRUE(reread.LoadFromFile(file));
    EXPECT_TRUE(reread.UnreadableFile().isEmpty());
    EXPECT_TRUE(reread.CheckToken(token));

    TTaskDialog::SetPresenter(nullptr);
    g.Assign(TPolicyContainer());
}

} // namespace
