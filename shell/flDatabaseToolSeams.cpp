#include "shell/flDatabaseToolSeams.h"

#include "services/flNotAvailable.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <type_traits>

namespace {
TDatabaseTools GDatabaseTools;
TExchangeDialogs GExchange;
TSyncRoutines GSync;
std::function<void()> GTopBarMode;

// The registered routine, else one that says so and answers the empty result.
template <typename R, typename... A>
std::function<R(A...)> OrNotAvailable(const std::function<R(A...)>& routine)
{
    if (routine)
        return routine;
    return [](A...) -> R {
        ShowNotAvailable();
        if constexpr (!std::is_void_v<R>)
            return R{};
    };
}
} // namespace

void SetDatabaseTools(TDatabaseTools tools) { GDatabaseTools = std::move(tools); }

const TDatabaseTools& DatabaseTools()
{
    static TDatabaseTools merged;
    merged.ExecuteFileProperties = OrNotAvailable(GDatabaseTools.ExecuteFileProperties);
    merged.ExecuteSecurityCheck = OrNotAvailable(GDatabaseTools.ExecuteSecurityCheck);
    merged.ExecuteSearchDuplicates = OrNotAvailable(GDatabaseTools.ExecuteSearchDuplicates);
    merged.ExecuteSearchAndReplace = OrNotAvailable(GDatabaseTools.ExecuteSearchAndReplace);
    merged.ExecuteShares = OrNotAvailable(GDatabaseTools.ExecuteShares);
    return merged;
}

void SetExchangeDialogs(TExchangeDialogs dialogs) { GExchange = std::move(dialogs); }

const TExchangeDialogs& ExchangeDialogs()
{
    static TExchangeDialogs merged;
    merged.ExecuteImportWizard = OrNotAvailable(GExchange.ExecuteImportWizard);
    merged.ExecuteExportWizard = OrNotAvailable(GExchange.ExecuteExportWizard);
    merged.AskMasterPassword = OrNotAvailable(GExchange.AskMasterPassword);
    merged.ExecutePrintEntries = OrNotAvailable(GExchange.ExecutePrintEntries);
    merged.ExecutePrintSelectedEntries = OrNotAvailable(GExchange.ExecutePrintSelectedEntries);
    merged.ExecutePrintFavorites = OrNotAvailable(GExchange.ExecutePrintFavorites);
    return merged;
}

void SetSyncRoutines(TSyncRoutines routines) { GSync = std::move(routines); }

const TSyncRoutines& SyncRoutines()
{
    static TSyncRoutines merged;
    merged.SelectSyncPartner = OrNotAvailable(GSync.SelectSyncPartner);
    merged.ExecuteSyncFiles = OrNotAvailable(GSync.ExecuteSyncFiles);
    return merged;
}

void SetTopBarModeRoutine(std::function<void()> routine) { GTopBarMode = std::move(routine); }

const std::function<void()>& TopBarModeRoutine()
{
    static std::function<void()> merged;
    merged = OrNotAvailable(GTopBarMode);
    return merged;
}
