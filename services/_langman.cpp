#include "services/_langman.h"
#include "platform/flWinErrors.h"

#include "model/flModelOptions.h"
#include "model/flPassFile.h"
#include "model/flPassFileItems.h"
#include "model/flModelUtils.h"
#include "platform/flFileUtils.h"
#include "platform/flFloatFormat.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "platform/flWipe.h"
#include "services/WarningStorage.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flSettingsContainer.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QLineEdit>
#include <QColor>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <sys/file.h>

namespace {
int GModalDialogCount = 0;
bool GClosingModalDialogs = false;
}

bool ClosingModalDialogs() { return GClosingModalDialogs; }
void SetClosingModalDialogs(bool value) { GClosingModalDialogs = value; }

void BeginModalDialog()
{
    ++GModalDialogCount;
}

void EndModalDialog()
{
    if (GModalDialogCount > 0)
        --GModalDialogCount;
}

int ModalDialogCount()
{
    return GModalDialogCount;
}

// ---------------------------------------------------------------------------------------------
// Languages

TLangTexts::TLangTexts(const QString& formName, TLangDispatcher* dispatcher)
    : FFormName(formName), FDispatcher(dispatcher)
{
    if (FDispatcher)
        FDispatcher->Register(this);
}

TLangTexts::~TLangTexts()
{
    if (FDispatcher)
        FDispatcher->Unregister(this);
}

const TLangDispatcher& TLangTexts::Dispatcher() const
{
    return FDispatcher ? *FDispatcher : LangDispatcher();
}

void TLangTexts::SetText(const QString& id, int language, const QString& text)
{
    if (language < 1 || language > kMaxLanguage)
        return;
    FTexts[id][language] = text;
}

QString TLangTexts::GetText(const QString& id, int language) const
{
    const TLangDispatcher& d = Dispatcher();
    // The language file first, then the code's own texts, then the built-in ones; each language
    // falls back to English.
    for (int lang : {language, int(langEnglish)}) {
        const QHash<QString, QString>* fileSection = nullptr;
        if (const auto l = d.FileData().Texts.constFind(lang); l != d.FileData().Texts.constEnd()) {
            if (const auto s = l->constFind(FFormName); s != l->constEnd())
                fileSection = &*s;
        }
        if (fileSection) {
            const QString text = fileSection->value(id);
            if (!text.isEmpty())
                return text;
        }
        if (const auto own = FTexts.constFind(id); own != FTexts.constEnd()) {
            const QString text = own->value(lang);
            if (!text.isEmpty())
                return text;
        }
        if (const auto l = d.BuiltinData().Texts.constFind(lang); l != d.BuiltinData().Texts.constEnd()) {
            if (const auto s = l->constFind(FFormName); s != l->constEnd()) {
                const QString text = s->value(id);
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return QString();
}

QString TLangTexts::GetTextOrDefault(const QString& id) const
{
    return GetText(id, Dispatcher().ActiveLanguage());
}

QString TLangTexts::Tx(const QString& id) const
{
    const QString text = GetTextOrDefault(id);
    return text.isEmpty() ? id : text;
}

bool TLangTexts::Contains(const QString& id) const
{
    return !GetText(id, langEnglish).isEmpty();
}

QStringList TLangTexts::Identifiers() const
{
    QSet<QString> ids(FTexts.keyBegin(), FTexts.keyEnd());
    auto add = [&](const QHash<QString, QHash<QString, QString>>& language) {
        const auto s = language.constFind(FFormName);
        if (s != language.constEnd())
            for (auto it = s->keyBegin(); it != s->keyEnd(); ++it) ids.insert(*it);
    };
    const TLangDispatcher& d = Dispatcher();
    // Every built-in text has an English one; a language file may hold any language alone.
    add(d.BuiltinData().Texts.value(langEnglish));
    for (const auto& language : d.FileData().Texts) add(language);
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

void TLangTexts::Attach(QObject* form)
{
    FForm = form;
    if (form)
        form->setProperty(kAttachedFormProperty, true);
    ApplyToForm();
}

void TLangTexts::ApplyToForm() const
{
    if (FForm)
        TranslateForm(FForm, *this);
}

namespace {

// A menu measures its items once and keeps the widths until one of its actions changes; the
// shortcut texts it shows ("Strg+N") are the toolkit's words, so they change with the language
// without touching any action. Told so, each menu measures again before it next shows.
void RemeasureMenus()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || menu->actions().isEmpty())
            continue;
        QActionEvent changed(QEvent::ActionChanged, menu->actions().constFirst());
        QCoreApplication::sendEvent(menu, &changed);
    }
}

} // namespace

bool TLangDispatcher::SetActiveLanguage(int language)
{
    if (!LanguageData().SetActiveLanguage(language))
        return false;
    RemeasureMenus();
    const std::vector<TLangTexts*> forms = FForms; // a handler may create or free forms
    for (TLangTexts* form : forms) {
        if (std::find(FForms.begin(), FForms.end(), form) == FForms.end())
            continue; // freed by an earlier handler
        form->ApplyToForm();
        if (form->OnChangeLanguage)
            form->OnChangeLanguage();
    }
    return true;
}

void TLangDispatcher::Register(TLangTexts* texts)
{
    FForms.push_back(texts);
}

void TLangDispatcher::Unregister(TLangTexts* texts)
{
    std::erase(FForms, texts);
}

void TLangDispatcher::LoadAllFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    // A language file is a few hundred kilobytes; anything far larger is not one.
    if (file.size() > 64 * 1024 * 1024)
        throw Exception(QStringLiteral("The language file is too large."));
    LanguageData().SetFile(ParseLanguageFile(file.readAll()));
    FFileName = fileName;
}

TLangDispatcher& LangDispatcher()
{
    static TLangDispatcher dispatcher;
    return dispatcher;
}

// ---------------------------------------------------------------------------------------------
// Global texts

QString strSNoOpenDatabases, strSMin, strs2FASecret, strsWelcome, strsUnknown, strsPasskey, strsCustom,
    strsCertificate, strsOther, strSPartnerID, strSFileTransfer, strSRemoteControl, strsRDP, strsLocationDisabled,
    strsTitle, strsDocument, strsClipbrdEmpties, strsCopiedToClipbrd, strSLastAccessed, strsInformation, strsIdentity,
    strsLicense, strsCreditCard, strsAlways, strsOften, strsFrequently, strsOccasionally, strsRarely, strSType,
    strsECCard, strsEncryptedFile, strsUsageFrequency, strsPolicyWarning, strsMarkAsSafe, strsMasterPasswordExpired,
    strsMasterPasswordMinAge, strsMasterPasswordNotMeet, strsMasterPasswordMinLength, strsMasterPasswordMustInclude,
    strsMasterPasswordMustInclude2, strsMasterPasswordLows, strsMasterPasswordCaps, strsMasterPasswordNumerals,
    strsMasterPasswordSpecials, strsMasterPasswordHistory, strsMasterPasswordMeetCompexity, strsFeatureDisabled,
    strsExpiredOn, strsNever, strsKeyboard, strsClipbordII, strsClipbordI, strSWaitingForUSB;
QString strSPassword, strSGroup, strSMyPasswords;
std::array<QString, 8> FieldKindCaptions;

namespace {

struct TGlobalText {
    const char* Id;
    QString* Target;
};
const TGlobalText GlobalTexts[] = {
    {"strSNoOpenDatabases", &strSNoOpenDatabases}, {"strSMin", &strSMin}, {"strs2FASecret", &strs2FASecret},
    {"strsWelcome", &strsWelcome}, {"strsUnknown", &strsUnknown}, {"strsPasskey", &strsPasskey},
    {"strsCustom", &strsCustom}, {"strsCertificate", &strsCertificate}, {"strsOther", &strsOther},
    {"strSPartnerID", &strSPartnerID}, {"strSFileTransfer", &strSFileTransfer},
    {"strSRemoteControl", &strSRemoteControl}, {"strsRDP", &strsRDP},
    {"strsLocationDisabled", &strsLocationDisabled}, {"strsTitle", &strsTitle}, {"strsDocument", &strsDocument},
    {"strsClipbrdEmpties", &strsClipbrdEmpties}, {"strsCopiedToClipbrd", &strsCopiedToClipbrd},
    {"strSLastAccessed", &strSLastAccessed}, {"strsInformation", &strsInformation},
    {"strsIdentity", &strsIdentity}, {"strsLicense", &strsLicense}, {"strsCreditCard", &strsCreditCard},
    {"strsAlways", &strsAlways}, {"strsOften", &strsOften}, {"strsFrequently", &strsFrequently},
    {"strsOccasionally", &strsOccasionally}, {"strsRarely", &strsRarely}, {"strSType", &strSType},
    {"strsECCard", &strsECCard}, {"strsEncryptedFile", &strsEncryptedFile},
    {"strsUsageFrequency", &strsUsageFrequency}, {"strsPolicyWarning", &strsPolicyWarning},
    {"strsMarkAsSafe", &strsMarkAsSafe}, {"strsMasterPasswordExpired", &strsMasterPasswordExpired},
    {"strsMasterPasswordMinAge", &strsMasterPasswordMinAge},
    {"strsMasterPasswordNotMeet", &strsMasterPasswordNotMeet},
    {"strsMasterPasswordMinLength", &strsMasterPasswordMinLength},
    {"strsMasterPasswordMustInclude", &strsMasterPasswordMustInclude},
    {"strsMasterPasswordMustInclude2", &strsMasterPasswordMustInclude2},
    {"strsMasterPasswordLows", &strsMasterPasswordLows}, {"strsMasterPasswordCaps", &strsMasterPasswordCaps},
    {"strsMasterPasswordNumerals", &strsMasterPasswordNumerals},
    {"strsMasterPasswordSpecials", &strsMasterPasswordSpecials},
    {"strsMasterPasswordHistory", &strsMasterPasswordHistory},
    {"strsMasterPasswordMeetCompexity", &strsMasterPasswordMeetCompexity},
    {"strsFeatureDisabled", &strsFeatureDisabled}, {"strsExpiredOn", &strsExpiredOn}, {"strsNever", &strsNever},
    {"strsKeyboard", &strsKeyboard}, {"strsClipbordII", &strsClipbordII}, {"strsClipbordI", &strsClipbordI},
    {"strSWaitingForUSB", &strSWaitingForUSB},
};
static_assert(std::size(GlobalTexts) == 53);

} // namespace

QString DataModuleText(const QString& id)
{
    if (dmStorage)
        return dmStorage->TranslateOrDefault(id);
    return LangDispatcher().Text(QStringLiteral("TdmStorage"), id);
}

// ---------------------------------------------------------------------------------------------
// Calls upward

namespace {
IEntryPrompts* GEntryPrompts = nullptr;
IStorageView* GCurrentView = nullptr;
std::function<TServerConnectionState()> GServerProbe;
TDateTime GDatabaseOpeningTime = 0;
} // namespace

void SetEntryPrompts(IEntryPrompts* prompts) { GEntryPrompts = prompts; }
IEntryPrompts* EntryPrompts() { return GEntryPrompts; }
void SetCurrentView(IStorageView* view) { GCurrentView = view; }
IStorageView* CurrentView() { return GCurrentView; }
void SetServerConnectionProbe(std::function<TServerConnectionState()> probe) { GServerProbe = std::move(probe); }
bool HasServerConnectionProbe() { return bool(GServerProbe); }
TDateTime DatabaseOpeningTime() { return GDatabaseOpeningTime; }

TServerConnectionState ServerConnectionState()
{
    return GServerProbe ? GServerProbe() : TServerConnectionState();
}

void SetDatabaseOpeningTime(TDateTime time)
{
    GDatabaseOpeningTime = time;
    // Applying the access policy reads it as the access check time.
    ModelOptions().AccessCheckTime = time;
    SetAccessCheckTime(time);
}

// ---------------------------------------------------------------------------------------------
// Notifications

namespace {
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

std::unique_ptr<TNotificationCenter> TNotificationCenter::Create()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(NotificationsService);
    if (!registered.isValid() || !registered.value()) {
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        if (!activatable.isValid() || !activatable.value().contains(NotificationsService))
            return nullptr;
    }
    return std::make_unique<TNotificationCenter>();
}

bool TNotificationCenter::Notify(const QString& appName, const QString& title, const QString& body, bool sound)
{
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), !sound);
    hints.insert(QStringLiteral("x-ferrolock-name"), appName);
    call << QStringLiteral("Ferrolock Keep 19") << uint(0) << QStringLiteral("dialog-password") << title << body
         << QStringList() << hints << int(-1);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// ---------------------------------------------------------------------------------------------
// The module

TdmStorage* dmStorage = nullptr;

TFLIniFile* OptionsIniFile()
{
    return dmStorage ? dmStorage->IniFileObject() : nullptr;
}

TdmStorage::TdmStorage(QObject* owner)
    : QObject(owner), siLangDispatcher1(&LangDispatcher()), siLang1(QStringLiteral("TdmStorage"), &LangDispatcher()),
      WarningStorage(new TWarningStorage)
{
    setObjectName(QStringLiteral("dmStorage"));
    siLang1.OnChangeLanguage = [this] { siLang1ChangeLanguage(); };
    TaskDialog.OnVerificationClicked = [this](TTaskDialog& d) { TaskDialogVerificationClicked(d); };
    IdSNTP1.Port = 123;
    TSettingsContainer& settings = SettingsContainer();
    SetLaunchSettings({&settings.TrustedURIs, &settings.CustomBrowsers, &settings.SitesToIgnoreStatic});
    dmStorage = this;
    DataModuleCreate();
}

TdmStorage::~TdmStorage()
{
    DataModuleDestroy();
    delete FBalloon;
    delete WarningStorage;
    if (dmStorage == this)
        dmStorage = nullptr;
}

void TdmStorage::DataModuleCreate()
{
    // 1. the two fonts
    GlobalPassFont = QFont(QStringLiteral("Courier New"), 10);
    GlobalViewFont = QFont(QStringLiteral("Segoe UI"), 11);
    // 2. default folder of new databases
    InitDocumentsFolder();
    // 3. screen scale
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ScaleFactor = PixelsToScale(qRound(screen->logicalDotsPerInchY()));
    // 4.-7. deployment defaults, the options file in the settings folder, first-start import,
    // then every option
    IOptionsLoader* loader = OptionsLoader();
    if (loader)
        loader->LoadDefaultSettings();
    const QString iniName = DataFolder() + QLatin1Char('/') + QFileInfo(OptionsFileName).fileName();
    if (loader)
        loader->MigrateSettings();
    try {
        FIniFile = std::make_unique<TFLIniFile>(iniName);
    } catch (const Exception&) {
        // An unreadable options file must not stop the program: it runs on the defaults, and
        // the options are still saved under the file's name (the old file kept beside it).
        FIniFile = std::make_unique<TFLIniFile>();
        FIniFile->SetUnreadableFileName(iniName);
        if (!QFileInfo(iniName).isDir()) ReportUnreadableSettingsFile(iniName);
    }
    FIniFile->SetWriteFailureText("TdmStorage", "txtCannotSaveOptions");
    if (loader)
        loader->LoadSettings(*FIniFile);
    GlobalPassFont = QFont(Options().GlobalPassFontName, Options().GlobalPassFontSize);
    GlobalViewFont = QFont(Options().GlobalViewFontName, Options().GlobalViewFontSize);
    // 8. the language file beside the program
    const QString sib = ProgramFolder() + QLatin1Char('/') + QFileInfo(ProgramFileName()).completeBaseName() +
                        QStringLiteral(".sib");
    if (QFileInfo::exists(sib)) {
        try {
            siLangDispatcher1->LoadAllFromFile(sib);
        } catch (const Exception&) {
        }
    }
    // The toolkit's file and other dialogs as its own widgets, not a desktop portal's: only they
    // speak the language chosen here.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // 9. the language of the options
    if (!siLangDispatcher1->SetActiveLanguage(Options().Language)) {
        Options().Language = langEnglish;
        siLangDispatcher1->SetActiveLanguage(langEnglish);
    }
    // 10.
    UpdateStrings();
    InitImageLists();
    // 11.
    NotificationCenter = TNotificationCenter::Create();
}

void TdmStorage::DataModuleDestroy()
{
    FIniFile.reset();
}

TFLIniFile* TdmStorage::IniFileObject() const
{
    return FIniFile.get();
}

QString TdmStorage::TranslateOrDefault(const QString& id) const
{
    return siLang1.Tx(id);
}

void TdmStorage::UpdateStrings()
{
    for (const TGlobalText& g : GlobalTexts)
        *g.Target = TranslateOrDefault(QString::fromLatin1(g.Id));
    // The local policy keeps its own copy of its texts.
    TPolicyTexts& p = PolicyTexts();
    p.strsTitle = strsTitle;
    p.strsFeatureDisabled = strsFeatureDisabled;
    p.strsLocationDisabled = strsLocationDisabled;
    p.strsMasterPasswordExpired = strsMasterPasswordExpired;
    p.strsMasterPasswordMinAge = strsMasterPasswordMinAge;
    p.strsMasterPasswordNotMeet = strsMasterPasswordNotMeet;
    p.strsMasterPasswordMinLength = strsMasterPasswordMinLength;
    p.strsMasterPasswordMustInclude = strsMasterPasswordMustInclude;
    p.strsMasterPasswordMustInclude2 = strsMasterPasswordMustInclude2;
    p.strsMasterPasswordLows = strsMasterPasswordLows;
    p.strsMasterPasswordCaps = strsMasterPasswordCaps;
    p.strsMasterPasswordNumerals = strsMasterPasswordNumerals;
    p.strsMasterPasswordSpecials = strsMasterPasswordSpecials;
    p.strsMasterPasswordHistory = strsMasterPasswordHistory;
    WarningStorage->Translate(siLang1);
}

void TdmStorage::siLang1ChangeLanguage()
{
    UpdateStrings();
}

void TdmStorage::ShowDesktopNotification(const QString& text, int, int, int)
{
    if (!NotificationCenter)
        return;
    try {
        QElapsedTimer ticks;
        const QString name = QStringLiteral("FerrolockKeep18") +
                             QString::number(static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch()));
        NotificationCenter->Notify(name, QStringLiteral("Ferrolock Keep 19"), text.trimmed(), !Options().NoSounds);
    } catch (...) {
    }
}

void TdmStorage::ShowBallon(QWidget* control, const QString& title, const QString& text)
{
    if (!control)
        return;
    delete FBalloon;
    auto* balloon = new QLabel;
    balloon->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    balloon->setObjectName(QStringLiteral("BalloonHint1"));
    balloon->setTextFormat(Qt::RichText);
    balloon->setText(QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
    balloon->setMargin(8);
    balloon->setWordWrap(true);
    balloon->setMaximumWidth(360);
    QPoint point = control->mapToGlobal(QPoint(0, 0));
    const QScreen* screen = control->screen();
    if (screen && point.y() < screen->geometry().center().y())
        point.ry() += control->height();
    balloon->move(point);
    FBalloon = balloon;
    RunLater(kBalloonDelay, balloon, [this, balloon] {
        balloon->show();
        RunLater(kBalloonHidePause, balloon, [balloon] { balloon->hide(); });
    });
    if (!Options().NoSounds)
        PlayResourceSound(QStringLiteral("BALLOON"));
}

void TdmStorage::RunLater(int ms, QObject* context, std::function<void()> action)
{
    if (Schedule)
        Schedule(ms, context, std::move(action));
    else
        QTimer::singleShot(ms, context, std::move(action));
}

void TdmStorage::HideBallon()
{
    if (FBalloon)
        FBalloon->hide();
}

void TdmStorage::ShowWeakPwdWarning(QWidget* control)
{
    const TWarningEntry* w = WarningStorage->Warnings()[wnWeakPassword];
    if (!w->Checked)
        ShowBallon(control, w->Title, w->Text);
}

void TdmStorage::ShowFileSettingsWarning()
{
    if (Options().AutoSave)
        return;
    MessageDlg(QApplication::activeWindow(), TranslateOrDefault(QStringLiteral("ids_Information")),
               TranslateOrDefault(QStringLiteral("txtSettingsInFile")), TDialogIcon::Information);
}

void ReportUnreadableSettingsFile(const QString& fileName)
{
    static QSet<QString> reported;
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // Without a widget application (a program without a screen) there is nobody to tell.
    if (fileName.isEmpty() || reported.contains(path) || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    reported.insert(path);
    // The name KeepUnreadableFile will choose: the first free one.
    QString kept = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".unreadable.%1").arg(n);
    TTaskDialog dialog;
    dialog.Caption = QGuiApplication::applicationDisplayName();
    dialog.Title = DataModuleText(QStringLiteral("txtUnreadableSettingsTitle"));
    dialog.Text = fl::Format(DataModuleText(QStringLiteral("txtUnreadableSettings")), {path, kept});
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = tcbOk;
    dialog.Execute(QApplication::activeWindow());
}

// ---------------------------------------------------------------------------------------------
// Text conversions

QString TdmStorage::PasswordStrengthToString(TPasswordStrength strength)
{
    switch (strength) {
    case psWeak: return DataModuleText(QStringLiteral("IDS_84"));
    case psVeryWeak: return DataModuleText(QStringLiteral("IDS_85"));
    case psGood: return DataModuleText(QStringLiteral("IDS_86"));
    case psStrong: return DataModuleText(QStringLiteral("IDS_87"));
    case psVeryStrong: return DataModuleText(QStringLiteral("IDS_88"));
    }
    return DataModuleText(QStringLiteral("IDS_89"));
}

QString TdmStorage::EstimatePasswordString(const QString& password, int& score)
{
    double bits = 0, match = 0;
    TPasswordStrength strength = psVeryWeak;
    score = EstimatePasswordQuality(password, bits, match, strength);
    // An empty password has no strength class (the quality routine leaves it unset).
    const QString strengthText =
        password.isEmpty() ? DataModuleText(QStringLiteral("IDS_89")) : PasswordStrengthToString(strength);
    return strengthText + QStringLiteral(" (") +
           fl::Format(DataModuleText(QStringLiteral("IDS_61")),
                      {password.size(), qRound64(bits), match}) +
           QLatin1Char(')');
}

QString TdmStorage::BytesToString(int64_t bytes)
{
    constexpr int64_t GB = int64_t(1) << 30, MB = int64_t(1) << 20;
    if (bytes >= GB)
        return fl::Format(DataModuleText(QStringLiteral("IDS_54")), {double(bytes) / double(GB)});
    if (bytes >= MB)
        return fl::Format(DataModuleText(QStringLiteral("IDS_55")), {double(bytes) / double(MB)});
    if (bytes < 1024)
        return fl::Format(DataModuleText(QStringLiteral("IDS_57")), {qlonglong(bytes)});
    return fl::Format(DataModuleText(QStringLiteral("IDS_56")), {double(bytes) / 1024.0});
}

namespace {

// General format with 3 significant digits and the locale's decimal separator.
QString General3(double value)
{
    const QChar sep = QLocale().decimalPoint().at(0);
    return fl::FloatToStrGeneral(value, sep, 3);
}

} // namespace

QString TdmStorage::SecsToString(double secs) const
{
    constexpr double Y = 31536000.0;
    auto T = [this](const char* id) { return TranslateOrDefault(QString::fromLatin1(id)); };
    auto scientific = [&] {
        return General3(std::trunc(secs / Y)).replace(QLatin1Char('E'), QLatin1String("*10^")) + QLatin1Char(' ') +
               T("IDS_24a");
    };
    if (std::isinf(secs) && secs > 0)
        return strsNever.isEmpty() ? T("strsNever") : strsNever;
    QString result;
    if (secs > 3.1536e40) {
        result = scientific();
    } else {
        struct TUnit {
            double Above, Unit;
            const char* Id;
        };
        static const TUnit Units[] = {
            {3.1536e37, 3.1536e37, "IDS_35"}, {3.1536e34, 3.1536e34, "IDS_36"}, {3.1536e31, 3.1536e31, "IDS_37"},
            {3.1536e28, 3.1536e28, "IDS_38"}, {3.1536e25, 3.1536e25, "IDS_39"}, {3.1536e22, 3.1536e22, "IDS_40"},
            {3.1536e19, 3.1536e19, "IDS_41"}, {3.1536e16, 3.1536e16, "IDS_42"}, {3.1536e13, 3.1536e13, "IDS_43"},
            {3.1536e10, 3.1536e10, "IDS_44"}, {Y, Y, "IDS_24"},                  {2592000, 2592000, "IDS_46"},
            {86400, 86400, "IDS_47"},          {3600, 3600, "IDS_48"},             {60, 60, "IDS_49"},
        };
        bool done = false;
        for (const TUnit& u : Units) {
            if (secs > u.Above) {
                result = General3(std::trunc(secs / u.Unit)) + QLatin1Char(' ') + T(u.Id);
                done = true;
                break;
            }
        }
        if (!done)
            result = secs > 1 ? General3(secs) + QLatin1Char(' ') + T("IDS_50") : T("IDS_51");
    }
    if (siLangDispatcher1->ActiveLanguage() == langEnglish) {
        if (secs > 3.1536e28) {
            result = scientific();
        } else if (secs > 3.1536e13) {
            QLocale locale;
            locale.setNumberOptions(QLocale::DefaultNumberOptions);
            result = locale.toString(std::trunc(secs / 3.1536e13), 'f', 0) + QLatin1Char(' ') + T("IDS_43");
        }
    }
    return result;
}

int TdmStorage::FieldKindToImageIndex(TFieldKind kind)
{
    switch (kind) {
    case fkCustom: return 62;
    case fkUser: return 61;
    case fkPass: return 100;
    case fkURL: return 32;
    case fkComments: return 105;
    case fkImportance: return 83;
    case fkExpiryDate: return 75;
    case fkCategory: return 88;
    case fkTags: return 96;
    }
    return -1;
}

QString TdmStorage::FieldKindToStr(TFieldKind kind) const
{
    QString text;
    if (kind == fkCustom)
        text = strsCustom;
    else if (kind >= fkUser && kind <= fkTags)
        text = FieldKindCaptions[static_cast<size_t>(kind - fkUser)];
    else
        text = strsOther;
    return text.remove(QLatin1Char(':'));
}

QString TdmStorage::FieldTypeToStr(TFieldType type)
{
    static const char* const Ids[] = {"txtTypeText",    "txtTypePassword", "txtTypeMemo",       "txtTypeDate",
                                      "txtTypeNumber",  "txtTypeBoolean",  "txtTypeDecimal",    "txtTypeEmail",
                                      "txtTypeURL",     "txtTypeIBAN",     "txtTypeCardNumber", "txtTypeProtected"};
    if (type >= ftText && type <= ftProtected)
        return LangText("TdmStorage", Ids[type]);
    return LangText("TdmStorage", "txtTypeOther");
}

QString TdmStorage::MsCertVerifyErrorToStr(uint32_t errors) const
{
    if (errors == 0)
        return TranslateOrDefault(QStringLiteral("IDS_71"));
    QString result;
    for (int bit = 0; bit < 8; ++bit) {
        if (errors & (1u << bit))
            result += TranslateOrDefault(QStringLiteral("IDS_%1").arg(63 + bit)) + QStringLiteral("\r\n");
    }
    while (result.endsWith(QLatin1Char('\r')) || result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    return result;
}

void TdmStorage::PopulateColorBox(QComboBox* box) const
{
    static const uint32_t Colors[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                      0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                      0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0};
    if (!box)
        return;
    while (box->count() > 1)
        box->removeItem(box->count() - 1);
    if (box->count() == 0)
        box->addItem(QString());
    box->setItemText(0, TranslateOrDefault(QStringLiteral("IDS_3")));
    for (int i = 0; i < 20; ++i) {
        const uint32_t bgr = Colors[i];
        // The stored value keeps the 0x00BBGGRR form; the swatch needs the real colour.
        const QColor color(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
        box->addItem(TranslateOrDefault(QStringLiteral("IDS_%1").arg(4 + i)), QVariant::fromValue(bgr));
        box->setItemData(box->count() - 1, color, Qt::DecorationRole);
    }
}

// ---------------------------------------------------------------------------------------------
// Key files

namespace {

const QString DataInvalid = fl::WinErrorText(fl::WinErrorInvalidData);

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void ShowKeyFileError(const QString& textId, const QString& fileName, const QString& error)
{
    MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(),
               fl::Format(DataModuleText(textId), {fileName}) + QStringLiteral("\r\n") +
                   fl::Format(DataModuleText(QStringLiteral("txtError")), {error}),
               TDialogIcon::Warning);
}

} // namespace

void ReadKeyFileOrThrow(const QString& fileName, TKey256& key)
{
    QFile file(fileName);
    if (!QFileInfo::exists(fileName))
        throw EOSError(ENOENT, fl::SysErrorMessage(ENOENT));
    if (!file.open(QIODevice::ReadOnly))
        throw EOSError(EACCES, file.errorString());
    // Others may read the file meanwhile, but not change it.
    flock(file.handle(), LOCK_SH);
    if (file.size() != 64)
        throw EOSError(EINVAL, DataInvalid);
    QByteArray text = file.read(65);
    fl::ScopedWipe<QByteArray> wipe(text);
    if (text.size() != 64)
        throw EOSError(EINVAL, DataInvalid);
    for (int i = 0; i < 32; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            fl::SecureZero(key.data(), key.size());
            throw EOSError(EINVAL, DataInvalid);
        }
        key[static_cast<size_t>(i)] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

void WriteKeyFileOrThrow(const TKey256& key, const QString& fileName)
{
    static const char Digits[] = "0123456789ABCDEF";
    QByteArray text(64, '\0');
    fl::ScopedWipe<QByteArray> wipe(text);
    for (size_t i = 0; i < key.size(); ++i) {
        text[int(2 * i)] = Digits[key[i] >> 4];
        text[int(2 * i + 1)] = Digits[key[i] & 15];
    }
    fl::AtomicWriteFile(fileName, text, true);
}

bool ReadKeyFile(const QString& fileName, std::unique_ptr<TKey256>& key)
{
    auto buffer = std::make_unique<TKey256>();
    buffer->fill(0);
    try {
        ReadKeyFileOrThrow(fileName, *buffer);
        key = std::move(buffer);
        return true;
    } catch (const Exception& e) {
        fl::SecureZero(buffer->data(), buffer->size());
        key.reset();
        ShowKeyFileError(QStringLiteral("txtErrorOpeningFile"), fileName, e.Message());
        return false;
    }
}

bool WriteKeyFile(const TKey256& key, const QString& fileName)
{
    try {
        WriteKeyFileOrThrow(key, fileName);
        return true;
    } catch (const Exception& e) {
        ShowKeyFileError(QStringLiteral("txtErrorSavingFile"), fileName, e.Message());
        return false;
    }
}

bool TdmStorage::LoadExternalKeyFromFile(const QString& fileName, std::unique_ptr<TKey256>& key)
{
    return ReadKeyFile(fileName, key);
}

bool TdmStorage::SaveExternalKeyToFile(const TKey256& key, const QString& fileName)
{
    return WriteKeyFile(key, fileName);
}

// ---------------------------------------------------------------------------------------------
// Shared task dialogs

void TdmStorage::TaskDialogVerificationClicked(TTaskDialog& dialog)
{
    if (dialog.Tag == -1)
        dialog.SetButtonEnabled(0, dialog.VerificationChecked);
    else
        dialog.Tag = 1;
}

// ---------------------------------------------------------------------------------------------
// Icons

QIcon TSvgImageList::Icon(int index) const
{
    if (Images.empty())
        return CatalogueIcon(Set, index, Disabled);
    if (index < 0 || index >= int(Images.size()))
        return QIcon();
    return CatalogueIcon(Set, Images[size_t(index)], Disabled);
}

QPixmap TSvgImageList::Pixmap(int index) const
{
    return Icon(index).pixmap(Width, Width);
}

QIcon TSystemImageList::Icon(const QString& path) const
{
    if (!Attached)
        return QIcon();
    // The provider is shared by both lists and lives for the run, as the desktop's lists do.
    static QFileIconProvider* provider = new QFileIconProvider;
    return provider->icon(QFileInfo(path));
}

void TdmStorage::InitImageLists()
{
    auto scaled = [this](int size) { return int(std::lround(size * ScaleFactor)); };
    for (TSvgImageList* l : {&SVGStoragesLarge, &SVGLargeButtons, &svgLarge, &svgLargeD})
        l->Width = scaled(36);
    SVGLargeButtons.Width = scaled(48);
    for (TSvgImageList* l : {&svgMedium, &svgMediumD})
        l->Width = scaled(24);
    for (TSvgImageList* l : {&SVGStoragesSmall, &SVGHeader, &svgSmall, &svgSmallD})
        l->Width = scaled(18);
    SVGIconsLarge.Width = scaled(32);
    SVGIconsMedium.Width = scaled(24);
    SVGIconsSmall.Width = scaled(16);
    imlTrayIcons.Width = scaled(256);
    // The desktop's file icons. The lists keep nothing, so the icon provider (and the libraries
    // behind it) is left to the first icon shown rather than taken at start.
    imlSystemSmall.Width = scaled(16);
    imlSystemLarge.Width = scaled(32);
    for (TSystemImageList* l : {&imlSystemSmall, &imlSystemLarge})
        l->Attached = true;
}

void TdmStorage::LoadImageLists()
{
    emit ImageListsChanged();
}

void TdmStorage::LoadServiceIcons()
{
    imlServices.Images.clear();
    imlServices.Width = ScaleFactor < 1.25 ? 16 : ScaleFactor < 1.75 ? 24 : 32;
    TWebDAVService* services = WebDAVServices();
    for (int i = 0; i < kWebDAVServiceCount; ++i) {
        // An icon that does not load leaves its row's index as it was.
        if (ResourceSvgByName(QStringLiteral("XICO_SERVICE_%1").arg(i)).isEmpty())
            continue;
        imlServices.Images.push_back(i);
        services[i].ImageIndex = int(imlServices.Images.size()) - 1;
    }
}

void TdmStorage::UpdateEyeButtonEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    QAction* eye = edit->findChild<QAction*>(QStringLiteral("EyeAction"));
    if (!eye) {
        eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("EyeAction"));
    }
    eye->setIcon(svgSmall.Icon(EyeImageIndex(edit->echoMode() != QLineEdit::Normal)));
}

void TdmStorage::UpdateEyeToolButton(QAbstractButton* button)
{
    if (button)
        button->setIcon(svgSmall.Icon(EyeImageIndex(button->property("Tag").toInt() != 0)));
}

void TdmStorage::UpdateEyeSpeedButton(QAbstractButton* button)
{
    UpdateEyeToolButton(button);
}
