// URL launching: browsers from XDG desktop entries in a temporary folder, a recording fake
// browser started from an argument list, and the ignored sites.
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flStorageView.h"
#include "services/flUtilities.h"
#include "ModuleFolders.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Gives each test its own desktop: the XDG variables point into a temporary folder that holds two
// browser entries, and the scripts behind them write their arguments to a record file. Tests
// launch something, then read that file through Recorded, or use RanWithin to show that nothing
// started. Confirmation dialogs are answered from allow and tick and counted in dialogs. The
// launch settings point at the fixture's own lists, so a test can change them at any time, and
// TearDown disconnects them before the fixture goes away.
class UrlLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UseTemporaryProgramFolders(dir);
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "FL_RECORD"})
            saved.push_back({var, qgetenv(var)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
        // This folder is never created, so desktop entries installed on the machine cannot slip
        // into the browser list.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + "/nowhere"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.path() + "/nowhere"));
        QDir().mkpath(dir.path() + "/data/applications");
        QDir().mkpath(dir.path() + "/config");
        record = dir.path() + "/argv.txt";
        // The started scripts inherit this variable and learn from it where to write.
        qputenv("FL_RECORD", QFile::encodeName(record));
        // The fake browser writes each argument on a line of its own.
        browser = InstallBrowser("firefox-fake", "Fake Fox", true);
        InstallBrowser("other-browser", "Other Browser", false);
        // Makes the first fake browser the desktop's default for https addresses.
        WriteFile(dir.path() + "/config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/https=firefox-fake.desktop\n");
        module = std::make_unique<TdmStorage>();
        SetLaunchSettings({&trusted, &custom, &staticSites});
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            ++dialogs;
            if (tick)
                d.ClickVerification(true);
            return allow ? int(mrYes) : int(mrNo);
        });
    }
    void TearDown() override
    {
        // The presenter and the launch settings refer to this fixture, so they are cleared while
        // its members still exist.
        TTaskDialog::SetPresenter(nullptr);
        SetLaunchSettings({});
        SetCurrentView(nullptr);
        module.reset();
        for (const auto& [name, value] : saved)
            qputenv(name, value);
    }
    void WriteFile(const QString& name, const QByteArray& text)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString InstallBrowser(const QString& id, const QString& name, bool mime)
    {
        const QString script = dir.path() + "/" + id + ".sh";
        // The arguments go to a temporary name that is then renamed within the same folder, so
        // Recorded never finds a half-written file.
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FL_RECORD.tmp\"\n"
                          "mv \"$FL_RECORD.tmp\" \"$FL_RECORD\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The %u stands for the address, so a launch through this entry passes --new-window ahead
        // of it.
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" +
                           script.toUtf8() + " --new-window %u\nIcon=" + id.toUtf8() + "\n";
        // Covers both ways an entry counts as a browser: by the schemes it handles, or by its
        // category alone.
        entry += mime ? "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n"
                      : "Categories=Network;WebBrowser;\n";
        WriteFile(dir.path() + "/data/applications/" + id + ".desktop", entry);
        return script;
    }
    // The arguments the fake browser received; empty when it did not run.
    QStringList Recorded()
    {
        QElapsedTimer timer;
        timer.start();
        // The browser is a separate process, so its record can appear some time after the launch
        // call returns. The wait ends after five seconds.
        while (!QFile::exists(record) && timer.elapsed() < 5000)
            QThread::msleep(20);
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // Every argument ends in a newline, so the split leaves an empty last piece: "a\nb\n"
        // gives "a", "b" and "".
        lines.removeLast();
        f.close();
        // Removing the record makes the next call wait for a new run instead of reading the old
        // one.
        QFile::remove(record);
        return lines;
    }
    bool RanWithin(int ms)
    {
        // Waits the full time even if the record is already there, and leaves it in place.
        QThread::msleep(ms);
        return QFile::exists(record);
    }

    QTemporaryDir dir;
    std::vector<std::pair<const char*, QByteArray>> saved;
    QString record, browser;
    std::unique_ptr<TdmStorage> module;
    // The \x01 separates a program from its own parameters. The hex escape ends at the dash; a hex
    // digit right after it would be taken into the escape.
    QStringList trusted, custom{"My Browser=/opt/my/browser\x01--flag"}, staticSites;
    int dialogs = 0;
    bool allow = true, tick = false;
};

TEST_F(UrlLaunch, BrowserListFromDesktopEntries)
{
    // Same name as an installed browser: the desktop entry wins and the name is listed once.
    custom << "Fake Fox=/elsewhere";
    QStringList list;
    ASSERT_TRUE(GetInstalledBrowsers(list));
    // Five is two fixed entries, two desktop entries and one custom browser, without the
    // duplicate.
    ASSERT_GE(list.size(), 5);
    EXPECT_EQ(list[0], "<Internal Browser>=" + ProgramFileName());
    EXPECT_EQ(list[1], QString("<System Default>=firefox-fake"));
    EXPECT_EQ(list[2], "Fake Fox=" + browser);
    EXPECT_TRUE(list.contains("Other Browser=" + dir.path() + "/other-browser.sh"));
    EXPECT_EQ(list.last(), QString("My Browser=/opt/my/browser\x01--flag"));
    EXPECT_EQ(list.filter(QRegularExpression("^Fake Fox=")).size(), 1);
}

TEST_F(UrlLaunch, AddressIsOneArgumentWithoutAShell)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetLogin("anna smith");
    entry->SetPass("S3cret!pw");
    entry->SetParamStr("--profile \"work one\"");
    QString error;
    // The space, the $() and the backquotes must all reach the browser unchanged inside one
    // argument, with only <USER> replaced.
    const QString address = "https://example.test/a b?u=<USER>&x=$(touch pwned);`id`";
    ASSERT_TRUE(OpenURLInBrowser(entry, browser + "\x01--extra", error, address)) << error.toStdString();
    // The order is the address, then the browser's parameters, then the entry's. The quotes around
    // "work one" group it and are dropped.
    EXPECT_EQ(Recorded(), (QStringList{"https://example.test/a b?u=anna smith&x=$(touch pwned);`id`", "--extra",
                                       "--profile", "work one"}));
    // A shell would have run the touch command and left this file in the current folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
    EXPECT_EQ(LaunchMemory().EntryFingerPrint, entry->FingerPrint());
    EXPECT_EQ(LaunchMemory().DatabaseFingerPrint, db.FingerPrint);
    EXPECT_EQ(LaunchMemory().Address, QString("https://example.test/a b?u=anna smith&x=$(touch pwned);`id`"));

    // Private mode of a Firefox-like program comes first.
    entry->SetSafeMode(true);
    entry->SetParamStr(QString());
    ASSERT_TRUE(OpenURLInBrowser(entry, browser, error, "www.example.test"));
    EXPECT_EQ(Recorded(), (QStringList{"-private-window", "www.example.test"}));

    // The desktop's default browser for an entry without a browser of its own.
    entry->SetSafeMode(false);
    // With no browser given, the desktop entry's Exec line is used, which is why --new-window
    // appears here and not in the launches above.
    ASSERT_TRUE(OpenURLInBrowser(entry, QString(), error, "https://default.test/"));
    EXPECT_EQ(Recorded(), (QStringList{"--new-window", "https://default.test/"}));
}

TEST_F(UrlLaunch, RefusedAddresses)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetPass("S3cret!pw");
    QString error;
    // An address that a program would read as an option.
    EXPECT_FALSE(OpenURLInBrowser(entry, browser, error, "--remote-debugging-port=9222 https://x.test"));
    EXPECT_FALSE(error.isEmpty());
    // The password never goes on a command line.
    error.clear();
    EXPECT_FALSE(OpenURLInBrowser(entry, browser, error, "https://x.test/?p=<PASS>"));
    EXPECT_FALSE(error.isEmpty());
    entry->SetParamStr("--password=<PASS>");
    EXPECT_FALSE(OpenURLInBrowser(entry, browser, error, "https://x.test/"));
    // One wait covers all three refusals, since a launch by any of them would leave the record
    // behind.
    EXPECT_FALSE(RanWithin(300));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(UrlLaunch, APasswordThatOccursInTheTypedAddressDoesNotKeepItFromOpening)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    QString error;
    // "p" and "x.test" stand in the address and the parameters as typed, not through a placeholder.
    for (const char* password : {"p", "x.test", "work"}) {
        entry->SetPass(password);
        entry->SetParamStr("--profile work");
        ASSERT_TRUE(OpenURLInBrowser(entry, browser, error, "https://x.test/p")) << password << error.toStdString();
        EXPECT_EQ(Recorded(), (QStringList{"https://x.test/p", "--profile", "work"})) << password;
    }
    // A placeholder adds one more occurrence: refused, whatever was typed beside it.
    entry->SetPass("p");
    // As typed, the address holds "p" twice, in "https" and in "/p"; with the placeholder filled
    // in it holds three.
    EXPECT_FALSE(OpenURLInBrowser(entry, browser, error, "https://x.test/p?q=<PASS>"));
    EXPECT_EQ(error, LangText("TdmStorage", "txtNoPasswordOnCommandLine"));
    entry->SetParamStr("--profile work --pw <PASS>");
    EXPECT_FALSE(OpenURLInBrowser(entry, browser, error, "https://x.test/p"));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(UrlLaunch, ProgramsAskUntilTheirLocationIsTrusted)
{
    const QString program = dir.path() + "/tools/run.sh";
    QDir().mkpath(dir.path() + "/tools");
    WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FL_RECORD\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString error;
    allow = false;
    // Saying no raises EAbort instead of returning false with an error text.
    EXPECT_THROW(OpenURLInBrowser(nullptr, QString(), error, program), EAbort);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(RanWithin(200));
    allow = true;
    EXPECT_TRUE(OpenURLInBrowser(nullptr, QString(), error, program));
    // Without arguments printf still writes one empty line, so a run gives a list with one empty
    // string, while no run gives an empty list.
    EXPECT_EQ(Recorded(), QStringList{""});
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(trusted.isEmpty()); // allowed without the box: asks again
    tick = true;
    EXPECT_TRUE(OpenURLInBrowser(nullptr, QString(), error, program));
    // Called only to wait for the run and clear its record, so that the next launch starts clean.
    Recorded();
    // The folder is remembered, with its trailing slash, and not the single program.
    EXPECT_EQ(trusted, QStringList{dir.path() + "/tools/"});
    tick = false;
    // A dialog would now be answered with no and throw, so the launch succeeds only if the trusted
    // folder skips the question.
    allow = false;
    EXPECT_TRUE(OpenURLInBrowser(nullptr, QString(), error, program));
    Recorded();
    EXPECT_EQ(dialogs, 3);
}

// Its fields can be changed after SetCurrentView, as the test below does with Server.
struct View : IStorageView {
    TPassFile* File = nullptr;
    bool Server = false;
    TPassFile* WorkingFile() const override { return File; }
    bool IsServerDatabase() const override { return Server; }
};

TEST_F(UrlLaunch, IgnoredSites)
{
    // With no view set and an empty static list, nothing is ignored.
    EXPECT_FALSE(IsSiteIgnored("https://bank.test/"));
    TPassFile db;
    db.SitesToIgnore = {"https://bank.test/", "*.corp.test*"};
    View view;
    view.File = &db;
    SetCurrentView(&view);
    struct Row {
        const char* Address;
        bool Ignored;
    } rows[] = {{"http://www.bank.test", true}, {"https://bank.test/login", false},
                {"https://intra.CORP.test/x", true}, {"https://corp.test/", false}};
    for (const Row& r : rows)
        EXPECT_EQ(IsSiteIgnored(r.Address), r.Ignored) << r.Address;
    // For a server database the static list replaces the one in the file: bank.test is no longer
    // ignored and corp.test now is.
    view.Server = true;
    staticSites = {"https://corp.test"};
    EXPECT_FALSE(IsSiteIgnored("https://bank.test/"));
    EXPECT_TRUE(IsSiteIgnored("https://corp.test/"));
}

} // namespace
