// The keyboard program takes its language from the setting the client keeps ("ActiveLanguage")
// and from its own language file, and its notice follows a change of language while it shows.
#include "keyboard/flVirtKbdForm.h"
#include "services/flRegistry.h"
#include "shell/keyboard/flKeyboardLayouts.h"

#include "../support/LanguageChecks.h"
#include "../support/PrivateHome.h"

#include <QFile>
#include <QLabel>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings held in memory. Keyboard() gives each form a new, empty one, so ReadInteger returns the
// caller's default until the form has written a value itself.
class MapSettings : public IKeyboardSettings {
public:
    bool Has(const QString& name) const override { return FValues.contains(name); }
    int ReadInteger(const QString& name, int def) const override { return FValues.value(name, def); }
    void WriteInteger(const QString& name, int value) override { FValues[name] = value; }

private:
    QMap<QString, int> FValues;
};

// An X11 session as far as the environment tells, so that the program's own reason shows: its
// layouts here are compiled from names, not read from a server.
class X11Environment {
public:
    X11Environment()
    {
        // qgetenv gives a null array for a variable that is not set, which the destructor relies
        // on. The map orders its keys by pointer; that is enough here, since they are string
        // literals that outlive the object and are later only walked through.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) FSaved[name] = qgetenv(name);
        qputenv("DISPLAY", ":99");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
    }
    ~X11Environment()
    {
        for (auto it = FSaved.cbegin(); it != FSaved.cend(); ++it) {
            // Null means the variable did not exist and has to be removed again; one that was set
            // but empty is not null and is put back as empty.
            if (it.value().isNull()) qunsetenv(it.key());
            else qputenv(it.key(), it.value());
        }
    }

private:
    QMap<const char*, QByteArray> FSaved;
};

std::unique_ptr<fl::TfrmVirtKbdProgram> Keyboard()
{
    // This QDBusConnection constructor only looks a name up and opens nothing, so the form gets a
    // disconnected bus and the tests need no daemon.
    return std::make_unique<fl::TfrmVirtKbdProgram>(std::make_unique<MapSettings>(),
                                                    QDBusConnection(QStringLiteral("fl-no-bus")),
                                                    fl::TKeyboardLayouts::FromNames(QStringLiteral("us")));
}

TEST(VirtKbdLanguage, TheNoticeReadsInEveryLanguageWithoutAcceleratorClashes)
{
    X11Environment x11;
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(testing::Message() << "language " << language);
        // Declared before the form, so the form is destroyed first and lives wholly inside the
        // scope.
        fl::test::TLanguageScope scope(language);
        auto kbd = Keyboard();
        EXPECT_EQ(fl::test::AcceleratorClashes(kbd.get()), QStringList());
        const QString expected = LangDispatcher().Text(QStringLiteral("TfrmVirtKbdProgram"), QStringLiteral("txtCannotType")) +
                                 LangDispatcher().Text(QStringLiteral("TfrmVirtKbdProgram"), QStringLiteral("txtNeedsX11"));
        EXPECT_EQ(kbd->lblNotice->text(), expected);
        // The expectation above comes from the same dispatcher as the form, so a text missing
        // there would be missing on both sides; the German sentence is spelled out to pin real
        // words.
        if (language == langGerman) {
            EXPECT_EQ(kbd->lblNotice->text(), QStringLiteral("Eingaben in andere Programme nicht möglich: Eingaben in "
                                                             "andere Programme erfordern eine X11-Anzeige."));
        }
    }
}

TEST(VirtKbdLanguage, TakesTheClientsLanguageSettingAndItsOwnLanguageFileAndFollowsAChange)
{
    X11Environment x11;
    QTemporaryDir home, programFolder;
    UsePrivateHome(home);
    // Runs on every way out, also after a failed ASSERT. It is declared after the two folders, so
    // they still exist when it writes its file, and before the form, which is gone by then.
    // Dispatcher and default registry file are shared by the process and would carry this test's
    // values on.
    const auto reset = qScopeGuard([&] {
        QFile empty(programFolder.filePath(QStringLiteral("empty.sib")));
        if (empty.open(QIODevice::WriteOnly)) empty.write("FLSIB 1\n");
        empty.close();
        LangDispatcher().LoadAllFromFile(empty.fileName());
        LangDispatcher().SetActiveLanguage(langEnglish);
        TFLRegistry::SetDefaultFileName(QString());
    });
    TFLRegistry::SetDefaultFileName(home.filePath(QStringLiteral("registry.ini")));
    {
        TFLRegistry registry;
        registry.WriteInteger(QString(), QStringLiteral("ActiveLanguage"), langGerman);
        registry.Flush();
    }
    QFile sib(programFolder.filePath(QStringLiteral("flVirtKbd.sib")));
    ASSERT_TRUE(sib.open(QIODevice::WriteOnly));
    sib.write("FLSIB 1\n[TfrmVirtKbdProgram]\ntxtCannotType.2=Tippen geht hier nicht: \n");
    // Closing writes the buffered text out, so that the loader finds it in the file.
    sib.close();

    fl::LoadVirtKbdLanguageAndTheme(programFolder.path());
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langGerman);
    auto kbd = Keyboard();
    // The file's text where it has one, the built-in German one elsewhere.
    EXPECT_EQ(kbd->lblNotice->text(),
              QStringLiteral("Tippen geht hier nicht: Eingaben in andere Programme erfordern eine X11-Anzeige."));
    // The reason alone, without the opening words that the notice puts before it.
    EXPECT_EQ(kbd->TypingUnavailable(), QStringLiteral("Eingaben in andere Programme erfordern eine X11-Anzeige."));
    // The form stays open across the change. The file's one entry served German, so both Spanish
    // parts are built-in texts.
    LangDispatcher().SetActiveLanguage(langSpanish);
    EXPECT_EQ(kbd->lblNotice->text(), QStringLiteral("No se puede escribir en otros programas: Para escribir en otros "
                                                     "programas se necesita una pantalla X11."));
    EXPECT_EQ(kbd->lblNotice->toolTip(), QStringLiteral("Para escribir en otros programas se necesita una pantalla X11."));
}

} // namespace
