// Open-to-shown of the entry editor: the dialog built for an entry, shown, and closed at once,
// for a password entry and for a custom entry whose template has 60 fields.
#include "editor/flNewModPassword.h"
#include "model/flPassFile.h"
#include "BenchGuiApp.h"
#include "services/flModalDialogs.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "tests/fakes/FakeEditingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
struct Fixture {
    TPassFile Db;
    FakeEditingView View;
    TInfo2Item* Password;
    TInfo2Item* Custom;
    Fixture()
    {
        Db.KeepHistory = false;
        View.File = &Db;
        Password = Db.Passwords().AddEntry(icPassword);
        Password->SetID("password");
        Password->SetLogin("user");
        Password->SetPass("Secret-123");
        Password->SetURL("https://example.org");
        TInfo2Item* templ = Db.InfoTemplates().Add();
        templ->SetIsTemplate(true);
        templ->SetID("Sixty");
        for (int i = 0; i < 60; ++i) {
            TPswField* f = templ->Fields().Add();
            if (i < 3)
                f->SetKind(TFieldKind(fkUser + i));
            else {
                f->SetName(QStringLiteral("Field %1").arg(i));
                f->SetType_(TFieldType(i % 12));
                f->SetValue(QStringLiteral("value %1").arg(i));
            }
        }
        Custom = Db.Passwords().AddEntry(icCustom);
        Custom->SetID("custom");
        Custom->SetInfoTemplate(templ->FingerPrint());
    }
};

Fixture* GFixture = nullptr;

// The hook closes the editor as soon as it is shown, as a lock closes it: without write-back or
// questions, so only the opening is measured.
void OpenAndClose(TInfo2Item* item)
{
    SetEditorShownHook([](TfrmNewModPasswd& form) {
        SetClosingModalDialogs(true);
        form.reject();
    });
    ModifyEntry(nullptr, &GFixture->View, item, false);
    SetClosingModalDialogs(false);
}

void BM_OpenPasswordEntry(benchmark::State& state)
{
    for (auto _ : state)
        OpenAndClose(GFixture->Password);
}
BENCHMARK(BM_OpenPasswordEntry)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_OpenCustomEntry60Fields(benchmark::State& state)
{
    for (auto _ : state)
        OpenAndClose(GFixture->Custom);
}
BENCHMARK(BM_OpenCustomEntry60Fields)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp start(argc, argv);
    Fixture fixture;
    GFixture = &fixture;
    // The first opening of the run, fonts and styles not yet loaded.
    QElapsedTimer first;
    first.start();
    OpenAndClose(fixture.Password);
    std::fprintf(stderr, "first open of a password entry: %.1f ms\n", first.nsecsElapsed() / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
