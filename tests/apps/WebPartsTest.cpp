// The parts on the web engine come as a module the client loads on first use: the program starts
// without the engine (nor the transfer library), and the stand-ins registered at start load it and
// hand over to the parts.
#include "../support/ChildTest.h"
#include "../support/PrivateHome.h"
#include "apps/client/flClientParts.h"
#include "apps/client/flWebParts.h"
#include "editor/flEditorCallouts.h"
#include "platform/flWebSignIn.h"
#include "services/flUtilities.h"
#include "server/flManager.h"
#include "services/_langman.h"
#include "services/flBuiltinBrowser.h"
#include "services/flFileStorage.h"
#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flWebView2Source.h"
#include "shell/browser/flBrowserPage.h"
#include "shell/flBrowserSeams.h"

#include "model/flInfoItems.h"
#include "platform/flExceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <unistd.h>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <vector>

namespace {

bool EngineMapped()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libQt6WebEngineCore"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

// The libraries the program itself names (its DT_NEEDED entries).
std::vector<std::string> ProgramNeeds()
{
    std::vector<std::string> needs;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& out = *static_cast<std::vector<std::string>*>(data);
            // The program comes first, with an empty name.
            if (info->dlpi_name && *info->dlpi_name)
                return 1;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strtab = nullptr;
                for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_STRTAB)
                        strtab = reinterpret_cast<const char*>(d->d_un.d_ptr);
                for (const ElfW(Dyn)* d = dyn; strtab && d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_NEEDED)
                        out.emplace_back(strtab + d->d_un.d_val);
            }
            return 1;
        },
        &needs);
    return needs;
}

bool RunnerIsTheModules()
{
    // The module registers plain functions; the stand-ins are lambdas.
    return fl::WebSignInRunner().target<bool (*)(const fl::TWebSignInRequest&)>() != nullptr &&
           fl::WebSignInShower().target<void (*)(const fl::TWebSignInRequest&)>() != nullptr &&
           WebFormEditor().target<bool (*)(TInfo2Item*)>() != nullptr;
}

// How many of the browser's four routines are the module's (plain functions; the stand-ins are
// lambdas), and how many are registered at all.
struct TBrowserState {
    int Registered = 0;
    int Modules = 0;
};

TBrowserState BrowserState()
{
    const TBrowserRoutines& r = BrowserRoutineRegistry().Registered();
    TBrowserState state;
    state.Registered = int(bool(r.ShowBrowser)) + bool(r.OpenBrowserUri) + bool(r.UpdateBrowserAssistant) +
                       bool(r.CloseBrowserWindow);
    state.Modules = int(r.ShowBrowser.target<void (*)(TInfo2Item*)>() != nullptr) +
                    (r.OpenBrowserUri.target<void (*)(const QString&)>() != nullptr) +
                    (r.UpdateBrowserAssistant.target<void (*)()>() != nullptr) +
                    (r.CloseBrowserWindow.target<void (*)()>() != nullptr);
    return state;
}

} // namespace

TEST(WebParts, TheBrowserIsOfferedAtStartAndJoinsWithTheModule)
{
    RegisterClientParts();
    // At start: stand-ins for the window's routines and "<Internal Browser>" offered; the tabs'
    // page handler comes with the module.
    EXPECT_EQ(BrowserState().Registered, 4);
    EXPECT_EQ(BrowserState().Modules, 0);
    EXPECT_TRUE(IsBuiltinBrowserRegistered());
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    // No window can exist before the module is there: refreshing its side bar and closing it load
    // nothing (a load would have put the module's routines in place).
    const bool loadedBefore = WebModuleLoaded();
    UpdateBrowserAssistant();
    CloseBrowserWindow();
    EXPECT_EQ(BrowserState().Modules, 0);
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    EXPECT_EQ(WebModuleLoaded(), loadedBefore);
    if (!loadedBefore) {
        EXPECT_FALSE(EngineMapped());
    }

    // Loaded through another stand-in (the version the sign-in asks for), the module registers
    // the browser whole.
    EXPECT_TRUE(IsWebView2Installed());
    ASSERT_TRUE(WebModuleLoaded()) << qPrintable(WebModuleError());
    EXPECT_EQ(BrowserState().Modules, 4);
    EXPECT_TRUE(IsBuiltinBrowserRegistered());
    EXPECT_TRUE(IsBrowserPageHandlerRegistered());

    // The client takes back what the module registered, though the module stays loaded; a new
    // registration starts again from the stand-ins.
    ResetClientParts();
    EXPECT_EQ(BrowserState().Registered, 0);
    EXPECT_FALSE(IsBuiltinBrowserRegistered());
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    RegisterClientParts();
    EXPECT_EQ(BrowserState().Registered, 4);
    EXPECT_EQ(BrowserState().Modules, 0);
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    ResetClientParts();
}

TEST(WebParts, TheEngineLoadsOnFirstUseAndTheStandInsHandOverToItsParts)
{
    const std::vector<std::string> needs = ProgramNeeds();
    ASSERT_FALSE(needs.empty());
    for (const std::string& lib : needs) {
        EXPECT_EQ(lib.find("WebEngine"), std::string::npos) << lib << " is loaded with the program";
        EXPECT_EQ(lib.find("libcurl"), std::string::npos) << lib << " is loaded with the program";
    }
    if (!WebModuleLoaded()) {
        EXPECT_FALSE(EngineMapped()) << "the engine is mapped before anything asked for it";
    }

    // Twice, once through each way in: the version the sign-in asks for before it shows a window,
    // and a stand-in called (the web-form editor's, with no entry: the real editor answers false
    // without a window). The second time loads nothing new but still hands over.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RegisterClientParts();
        EXPECT_FALSE(RunnerIsTheModules());
        if (round == 0) {
            EXPECT_TRUE(IsWebView2Installed());
        } else {
            const TWebFormEditorFunc standIn = WebFormEditor();
            ASSERT_TRUE(standIn);
            EXPECT_FALSE(standIn(nullptr));
        }
        ASSERT_TRUE(WebModuleLoaded()) << qPrintable(WebModuleError());
        EXPECT_TRUE(EngineMapped());
        EXPECT_TRUE(RunnerIsTheModules());
        const QString version = GetWebView2Version();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+){3}$")).match(version).hasMatch())
            << qPrintable(version);
        ResetClientParts();
        EXPECT_FALSE(IsWebFormEditorRegistered());
        EXPECT_FALSE(fl::WebSignInRunner());
        EXPECT_TRUE(GetWebView2Version().isEmpty());
    }
}

TEST(WebParts, AnEngineNotFoundIsLookedForAgainWhenNextAsked)
{
    // Nothing registered: without the client's parts the version is simply unknown.
    EXPECT_TRUE(GetWebView2Version().isEmpty());
    int asked = 0;
    SetWebView2VersionSource([&asked] {
        ++asked;
        return QString();
    });
    EXPECT_FALSE(IsWebView2Installed());
    EXPECT_FALSE(IsWebView2Installed());
    // An engine that is not there is looked for again next time (it may be installed meanwhile).
    EXPECT_EQ(asked, 2);
    SetWebView2VersionSource({});
}

// Started by WebParts.AModuleThatCannotLoadIsNamedWhereverAWebPageWasAskedFor beside a module that
// is no library.
TEST(WebPartsChild, EveryWebPartNamesTheModuleThatCannotLoad)
{
    if (qEnvironmentVariableIsEmpty("FL_BROKEN_WEB_MODULE_CHILD")) GTEST_SKIP() << "runs beside a broken module";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UsePrivateHome(home);
    TdmStorage storage;
    QStringList shown;
    TTaskDialog::SetPresenter([&shown](TTaskDialog& d) {
        shown << (d.Title.isEmpty() ? d.Text : d.Title + QLatin1Char('|') + d.Text);
        return int(mrOk);
    });
    auto presenter = qScopeGuard([] { TTaskDialog::SetPresenter(nullptr); });
    RegisterClientParts();
    fl::TWebSignInRequest request;
    request.StartUrl = QUrl(QStringLiteral("https://login.example.test/authorize"));
    auto why = [](const std::function<void()>& call) -> QString {
        try {
            call();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    TInfo2Item entry;
    const QStringList said = {why([&] { fl::WebSignInRunner()(request); }), why([&] { fl::WebSignInShower()(request); }),
                              why([&] { WebFormEditor()(&entry); }), why([] { ShowBrowser(nullptr); }),
                              // The check before a cloud sign-in window.
                              why([] { dmStorage->CheckAndPromptWebView2(); })};
    EXPECT_FALSE(WebModuleLoaded());
    for (const QString& text : said) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("The web module cannot be loaded"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("flWebParts.so"))) << text.toStdString();
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    // A cloud location added from the Home tab: one box, the module's reason, nothing about a
    // runtime to download first.
    {
        TSettingsContainer settings;
        TFLIniFile ini(home.filePath(QStringLiteral("frlkeep.cfg")));
        TfrmManager manager(nullptr, &settings, &ini);
        shown.clear();
        EXPECT_EQ(manager.CreateCloudLocation(LocationIdDropbox), nullptr);
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The web module cannot be loaded"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("flWebParts.so"))) << shown[0].toStdString();
    }
    ResetClientParts();
}

TEST(WebParts, AModuleThatCannotLoadIsNamedWhereverAWebPageWasAskedFor)
{
    // The program runs from a folder of its own, beside a "module" that is no library: the module
    // beside the program is the one taken.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/broken-web-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("apps_tests"));
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    }
    QFile module(dir.filePath(QStringLiteral("flWebParts.so")));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write("not a library\n");
    module.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FL_BROKEN_WEB_MODULE_CHILD"), QStringLiteral("1"));
    // Only the module is missing here: a root run's engine refusal is another test's.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    ExpectChildTestPasses(program, QStringLiteral("WebPartsChild.*"), env);
}
