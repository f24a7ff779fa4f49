// Browsers of the user's own: the entry dialog's rules, the list's actions, what OK stores, and
// the way from a new browser to the main window's "Open with" actions and to opening an
// entry's address with it.
#include "OptionsTestEnv.h"

#include "../support/FileBytes.h"
#include "../tools/ModalHelper.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "services/flBrowserLaunch.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

const QChar Sep(1);

class CustomBrowsers : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        SettingsContainer().CustomBrowsers.clear();
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Asked << d.Text;
            return Answer;
        });
    }
    // Runs the one-browser dialog, typing into it; the dialog's own OK decides.
    bool Edit(QString& name, QString& value, const QString& typedName, const QString& typedPath,
              const QString& typedParameters, bool* okEnabled = nullptr)
    {
        WhenModalOf<TfrmCustomBrowser>([=](TfrmCustomBrowser* d) {
            d->edtDescription->setText(typedName);
            d->edtPath->setText(typedPath);
            d->edtParameters->setText(typedParameters);
            if (okEnabled) *okEnabled = d->btnOK->isEnabled();
            if (d->btnOK->isEnabled()) d->btnOK->click();
            else d->btnCancel->click();
        });
        return ExecuteCustomBrowser(name, value);
    }
    QStringList Asked;
    int Answer = mrYes;
};

} // namespace

// The stored value: the bare path, or path, U+0001 and parameters; both parts trimmed, the
// description as typed. OK stays off for a blank description or path and for a "=".
TEST_F(CustomBrowsers, EntryDialogValues)
{
    struct TCase {
        const char* Name;
        const char* Path;
        const char* Parameters;
        bool Ok;
        const char* Value;
    } cases[] = {
        {"Lynx", "/usr/bin/lynx", "", true, "/usr/bin/lynx"},
        {"Lynx private", "/usr/bin/lynx", "-anonymous -nocolor", true, "/usr/bin/lynx\x01-anonymous -nocolor"},
        {" Spaced name ", "   /usr/bin/lynx  ", "  -x  ", true, "/usr/bin/lynx\x01-x"},
        {"", "/usr/bin/lynx", "", false, ""},
        {"   ", "/usr/bin/lynx", "", false, ""},
        {"Lynx", "  ", "-x", false, ""},
        {"a=b", "/usr/bin/lynx", "", false, ""},
    };
    for (const TCase& c : cases) {
        QString name, value;
        bool enabled = false;
        const bool ok = Edit(name, value, QString::fromUtf8(c.Name), QString::fromUtf8(c.Path),
                             QString::fromUtf8(c.Parameters), &enabled);
        EXPECT_EQ(enabled, c.Ok) << c.Name << "|" << c.Path;
        EXPECT_EQ(ok, c.Ok) << c.Name;
        if (ok) {
            EXPECT_EQ(name, QString::fromUtf8(c.Name));
            EXPECT_EQ(value, QString::fromUtf8(c.Value));
        }
    }
}

// An existing program shows its icon in the normal colour; a missing one is grey with the
// theme's executable icon. Editing splits the value again.
TEST_F(CustomBrowsers, PathRuleAndEditing)
{
    TfrmCustomBrowser d;
    d.edtPath->setText(QStringLiteral("/bin/sh"));
    EXPECT_FALSE(d.edtPath->property("Missing").toBool());
    d.edtPath->setText(Home.filePath(QStringLiteral("nothing-here")));
    EXPECT_TRUE(d.edtPath->property("Missing").toBool());
    EXPECT_EQ(d.Image1->property("IconName").toString(), QStringLiteral("application-x-executable"));
    // The browse button starts at an existing path and takes the chosen file.
    QString preset;
    auto saved = TfrmCustomBrowser::OpenBrowserDialogProbe();
    TfrmCustomBrowser::OpenBrowserDialogProbe() = [&preset](QWidget*, const QString& p) {
        preset = p;
        return QStringLiteral("/bin/true");
    };
    d.edtPath->setText(QStringLiteral("/bin/sh"));
    d.btnBrowse->click();
    TfrmCustomBrowser::OpenBrowserDialogProbe() = saved;
    EXPECT_EQ(preset, QStringLiteral("/bin/sh"));
    EXPECT_EQ(d.edtPath->text(), QStringLiteral("/bin/true"));

    WhenModalOf<TfrmCustomBrowser>([](TfrmCustomBrowser* e) {
        EXPECT_EQ(e->edtPath->text(), QStringLiteral("/usr/bin/lynx"));
        EXPECT_EQ(e->edtParameters->text(), QStringLiteral("-x -y"));
        e->btnOK->click();
    });
    QString name = QStringLiteral("Lynx"), value = QStringLiteral("/usr/bin/lynx") + Sep + QStringLiteral("-x -y");
    EXPECT_TRUE(ExecuteCustomBrowser(name, value));
}

// The list: selection on open, Add, Delete, Clear all with OK or Cancel.
TEST_F(CustomBrowsers, ListActions)
{
    QStringList& stored = SettingsContainer().CustomBrowsers;
    stored = {QStringLiteral("One=/usr/bin/one"), QStringLiteral("Two=/usr/bin/two") + Sep + QStringLiteral("-p")};
    // A matching name and value select their line; another selects nothing.
    for (auto [name, value, row] : {std::tuple{"One", QStringLiteral("/usr/bin/one"), 0},
                                    std::tuple{"Three", QStringLiteral("/usr/bin/three"), -1}}) {
        WhenModalOf<TfrmCustomBrowsers>([row](TfrmCustomBrowsers* d) {
            const bool selected = d->lbServers->currentItem() && d->lbServers->currentItem()->isSelected();
            EXPECT_EQ(selected ? d->lbServers->currentRow() : -1, row);
            EXPECT_EQ(d->acEdit->isEnabled(), row >= 0);
            EXPECT_TRUE(d->acClear->isEnabled());
            d->btnCancel->click();
        });
        QString n = QString::fromLatin1(name), v = value;
        EXPECT_FALSE(ExecuteCustomBrowsers(n, v));
    }
    EXPECT_EQ(stored.size(), 2);

    // Clear all, Cancel: unchanged.
    WhenModalOf<TfrmCustomBrowsers>([](TfrmCustomBrowsers* d) {
        d->acClear->trigger();
        EXPECT_EQ(d->lbServers->count(), 0);
        d->btnCancel->click();
    });
    QString n, v;
    EXPECT_FALSE(ExecuteCustomBrowsers(n, v));
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(Asked.last(), QStringLiteral("Are you sure you want to delete all items?"));

    // Add, then delete the first (answered No once, then Yes), OK: the list is stored.
    WhenModalOf<TfrmCustomBrowsers>([this](TfrmCustomBrowsers* d) {
        WhenModalOf<TfrmCustomBrowser>([](TfrmCustomBrowser* e) {
            e->edtDescription->setText(QStringLiteral("Lynx"));
            e->edtPath->setText(QStringLiteral("/usr/bin/lynx"));
            e->btnOK->click();
        });
        d->acAdd->trigger();
        EXPECT_EQ(d->lbServers->item(2)->text(), QStringLiteral("Lynx (/usr/bin/lynx)"));
        d->lbServers->setCurrentRow(0);
        Answer = mrNo;
        d->acDelete->trigger();
        EXPECT_EQ(d->lbServers->count(), 3);
        Answer = mrYes;
        d->acDelete->trigger();
        EXPECT_EQ(d->lbServers->count(), 2);
        d->lbServers->setCurrentRow(1);
        d->btnOK->click();
    });
    n.clear();
    v.clear();
    EXPECT_TRUE(ExecuteCustomBrowsers(n, v));
    EXPECT_EQ(Asked.last(), QStringLiteral("Are you sure you want to delete the selected items?"));
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Two=/usr/bin/two") + Sep + QStringLiteral("-p"),
                                   QStringLiteral("Lynx=/usr/bin/lynx")}));
    EXPECT_EQ(n, QStringLiteral("Lynx"));
    EXPECT_EQ(v, QStringLiteral("/usr/bin/lynx"));

    // Clear all, OK: none left, and the settings file already holds that.
    WhenModalOf<TfrmCustomBrowsers>([](TfrmCustomBrowsers* d) {
        d->acClear->trigger();
        d->btnOK->click();
    });
    EXPECT_TRUE(ExecuteCustomBrowsers(n, v));
    EXPECT_TRUE(stored.isEmpty());
}

// A browser added through the options dialog shows in its default-browser box and in the main
// window's "Open with" actions; as the primary browser it opens an entry's address with the
// address as one argument and the parameters split as typed, never through a shell.
TEST_F(CustomBrowsers, NewBrowserOpensEntryAddresses)
{
    QTemporaryDir bin, log;
    ASSERT_TRUE(bin.isValid() && log.isValid());
    const QString program = bin.filePath(QStringLiteral("my browser"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FL_TEST_DATA_DIR "/../fakes/launchers/record-launch.sh"), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("FL_LAUNCH_LOG", QFile::encodeName(log.path()));

    TfrmMain frm;
    const int before = frm.BrowserActions().size();
    WhenModalOf<TfrmOptions>([&](TfrmOptions* f) {
        WhenModalOf<TfrmCustomBrowsers>([&](TfrmCustomBrowsers* d) {
            WhenModalOf<TfrmCustomBrowser>([&](TfrmCustomBrowser* e) {
                e->edtDescription->setText(QStringLiteral("Recorder"));
                e->edtPath->setText(program);
                e->edtParameters->setText(QStringLiteral("--new-tab \"two words\" ;id"));
                e->btnOK->click();
            });
            d->acAdd->trigger();
            d->lbServers->setCurrentRow(d->lbServers->count() - 1);
            d->btnOK->click();
        });
        f->btnSelectPrimaryBrowser->click();
        EXPECT_EQ(f->cbBrowser1->currentText(), QStringLiteral("Recorder"));
        f->OkBitBtn->click();
    });
    EXPECT_TRUE(ExecuteOptions(9));
    ASSERT_EQ(frm.BrowserActions().size(), before + 1);
    EXPECT_EQ(frm.BrowserActions().last()->statusTip(), QStringLiteral("Recorder"));
    EXPECT_EQ(Options().PrimaryBrowser, QStringLiteral("Recorder"));
    EXPECT_EQ(PrimaryBrowserCommand, program + Sep + QStringLiteral("--new-tab \"two words\" ;id"));

    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetURL(QStringLiteral("https://example.org/a b?x=1&y=2"));
    QString error;
    EXPECT_TRUE(OpenURLInBrowser(entry, PrimaryBrowserCommand, error, entry->GetURL())) << error.toStdString();
    const QString done = log.filePath(QStringLiteral("my browser.done"));
    fl::WaitPumping([&] { return QFile::exists(done); }, 20000);
    ASSERT_TRUE(QFile::exists(done));
    QString argv = QString::fromUtf8(ReadAll(log.filePath(QStringLiteral("my browser.argv"))));
    argv.chop(1);
    EXPECT_EQ(argv.split(QLatin1Char('\n')), (QStringList{QStringLiteral("https://example.org/a b?x=1&y=2"),
                                                          QStringLiteral("--new-tab"), QStringLiteral("two words"),
                                                          QStringLiteral(";id")}));
    qunsetenv("FL_LAUNCH_LOG");
    PrimaryBrowserCommand.clear();
}
