// The parts on the web engine come as a module the client loads on first use: the program starts
// without the engine (nor the transfer library), and the stand-ins registered at start load it and
// hand over to the parts.
#include "apps/client/flClientParts.h"
#include "apps/client/flWebParts.h"
#include "editor/flEditorCallouts.h"
#include "platform/flWebSignIn.h"
#include "services/flUtilities.h"
#include "services/flBuiltinBrowser.h"
#include "services/flWebView2Source.h"
#include "shell/browser/flBrowserPage.h"
#include "shell/flBrowserSeams.h"

#include <QRegularExpression>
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
    UnregisterClientParts();
    EXPECT_EQ(BrowserState().Registered, 0);
    EXPECT_FALSE(IsBuiltinBrowserRegistered());
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    RegisterClientParts();
    EXPECT_EQ(BrowserState().Registered, 4);
    EXPECT_EQ(BrowserState().Modules, 0);
    EXPECT_FALSE(IsBrowserPageHandlerRegistered());
    UnregisterClientParts();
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
        UnregisterClientParts();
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
