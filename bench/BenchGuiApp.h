#pragma once
// What every widget benchmark starts with: an offscreen widget application, a private program and
// data folder, and the data module.
#include "services/_langman.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <memory>

class TBenchGuiApp {
public:
    TBenchGuiApp(int& argc, char** argv) : FApp(Offscreen(argc), argv)
    {
        SetProgramFileName(Dir.path() + "/FerrolockKeep");
        SetDataFolder(Dir.path());
        FModule = std::make_unique<TdmStorage>();
    }

private:
    static int& Offscreen(int& argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    QApplication FApp;

public:
    QTemporaryDir Dir;

private:
    std::unique_ptr<TdmStorage> FModule;
};

// The whole main of a widget benchmark without set-up of its own.
inline int RunGuiBenchmarks(int argc, char** argv)
{
    TBenchGuiApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
