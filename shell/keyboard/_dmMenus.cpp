/*
 * Fills the global key names from the language data through a table that pairs each text id with
 * the address of its string, so one loop serves both the first load and each later language
 * change. The strings stay empty until dmMenus() is first called, so that call has to precede
 * their use.
 */
#include "shell/keyboard/_dmMenus.h"

#include "services/flLangTexts.h"

// Filled by the module from the language data.
QString strSmkcAlt, strSmkcCtrl, strSmkcShift, strSmkcDel, strSmkcIns, strSmkcDown, strSmkcRight, strSmkcUp,
    strSmkcLeft, strSmkcHome, strSmkcEnd, strSmkcPgDn, strSmkcPgUp, strSmkcSpace, strSmkcEnter, strSmkcEsc,
    strSmkcTab, strSmkcBkSp;

namespace {
struct TKeyName {
    const char* Id;
    QString* Variable;
};
// A new key name needs an entry here as well as its variable; without one it is never filled.
const TKeyName kKeyNames[] = {
    {"strSmkcAlt", &strSmkcAlt},     {"strSmkcCtrl", &strSmkcCtrl},   {"strSmkcShift", &strSmkcShift},
    {"strSmkcDel", &strSmkcDel},     {"strSmkcIns", &strSmkcIns},     {"strSmkcDown", &strSmkcDown},
    {"strSmkcRight", &strSmkcRight}, {"strSmkcUp", &strSmkcUp},       {"strSmkcLeft", &strSmkcLeft},
    {"strSmkcHome", &strSmkcHome},   {"strSmkcEnd", &strSmkcEnd},     {"strSmkcPgDn", &strSmkcPgDn},
    {"strSmkcPgUp", &strSmkcPgUp},   {"strSmkcSpace", &strSmkcSpace}, {"strSmkcEnter", &strSmkcEnter},
    {"strSmkcEsc", &strSmkcEsc},     {"strSmkcTab", &strSmkcTab},     {"strSmkcBkSp", &strSmkcBkSp},
};
} // namespace

TdmMenus::TdmMenus() : FTexts(std::make_unique<TLangTexts>(QStringLiteral("TdmMenus"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("dmMenus"));
    // The callback may hold this because the module owns FTexts, whose life ends with it.
    FTexts->OnChangeLanguage = [this] { LoadKeyNames(); };
    LoadKeyNames();
}

TdmMenus::~TdmMenus() = default;

void TdmMenus::LoadKeyNames()
{
    for (const TKeyName& k : kKeyNames) *k.Variable = FTexts->Tx(QLatin1String(k.Id));
}

TdmMenus& dmMenus()
{
    static TdmMenus* module = new TdmMenus; // lives for the run, like the program's data modules
    return *module;
}
