#include "shell/keyboard/_dmMenus.h"

#include "services/_langman.h"

QString strSmkcAlt = QStringLiteral("Alt+"), strSmkcCtrl = QStringLiteral("Ctrl+"),
        strSmkcShift = QStringLiteral("Shift+"), strSmkcDel = QStringLiteral("Del"), strSmkcIns = QStringLiteral("Ins"),
        strSmkcDown = QStringLiteral("Down"), strSmkcRight = QStringLiteral("Right"), strSmkcUp = QStringLiteral("Up"),
        strSmkcLeft = QStringLiteral("Left"), strSmkcHome = QStringLiteral("Home"), strSmkcEnd = QStringLiteral("End"),
        strSmkcPgDn = QStringLiteral("PgDn"), strSmkcPgUp = QStringLiteral("PgUp"),
        strSmkcSpace = QStringLiteral("Space"), strSmkcEnter = QStringLiteral("Enter"),
        strSmkcEsc = QStringLiteral("Esc"), strSmkcTab = QStringLiteral("Tab"), strSmkcBkSp = QStringLiteral("BkSp");

namespace {
struct TKeyName {
    const char* Id;
    QString* Variable;
    const char* English;
};
const TKeyName kKeyNames[] = {
    {"strSmkcAlt", &strSmkcAlt, "Alt+"},       {"strSmkcCtrl", &strSmkcCtrl, "Ctrl+"},
    {"strSmkcShift", &strSmkcShift, "Shift+"}, {"strSmkcDel", &strSmkcDel, "Del"},
    {"strSmkcIns", &strSmkcIns, "Ins"},        {"strSmkcDown", &strSmkcDown, "Down"},
    {"strSmkcRight", &strSmkcRight, "Right"},  {"strSmkcUp", &strSmkcUp, "Up"},
    {"strSmkcLeft", &strSmkcLeft, "Left"},     {"strSmkcHome", &strSmkcHome, "Home"},
    {"strSmkcEnd", &strSmkcEnd, "End"},        {"strSmkcPgDn", &strSmkcPgDn, "PgDn"},
    {"strSmkcPgUp", &strSmkcPgUp, "PgUp"},     {"strSmkcSpace", &strSmkcSpace, "Space"},
    {"strSmkcEnter", &strSmkcEnter, "Enter"},  {"strSmkcEsc", &strSmkcEsc, "Esc"},
    {"strSmkcTab", &strSmkcTab, "Tab"},        {"strSmkcBkSp", &strSmkcBkSp, "BkSp"},
};
// German names where they differ from the English ones.
const std::pair<const char*, const char*> kGerman[] = {
    {"strSmkcAlt", "Alt+"},     {"strSmkcCtrl", "Strg+"},   {"strSmkcShift", "Umschalt+"}, {"strSmkcDel", "Entf"},
    {"strSmkcIns", "Einfg"},    {"strSmkcDown", "Unten"},   {"strSmkcRight", "Rechts"},    {"strSmkcUp", "Oben"},
    {"strSmkcLeft", "Links"},   {"strSmkcHome", "Pos1"},    {"strSmkcEnd", "Ende"},        {"strSmkcPgDn", "Bild ab"},
    {"strSmkcPgUp", "Bild auf"}, {"strSmkcSpace", "Leertaste"}, {"strSmkcEnter", "Eingabe"}, {"strSmkcEsc", "Esc"},
    {"strSmkcTab", "Tab"},      {"strSmkcBkSp", "Rück"},
};
} // namespace

TdmMenus::TdmMenus() : FTexts(std::make_unique<TLangTexts>(QStringLiteral("TdmMenus"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("dmMenus"));
    for (const TKeyName& k : kKeyNames) FTexts->SetText(QLatin1String(k.Id), langEnglish, QLatin1String(k.English));
    for (const auto& [id, text] : kGerman) FTexts->SetText(QLatin1String(id), langGerman, QString::fromUtf8(text));
    FTexts->OnChangeLanguage = [this] { LoadKeyNames(); };
    LoadKeyNames();
}

TdmMenus::~TdmMenus() = default;

void TdmMenus::LoadKeyNames()
{
    for (const TKeyName& k : kKeyNames) *k.Variable = FTexts->GetTextOrDefault(QLatin1String(k.Id));
}

TdmMenus& dmMenus()
{
    static TdmMenus* module = new TdmMenus; // lives for the run, like the program's data modules
    return *module;
}
