// The options dialog: from ExecuteOptions to the shown dialog with every card loaded, and OK
// (no theme change) up to "frlkeep.cfg" written and the hot keys registered again.
#include "BenchGuiApp.h"

#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "tooldialogs/flOptionsDialog.h"
#include "tools/flOptionsFile.h"

#include <QTimer>
#include <memory>

namespace {

void BM_OptionsDialogShown(benchmark::State& state)
{
    for (auto _ : state) {
        // The routine's own steps up to the shown dialog; the loop ends it at once.
        QTimer::singleShot(0, [] {
            if (TfrmOptions* f = OptionsForm()) f->reject();
        });
        ExecuteOptions(0);
    }
}
BENCHMARK(BM_OptionsDialogShown)->Unit(benchmark::kMillisecond);

void BM_OptionsOkApplied(benchmark::State& state)
{
    MainFrameUnitInitialization();
    {
        TfrmMain main;
        for (auto _ : state) {
            // The dialog as it stands when OK is pressed; only OK and what follows is timed.
            state.PauseTiming();
            auto form = std::make_unique<TfrmOptions>();
            form->LoadFromSettings();
            state.ResumeTiming();
            form->SaveToSettings();
            main.OptionsChanged(false);
            state.PauseTiming();
            form.reset();
            state.ResumeTiming();
        }
    }
    MainFrameUnitFinalization();
}
BENCHMARK(BM_OptionsOkApplied)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    RegisterOptionsLoader();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
