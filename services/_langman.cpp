/*
 * Sets up and serves one shared module, published in dmStorage, that supplies translated texts,
 * hint balloons, notifications, value-to-text conversions and icon sizes. Its constructor connects
 * the callbacks, publishes the module and then runs DataModuleCreate, where options are loaded
 * first, fonts and language are taken from them, and the text tables are filled last. Those tables
 * hold copies, so a language change comes back through siLang1ChangeLanguage to UpdateStrings,
 * which fills them again. Static conversions work without a module because DataModuleText can ask
 * the language dispatcher directly; the others need the live instance.
 */
#include "services/_langman.h"
#include "platform/flProductName.h"
#include "services/flBrowserLaunch.h"
#include "services/flGlobalTexts.h"
#include "services/flKeyFiles.h"
#include "services/flNotifications.h"
#include "platform/flWinErrors.h"

#include "model/flModelOptions.h"
#include "model/flPassFile.h"
#include "model/flPassFileItems.h"
#include "model/flModelUtils.h"
#include "platform/flFileUtils.h"
#include "platform/flFloatFormat.h"
#include "platform/flFormat.h"
#include "platform/flLanguageData.h"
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
#include <QApplication>
#include <QLineEdit>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// Works before the module exists and after it is gone: the fallback asks the dispatcher under
// "TdmStorage", the same section name that siLang1 is built with, so an identifier means the same
// text on both paths.
QString DataModuleText(const QString& id)
{
    if (dmStorage)
        return dmStorage->TranslateOrDefault(id);
    return LangDispatcher().Text(QStringLiteral("TdmStorage"), id);
}

// ---------------------------------------------------------------------------------------------
// Opening time of the current database

namespace {
TDateTime GDatabaseOpeningTime = 0;
} // namespace

TDateTime DatabaseOpeningTime() { return GDatabaseOpeningTime; }

// The time is kept in three places: here for DatabaseOpeningTime, in the model options, and behind
// SetAccessCheckTime. Change it only through this function, or the access checks and
// DatabaseOpeningTime would work with different times.
void SetDatabaseOpeningTime(TDateTime time)
{
    GDatabaseOpeningTime = time;
    // Applying the access policy reads it as the access check time.
    ModelOptions().AccessCheckTime = time;
    SetAccessCheckTime(time);
}

// ---------------------------------------------------------------------------------------------
// The module

TdmStorage* dmStorage = nullptr;

// The module keeps ownership of the returned object. The result is also nullptr while the module
// is being built, until DataModuleCreate has made the file object, and again once
// DataModuleDestroy has run, so callers must test it even when dmStorage is set.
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
    // Published before the creation steps, because code they call already looks for the module,
    // for example DataModuleText in the dialog about an unreadable options file.
    dmStorage = this;
    DataModuleCreate();
}

// The file object goes first, while the other members are still alive. Deleting the balloon also
// drops its pending timers, whose actions hold a pointer to this module. dmStorage is cleared only
// if it still points here, so another module that has taken its place stays published.
TdmStorage::~TdmStorage()
{
    DataModuleDestroy();
    delete FBalloon;
    delete WarningStorage;
    if (dmStorage == this)
        dmStorage = nullptr;
}

// The order of steps matters. ScaleFactor must be known before InitImageLists computes widths, the
// options must be loaded before fonts and language are read from them, and the language must be
// active before UpdateStrings copies the texts.
void TdmStorage::DataModuleCreate()
{
    // The two fonts until the options name others.
    GlobalPassFont = QFont(QStringLiteral("Courier New"), 10);
    GlobalViewFont = QFont(QStringLiteral("Segoe UI"), 11);
    // The default folder of new databases.
    InitDocumentsFolder();
    // Without a primary screen ScaleFactor keeps its initial 1.0, so the icon lists get their
    // unscaled sizes.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ScaleFactor = PixelsToScale(qRound(screen->logicalDotsPerInchY()));
    // The deployment defaults and an older version's settings come first, so that the options
    // file in the settings folder is read over them.
    IOptionsLoader* loader = OptionsLoader();
    if (loader)
        loader->LoadDefaultSettings();
    // Only the file name part of OptionsFileName is used: a value such as "sub/a.ini" still gives
    // "a.ini" directly in the data folder.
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
        // A folder that happens to bear the name is not a settings file that could be kept aside,
        // so the user gets no message about it.
        if (!QFileInfo(iniName).isDir()) ReportUnreadableSettingsFile(iniName);
    }
    // Set after the try block so that it applies to whichever object was made, the one read from
    // disk or the empty replacement.
    FIniFile->SetWriteFailureText("TdmStorage", "txtCannotSaveOptions");
    if (loader)
        loader->LoadSettings(*FIniFile);
    GlobalPassFont = QFont(Options().GlobalPassFontName, Options().GlobalPassFontSize);
    GlobalViewFont = QFont(Options().GlobalViewFontName, Options().GlobalViewFontSize);
    // A language file beside the program adds its texts; one that cannot be read is passed over.
    const QString sib = ProgramFolder() + QLatin1Char('/') + QFileInfo(ProgramFileName()).completeBaseName() +
                        QStringLiteral(".sib");
    // Loaded before a language is chosen below, so that the texts it adds are present by then. The
    // name drops only the last suffix of the program file: "app.v2.exe" looks for "app.v2.sib".
    if (QFileInfo::exists(sib)) {
        try {
            siLangDispatcher1->LoadAllFromFile(sib);
        } catch (const Exception&) {
        }
    }
    // The toolkit's file and other dialogs as its own widgets, not a desktop portal's: only they
    // speak the language chosen here.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The language the options name; English when that one cannot be set.
    if (!siLangDispatcher1->SetActiveLanguage(Options().Language)) {
        // The option is overwritten too, so that Options().Language names the language really in
        // use and not the one that was refused.
        Options().Language = langEnglish;
        siLangDispatcher1->SetActiveLanguage(langEnglish);
    }
    UpdateStrings();
    InitImageLists();
    NotificationCenter = TNotificationCenter::Create();
}

// Frees the file object while dmStorage may still point here; from then on OptionsIniFile returns
// nullptr. Calling it twice does no harm.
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
    // Must come first: the policy texts below are copied out of the table filled here, and in the
    // opposite order they would stay in the previous language.
    FillGlobalTexts([this](const QString& id) { return TranslateOrDefault(id); });
    const TGlobalTexts& t = GlobalTexts();
    // The local policy keeps its own copy of its texts.
    TPolicyTexts& p = PolicyTexts();
    p.strsTitle = t.strsTitle;
    p.strsFeatureDisabled = t.strsFeatureDisabled;
    p.strsLocationDisabled = t.strsLocationDisabled;
    p.strsMasterPasswordExpired = t.strsMasterPasswordExpired;
    p.strsMasterPasswordMinAge = t.strsMasterPasswordMinAge;
    p.strsMasterPasswordNotMeet = t.strsMasterPasswordNotMeet;
    p.strsMasterPasswordMinLength = t.strsMasterPasswordMinLength;
    p.strsMasterPasswordMustInclude = t.strsMasterPasswordMustInclude;
    p.strsMasterPasswordMustInclude2 = t.strsMasterPasswordMustInclude2;
    p.strsMasterPasswordLows = t.strsMasterPasswordLows;
    p.strsMasterPasswordCaps = t.strsMasterPasswordCaps;
    p.strsMasterPasswordNumerals = t.strsMasterPasswordNumerals;
    p.strsMasterPasswordSpecials = t.strsMasterPasswordSpecials;
    p.strsMasterPasswordHistory = t.strsMasterPasswordHistory;
    // The stored warnings carry their own Title and Text, which ShowWeakPwdWarning shows as they
    // are, so they have to follow the language as well.
    WarningStorage->Translate(siLang1);
}

void TdmStorage::siLang1ChangeLanguage()
{
    UpdateStrings();
}

// The three unnamed parameters have no effect. A notification is a courtesy: with no notification
// centre nothing happens, and any exception is swallowed so that the calling operation goes on.
void TdmStorage::ShowDesktopNotification(const QString& text, int, int, int)
{
    if (!NotificationCenter)
        return;
    try {
        QElapsedTimer ticks;
        // The low 32 bits of the millisecond clock make the name differ from one notification to
        // the next. Two within the same millisecond share a name, and the numbers repeat after
        // about 49.7 days.
        const QString name = QStringLiteral("FerrolockKeep18") +
                             QString::number(static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch()));
        NotificationCenter->Notify(name, fl::kProgramTitle, text.trimmed(), !Options().NoSounds);
    } catch (...) {
    }
}

// Prepares the balloon but does not show it yet: it appears 100 ms after the call and is hidden
// 1000 ms later. Hiding does not free it; the label stays in FBalloon until the next balloon or
// the destructor deletes it.
void TdmStorage::ShowBallon(QWidget* control, const QString& title, const QString& text)
{
    if (!control)
        return;
    // The old label is the context of its own timers, so deleting it also cancels a show or hide
    // still pending for it. On the first call the pointer is null, which delete accepts.
    delete FBalloon;
    auto* balloon = new QLabel;
    balloon->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    balloon->setObjectName(QStringLiteral("BalloonHint1"));
    balloon->setTextFormat(Qt::RichText);
    // The label is rich text for the sake of the bold title, so both parts are escaped; otherwise
    // a "<" in them would be read as markup.
    balloon->setText(QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
    balloon->setMargin(8);
    balloon->setWordWrap(true);
    balloon->setMaximumWidth(360);
    QPoint point = control->mapToGlobal(QPoint(0, 0));
    const QScreen* screen = control->screen();
    // On a screen 1080 pixels high the centre is 539: a control 24 high at y 200 gets its balloon
    // at 224, just below it, while one at y 800 keeps 800, its own top edge.
    if (screen && point.y() < screen->geometry().center().y())
        point.ry() += control->height();
    balloon->move(point);
    FBalloon = balloon;
    // The label is passed as context because both actions hold a bare pointer to it; they must not
    // run once it is deleted.
    RunLater(kBalloonDelay, balloon, [this, balloon] {
        balloon->show();
        RunLater(kBalloonHidePause, balloon, [balloon] { balloon->hide(); });
    });
    if (!Options().NoSounds)
        PlayResourceSound(QStringLiteral("BALLOON"));
}

// A replacement in Schedule has to honour the context as the single-shot timer does and drop the
// action when that object is destroyed, since ShowBallon's actions use it without a check.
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

// The entry's Checked flag suppresses the balloon.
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
    // Recorded before the dialog opens, so that another call for the same file while it is open
    // does not bring up a second one.
    reported.insert(path);
    // The name KeepUnreadableFile will choose: the first free one.
    QString kept = path + QStringLiteral(".unreadable");
    // Nothing is renamed here; the name is only foretold for the message. If ".unreadable" is
    // taken the next try is ".unreadable.2", then ".unreadable.3". The rule must stay the same as
    // in KeepUnreadableFile, or the user is told a wrong name.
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
    // The identifiers do not rise with strength: psWeak comes before psVeryWeak. A value outside
    // the cases falls through to IDS_89, the text EstimatePasswordString also uses for an empty
    // password.
    switch (strength) {
    case psWeak: return DataModuleText(QStringLiteral("IDS_84"));
    case psVeryWeak: return DataModuleText(QStringLiteral("IDS_85"));
    case psGood: return DataModuleText(QStringLiteral("IDS_86"));
    case psStrong: return DataModuleText(QStringLiteral("IDS_87"));
    case psVeryStrong: return DataModuleText(QStringLiteral("IDS_88"));
    }
    return DataModuleText(QStringLiteral("IDS_89"));
}

// Returns the strength word followed by details in brackets, and hands the numeric score back
// through the reference. The word forms are chosen by length and rounded bits before the numbers
// are filled in, so 47.6 bits picks the form for 48. The length counts UTF-16 units, so a
// character outside the basic plane counts as two.
QString TdmStorage::EstimatePasswordString(const QString& password, int& score)
{
    double bits = 0, match = 0;
    TPasswordStrength strength = psVeryWeak;
    score = EstimatePasswordQuality(password, bits, match, strength);
    // An empty password has no strength class (the quality routine leaves it unset).
    const QString strengthText =
        password.isEmpty() ? DataModuleText(QStringLiteral("IDS_89")) : PasswordStrengthToString(strength);
    return strengthText + QStringLiteral(" (") +
           fl::Format(ChooseCountForms(DataModuleText(QStringLiteral("IDS_61")), {password.size(), qRound64(bits)}),
                      {password.size(), qRound64(bits), match}) +
           QLatin1Char(')');
}

// Tests the largest unit first, in steps of 1024. For example 1536 becomes 1.5 with IDS_56, and
// 1048575 still uses IDS_56 because it is one byte short of the next unit.
QString TdmStorage::BytesToString(int64_t bytes)
{
    constexpr int64_t GB = int64_t(1) << 30, MB = int64_t(1) << 20;
    if (bytes >= GB)
        return fl::Format(DataModuleText(QStringLiteral("IDS_54")), {double(bytes) / double(GB)});
    if (bytes >= MB)
        return fl::Format(DataModuleText(QStringLiteral("IDS_55")), {double(bytes) / double(MB)});
    // Small counts, zero and negative values are shown as whole numbers in the matching word form.
    // What is left for the last line lies between 1024 and one below 1048576.
    if (bytes < 1024)
        return fl::Format(ChooseCountForms(DataModuleText(QStringLiteral("IDS_57")), {bytes}), {qlonglong(bytes)});
    return fl::Format(DataModuleText(QStringLiteral("IDS_56")), {double(bytes) / 1024.0});
}

namespace {

// General format with 3 significant digits and the locale's decimal separator.
QString General3(double value)
{
    // Only the first character of the locale's separator is taken, because the formatting routine
    // is given a single character.
    const QChar sep = QLocale().decimalPoint().at(0);
    return fl::FloatToStrGeneral(value, sep, 3);
}

} // namespace

// Names a duration by the largest unit it exceeds, cut down to whole units, so 7300 seconds gives
// 2 with the hour text IDS_48. For English the largest values are then written anew in another
// style at the end.
QString TdmStorage::SecsToString(double secs) const
{
    constexpr double Y = 31536000.0;
    auto T = [this](const char* id) { return TranslateOrDefault(QString::fromLatin1(id)); };
    // Counts whole years and rewrites the exponent for reading: 3.1536e41 seconds are 1e34 years,
    // and a formatted "1E34" becomes "1*10^34".
    auto scientific = [&] {
        return General3(std::trunc(secs / Y)).replace(QLatin1Char('E'), QLatin1String("*10^")) + QLatin1Char(' ') +
               T("IDS_24a");
    };
    // Infinity is settled before any division or conversion to an integer. The global text is
    // still empty if UpdateStrings has not run yet, so it is then looked up directly.
    if (std::isinf(secs) && secs > 0)
        return GlobalTexts().strsNever.isEmpty() ? T("strsNever") : GlobalTexts().strsNever;
    QString result;
    // The limit is 1000 times the largest unit in the table; beyond it no unit name is left and
    // the power of ten is used.
    if (secs > 3.1536e40) {
        result = scientific();
    } else {
        struct TUnit {
            double Above, Unit;
            const char* Id;
        };
        // Rows must stay in descending order, as the first one exceeded wins. The comparison is
        // strict: 60 seconds are still given in seconds and 3600 as 60 minutes, while 61 seconds
        // become 1 minute. A month counts as 30 days and a year as 365.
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
                const double n = std::trunc(secs / u.Unit);
                // The next larger row, or the limit above the table, keeps n at 1000 or less, so
                // the conversion to qint64 cannot overflow.
                result = General3(n) + QLatin1Char(' ') + ChooseCountForms(T(u.Id), {qint64(n)});
                done = true;
                break;
            }
        }
        // Reached for 60 seconds or less. One second and below, zero included, gives IDS_51
        // without a number; 1.5 keeps its fraction and takes the word form for 2.
        if (!done)
            // Above one second, so always more than one, also when not a whole number.
            result = secs > 1 ? General3(secs) + QLatin1Char(' ') + ChooseCountForms(T("IDS_50"), {2}) : T("IDS_51");
    }
    // English replaces the result from above: beyond 3.1536e28 seconds it uses the power of ten,
    // and beyond 3.1536e13, a million years, it counts whole millions of years. So 3.1536e16
    // seconds give 1000 with IDS_43 instead of 1 with IDS_42.
    if (siLangDispatcher1->ActiveLanguage() == langEnglish) {
        if (secs > 3.1536e28) {
            result = scientific();
        } else if (secs > 3.1536e13) {
            QLocale locale;
            // Default options keep the group separators even if the application's default locale
            // was set to leave them out.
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
    // Tells the caller that the kind has no image.
    return -1;
}

// The captions are indexed by distance from fkUser, so the table must follow the enum order from
// fkUser to fkTags without gaps. Colons are removed because the captions also serve as labels:
// "User:" would become "User".
QString TdmStorage::FieldKindToStr(TFieldKind kind) const
{
    QString text;
    if (kind == fkCustom)
        text = GlobalTexts().strsCustom;
    else if (kind >= fkUser && kind <= fkTags)
        text = GlobalTexts().FieldKindCaptions[static_cast<size_t>(kind - fkUser)];
    else
        text = GlobalTexts().strsOther;
    return text.remove(QLatin1Char(':'));
}

QString TdmStorage::FieldTypeToStr(TFieldType type)
{
    // Indexed directly by the enum value, so the order must match TFieldType starting at ftText as
    // 0. A new type needs its entry at the same position and a wider range check below.
    static const char* const Ids[] = {"txtTypeText",    "txtTypePassword", "txtTypeMemo",       "txtTypeDate",
                                      "txtTypeNumber",  "txtTypeBoolean",  "txtTypeDecimal",    "txtTypeEmail",
                                      "txtTypeURL",     "txtTypeIBAN",     "txtTypeCardNumber", "txtTypeProtected"};
    if (type >= ftText && type <= ftProtected)
        return LangText("TdmStorage", Ids[type]);
    return LangText("TdmStorage", "txtTypeOther");
}

// Bits 0 to 7 map to IDS_63 to IDS_70, one line for each set bit: 0x05 gives IDS_63 and IDS_65.
// Higher bits are not looked at, so a value with only those set gives an empty text.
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
    // Row 0 is kept and only given its text again, so the box can be filled repeatedly, for
    // instance after a language change, without doubling the colours.
    while (box->count() > 1)
        box->removeItem(box->count() - 1);
    if (box->count() == 0)
        box->addItem(QString());
    box->setItemText(0, TranslateOrDefault(QStringLiteral("IDS_3")));
    // The count must equal the length of Colors. The names run from IDS_4 to IDS_23 in the same
    // order as the values.
    for (int i = 0; i < 20; ++i) {
        // The lowest byte is red: 0x000080 is a dark red, and 0xF0CAA6 splits into red A6, green
        // CA and blue F0.
        const uint32_t bgr = Colors[i];
        // The stored value keeps the 0x00BBGGRR form; the swatch needs the real colour.
        const QColor color(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
        box->addItem(TranslateOrDefault(QStringLiteral("IDS_%1").arg(4 + i)), QVariant::fromValue(bgr));
        box->setItemData(box->count() - 1, color, Qt::DecorationRole);
    }
}

// ---------------------------------------------------------------------------------------------
// Key files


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
    // A Tag of -1, set by whoever opens the dialog, ties button 0 to the check box. With another
    // value the Tag becomes 1, which records that the box was clicked, even if it ends up
    // unticked.
    if (dialog.Tag == -1)
        dialog.SetButtonEnabled(0, dialog.VerificationChecked);
    else
        dialog.Tag = 1;
}

// ---------------------------------------------------------------------------------------------
// Icons


void TdmStorage::InitImageLists()
{
    // Halves round away from zero: 18 at a scale of 1.25 is 22.5 and becomes 23. ScaleFactor must
    // be set before this runs; a later change needs another call.
    auto scaled = [this](int size) { return int(std::lround(size * ScaleFactor)); };
    for (TSvgImageList* l : {&SVGStoragesLarge, &SVGLargeButtons, &svgLarge, &svgLargeD})
        l->Width = scaled(36);
    // Has to follow the loop, which gives this list 36 along with the others.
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

// Clears the list first, so it may be called again. An icon's index is its place among those that
// loaded, not the service number: if only 0 and 2 load, Images holds 0 and 2, and service 2 gets
// index 1.
void TdmStorage::LoadServiceIcons()
{
    imlServices.Images.clear();
    // Picks one of three fixed sizes instead of scaling: 1.0 gives 16, 1.25 gives 24 and 1.75
    // gives 32.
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

// Call it again after changing the echo mode, since nothing here watches for that. Any mode other
// than Normal counts as hidden.
void TdmStorage::UpdateEyeButtonEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    QAction* eye = edit->findChild<QAction*>(QStringLiteral("EyeAction"));
    if (!eye) {
        eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        // The name is how the next call finds the action; without it every call would add one more
        // eye to the edit.
        eye->setObjectName(QStringLiteral("EyeAction"));
    }
    eye->setIcon(svgSmall.Icon(EyeImageIndex(edit->echoMode() != QLineEdit::Normal)));
}

void TdmStorage::UpdateEyeToolButton(QAbstractButton* button)
{
    // A button without a Tag property reads as 0 and so gets the icon for shown text.
    if (button)
        button->setIcon(svgSmall.Icon(EyeImageIndex(button->property("Tag").toInt() != 0)));
}

void TdmStorage::UpdateEyeSpeedButton(QAbstractButton* button)
{
    UpdateEyeToolButton(button);
}
