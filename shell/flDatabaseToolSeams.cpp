#include "shell/flDatabaseToolSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>
#include <type_traits>

namespace {
TDatabaseTools GTools;
TExchangeDialogs GExchange;
TSyncRoutines GSync;
std::function<void()> GTopBarMode;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), QStringLiteral("Not available yet."),
               TDialogIcon::Information);
}

// The registered routine, else one that says so and answers the empty result.
template <typename R, typename... A>
std::function<R(A...)> OrNotAvailable(const std::function<R(A...)>& routine)
{
    if (routine)
        return routine;
    return [](A...) -> R {
        NotAvailable();
        if constexpr (!std::is_void_v<R>)
            return R{};
    };
}
} // namespace

void SetDatabaseTools(TDatabaseTools tools) { GTools = std::move(tools); }

const TDatabaseTools& DatabaseTools()
{
    static TDatabaseTools merged;
    merged.ExecuteFileProperties = OrNotAvailable(GTools.ExecuteFileProperties);
    merged.ExecuteSecurityCheck = OrNotAvailable(GTools.ExecuteSecurityCheck);
    merged.ExecuteSearchDuplicates = OrNotAvailable(GTools.ExecuteSearchDuplicates);
    merged.ExecuteSearchAndReplace = OrNotAvailable(GTools.ExecuteSearchAndReplace);
    merged.ExecuteShares = OrNotAvailable(GTools.ExecuteShares);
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
