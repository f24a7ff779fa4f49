// The options dialog in every language, the language box whose choice switches every open window
// once OK is pressed, and a language that a language file adds.
#include "OptionsTestEnv.h"

#include "../support/LanguageChecks.h"
#include "../support/OnModal.h"
#include "tooldialogs/flSecurityCheck.h"
#include "services/flBrowserLaunch.h"

#include <QAction>
#include <QFile>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QLabel>
#include <QGroupBox>
#include <QKeySequence>
#include <QScrollArea>
#include <QTreeWidget>

namespace {

class OptionsLanguage : public OptionsTest {
protected:
    void TearDown() override
    {
        LangDispatcher().SetActiveLanguage(langEnglish);
        // No language file any more: the next test sees the built-in texts only.
        const QString empty = Home.filePath(QStringLiteral("empty.sib"));
        WriteFile(empty, "FLSIB 1\n");
        LangDispatcher().LoadAllFromFile(empty);
        OptionsTest::TearDown();
    }
    static void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Chooses a language in the box as the user does, which changes nothing yet, then takes it
    // as OK does: the options get it and the main window makes it active.
    static void Choose(TfrmOptions& form, int language)
    {
        const int index = form.cbLanguage->findData(language);
        ASSERT_GE(index, 0) << language;
        const int active = LangDispatcher().ActiveLanguage();
        const int stored = Options().Language;
        form.cbLanguage->setCurrentIndex(index);
        emit form.cbLanguage->activated(index);
        EXPECT_EQ(LangDispatcher().ActiveLanguage(), active);
        EXPECT_EQ(Options().Language, stored);
        form.SaveToSettings();
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(Options().Language));
    }
    static QString Node(TfrmOptions& form, int card) { return form.vtLocations->topLevelItem(card)->text(0); }
};

TEST_F(OptionsLanguage, EveryCardInEveryLanguageHasUniqueAcceleratorsAndTakesTheLanguage)
{
    for (int language : fl::test::kBuiltinLanguages) {
        fl::test::TLanguageScope scope(language);
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        SCOPED_TRACE(language);
        for (int card = 0; card < kOptionCardCount; ++card) {
            form.ShowCard(card);
            EXPECT_EQ(fl::test::AcceleratorClashes(&form), QStringList()) << card;
            // Longer texts make the dialog larger: no card is cut at the first size.
            auto* scroll = qobject_cast<QScrollArea*>(form.Card[card]);
            ASSERT_TRUE(scroll);
            EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width()) << card;
            EXPECT_LE(scroll->widget()->minimumSizeHint().height(), scroll->viewport()->height()) << card;
            // The navigation shows every card's name whole.
            const QString name = Node(form, card);
            EXPECT_FALSE(name.isEmpty());
            QFont bold = form.vtLocations->font();
            bold.setBold(true);
            EXPECT_LE(QFontMetrics(bold).horizontalAdvance(name) + form.vtLocations->iconSize().width(),
                      form.vtLocations->viewport()->width()) << name.toStdString();
        }
        // The language box names the built-in languages in the active language, in number order.
        ASSERT_GE(form.cbLanguage->count(), kLanguageCount);
        for (int i = 0; i < kLanguageCount; ++i) EXPECT_EQ(form.cbLanguage->itemData(i).toInt(), i + 1);
        if (language == langGerman) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Optionen"));
            EXPECT_EQ(form.ckbStartLocked->text(), QStringLiteral("Im gesperrten Zustand starten"));
            EXPECT_EQ(form.cbLanguage->itemText(2), QStringLiteral("Französisch"));
            EXPECT_EQ(form.cbExpiration->itemText(3), QStringLiteral("1 Woche"));
        }
    }
}

// A language chosen and taken with OK stores its number and switches the dialog and every other
// open window at once: captions, the card names, the texts built from values and the hot keys' names.
TEST_F(OptionsLanguage, ChoosingALanguageSwitchesEveryOpenWindowAtOnce)
{
    TfrmOptions form;
    form.LoadFromSettings();
    TfrmSecurityCheck other;
    form.trStartDelay->setValue(30);
    form.HotKeys[0]->SetHotKey(scCtrl | scAlt | 'R');
    ASSERT_EQ(form.lblStartDelay->text(), QStringLiteral("30 seconds"));
    ASSERT_EQ(form.HotKeys[0]->text(), QStringLiteral("Ctrl+Alt+R"));
    ASSERT_EQ(Node(form, 0), QStringLiteral("General"));

    Choose(form, langGerman);
    EXPECT_EQ(Options().Language, langGerman);
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langGerman);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Optionen"));
    EXPECT_EQ(form.chkAutoSave->text(), QStringLiteral("Nach jeder Änderung automatisch speichern"));
    EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("30 Sekunden"));
    EXPECT_EQ(form.HotKeys[0]->text(), QStringLiteral("Strg+Alt+R"));
    EXPECT_EQ(Node(form, 0), QStringLiteral("Allgemein"));
    EXPECT_EQ(form.cbLanguage->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Sicherheitsprüfung"));
    // A value changed afterwards is shown in the new language too.
    form.trStartDelay->setValue(45);
    EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("45 Sekunden"));

    Choose(form, langDutch);
    EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("45 seconden"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Beveiligingscontrole"));

    Choose(form, langEnglish);
    EXPECT_EQ(Options().Language, langEnglish);
    EXPECT_EQ(form.chkAutoSave->text(), QStringLiteral("Save automatically after every change"));
    EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("45 seconds"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Security Check"));
    // OK keeps the chosen language.
    form.SaveToSettings();
    EXPECT_EQ(Options().Language, langEnglish);
}

// Five changes of the language box delivered in one go (a wheel turned or an arrow key held over
// it) with the main window open: the box only shows them. Cancel leaves the language and the
// stored option as they were; OK makes the last one active in the main window and stores it.
TEST_F(OptionsLanguage, QuickChangesInTheBoxTakeEffectOnlyAfterOk)
{
    RegisterOptionsDialog();
    const auto unregister = qScopeGuard([] { UnregisterOptionsDialog(); });
    TFLIniFile& ini = *Dm->IniFileObject();
    TfrmMain frm;
    frm.show();
    auto* fileButton = frm.findChild<QToolButton*>(QStringLiteral("btnmiFile"));
    ASSERT_NE(fileButton, nullptr);
    ASSERT_EQ(fileButton->text(), QStringLiteral(" File  "));
    ASSERT_EQ(Options().Language, langEnglish);
    const QString before = SavedText(ini);
    ASSERT_TRUE(before.contains(QStringLiteral("\nLanguage=1\n")));

    // What the box showed and which language was active when the button was pressed.
    struct TSeen {
        int Shown = 0, Active = 0;
    };
    const auto quickChangesThen = [](QPushButton* TfrmOptions::*button, TSeen& seen) {
        OnModal<TfrmOptions>([button, &seen](TfrmOptions* f) {
            f->ShowCard(0);
            QComboBox* box = f->cbLanguage;
            box->setFocus();
            // German, French, Spanish, Dutch, Spanish again: queued together, as a held key
            // repeats faster than the program answers.
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
                QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), true));
            QMetaObject::invokeMethod(
                f,
                [f, button, &seen] {
                    seen.Shown = f->cbLanguage->currentData().toInt();
                    seen.Active = LangDispatcher().ActiveLanguage();
                    (f->*button)->click();
                },
                Qt::QueuedConnection);
        });
    };

    TSeen cancelled;
    quickChangesThen(&TfrmOptions::CancelBitBtn, cancelled);
    frm.Action(QStringLiteral("acOptions"))->trigger();
    EXPECT_EQ(cancelled.Shown, langSpanish);
    EXPECT_EQ(cancelled.Active, langEnglish);
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langEnglish);
    EXPECT_EQ(Options().Language, langEnglish);
    EXPECT_EQ(SavedText(ini), before);
    EXPECT_EQ(fileButton->text(), QStringLiteral(" File  "));

    TSeen taken;
    quickChangesThen(&TfrmOptions::OkBitBtn, taken);
    frm.Action(QStringLiteral("acOptions"))->trigger();
    EXPECT_EQ(taken.Shown, langSpanish);
    EXPECT_EQ(taken.Active, langEnglish);
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), langSpanish);
    EXPECT_EQ(Options().Language, langSpanish);
    EXPECT_TRUE(SavedText(ini).contains(QStringLiteral("\nLanguage=4\n")));
    const QString title = frm.MenuItem(QStringLiteral("miFile"))->menu()->title().remove(QLatin1Char('&'));
    EXPECT_NE(title, QStringLiteral("File"));
    EXPECT_EQ(fileButton->text(), QLatin1Char(' ') + title + QStringLiteral("  "));
}

// The hot-key card writes a combination of keys as the menus write their shortcuts, in every
// language it is switched to: the modifiers in the desktop's order and each key by the same name.
TEST_F(OptionsLanguage, HotKeysReadAsTheMenusWriteTheSameKeysInEveryLanguage)
{
    TfrmOptions form;
    form.LoadFromSettings();
    const struct {
        uint16_t HotKey;
        QKeyCombination Menu;
    } keys[] = {
        {uint16_t(scShift | scCtrl | scAlt | 'U'), Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_U},
        {uint16_t(scShift | scCtrl | 'S'), Qt::CTRL | Qt::SHIFT | Qt::Key_S},
        {uint16_t(scShift | scAlt | 'P'), Qt::ALT | Qt::SHIFT | Qt::Key_P},
        {uint16_t(scCtrl | scAlt | 'N'), Qt::CTRL | Qt::ALT | Qt::Key_N},
        {uint16_t(scCtrl | 0x2E), Qt::CTRL | Qt::Key_Delete},
        {uint16_t(scShift | 0x2E), Qt::SHIFT | Qt::Key_Delete},
    };
    static_assert(std::size(keys) <= size_t(kHotKeyCount));
    for (size_t i = 0; i < std::size(keys); ++i)
        form.HotKeys[i]->SetHotKey(keys[i].HotKey);
    for (int language : fl::test::kBuiltinLanguages) {
        Choose(form, language);
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        for (size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(form.HotKeys[i]->text(), QKeySequence(keys[i].Menu).toString(QKeySequence::NativeText));
    }
}

// A language file beside the program adds Italian with ten texts of this dialog: the box lists it
// by the file's name for it, choosing it shows those ten in Italian and English for the rest.
TEST_F(OptionsLanguage, ALanguageTheFileAddsIsListedAndShowsItsTextsWithEnglishForTheRest)
{
    const QString sib = Home.filePath(QStringLiteral("FerrolockKeep.sib"));
    WriteFile(sib, "FLSIB 1\n"
                   "[Languages]\n"
                   "Name.6=Italiano\n"
                   "[TfrmOptions]\n"
                   "frmOptions.Caption.6=Opzioni\n"
                   "IDS_293.6=Generale\n"
                   "ckbStartLocked.Caption.6=Avvia in stato bloccato\n"
                   "chkAutoSave.Caption.6=Salva automaticamente dopo ogni modifica\n"
                   "grpUserInterface.Caption.6=Interfaccia utente:\n"
                   "cbLanguage.Label.6=Lingua:\n"
                   "IDS_1313.6=%d secondi\n"
                   "btnRestoreDefault.Caption.6=Ripristina le impostazioni predefinite\n"
                   "OkBitBtn.Caption.6=OK\n"
                   "CancelBitBtn.Caption.6=Annulla\n");
    LangDispatcher().LoadAllFromFile(sib);
    TfrmOptions form;
    form.LoadFromSettings();
    form.trStartDelay->setValue(30);
    ASSERT_EQ(form.cbLanguage->count(), kLanguageCount + 1);
    EXPECT_EQ(form.cbLanguage->itemText(kLanguageCount), QStringLiteral("Italiano"));
    EXPECT_EQ(form.cbLanguage->itemData(kLanguageCount).toInt(), 6);

    Choose(form, 6);
    EXPECT_EQ(Options().Language, 6);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Opzioni"));
    EXPECT_EQ(Node(form, 0), QStringLiteral("Generale"));
    EXPECT_EQ(form.ckbStartLocked->text(), QStringLiteral("Avvia in stato bloccato"));
    EXPECT_EQ(form.chkAutoSave->text(), QStringLiteral("Salva automaticamente dopo ogni modifica"));
    EXPECT_EQ(form.grpUserInterface->title(), QStringLiteral("Interfaccia utente:"));
    EXPECT_EQ(form.lblStartDelay->text(), QStringLiteral("30 secondi"));
    EXPECT_EQ(form.btnRestoreDefault->text(), QStringLiteral("Ripristina le impostazioni predefinite"));
    EXPECT_EQ(form.CancelBitBtn->text(), QStringLiteral("Annulla"));
    EXPECT_EQ(form.cbLanguage->currentText(), QStringLiteral("Italiano"));
    // Everything the file lacks is English.
    EXPECT_EQ(form.chkStoreMRU->text(), QStringLiteral("Store lists of used databases and key files"));
    EXPECT_EQ(Node(form, 1), QStringLiteral("Actions"));
    EXPECT_EQ(form.cbTheme->itemText(2), QStringLiteral("Dark"));
    EXPECT_EQ(fl::test::AcceleratorClashes(&form), QStringList());
    form.SaveToSettings();
    EXPECT_EQ(Options().Language, 6);
}

// The two fixed browsers are shown in the active language and kept under their fixed names: a
// settings file written in German holds "<System Default>", and reading it back selects the
// translated item.
TEST_F(OptionsLanguage, FixedBrowserNamesAreTranslatedOnScreenAndStoredUnderTheirNames)
{
    GetInstalledBrowsers(*InstalledBrowsers);
    const struct {
        int Language;
        const char* Internal;
        const char* Default;
    } cases[] = {
        {langEnglish, "<Internal Browser>", "<System Default>"},
        {langGerman, "<Interner Browser>", "<Systemstandard>"},
        {langFrench, "<Navigateur intégré>", "<Navigateur par défaut du système>"},
        {langSpanish, "<Navegador integrado>", "<Predeterminado del sistema>"},
        {langDutch, "<Interne browser>", "<Systeemstandaard>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        fl::test::TLanguageScope scope(c.Language);
        Options().PrimaryBrowser = QStringLiteral("<Internal Browser>");
        TFLIniFile ini;
        {
            TfrmOptions form;
            form.LoadFromSettings();
            ASSERT_GE(form.cbBrowser1->count(), 2);
            EXPECT_EQ(form.cbBrowser1->currentText(), QString::fromUtf8(c.Internal));
            const int index = form.cbBrowser1->findText(QString::fromUtf8(c.Default));
            ASSERT_GE(index, 0);
            form.cbBrowser1->setCurrentIndex(index);
            form.SaveToSettings();
        }
        EXPECT_EQ(Options().PrimaryBrowser, QStringLiteral("<System Default>"));
        EXPECT_TRUE(SavedText(ini).contains(QStringLiteral("\nPrimaryBrowser=<System Default>\n")));
        // Read back from the file, the stored name selects the translated item.
        Options().PrimaryBrowser.clear();
        TFLIniFile back;
        back.SetBytes(ini.Bytes());
        LoadSettings(back);
        EXPECT_EQ(Options().PrimaryBrowser, QStringLiteral("<System Default>"));
        TfrmOptions again;
        again.LoadFromSettings();
        EXPECT_EQ(again.cbBrowser1->currentText(), QString::fromUtf8(c.Default));
        EXPECT_EQ(again.cbBrowser1->currentData().toString(), QStringLiteral("<System Default>"));
    }
    // An open dialog renames the fixed items when the language changes; the selection stays.
    TfrmOptions form;
    form.LoadFromSettings();
    Choose(form, langGerman);
    EXPECT_EQ(form.cbBrowser1->currentText(), QStringLiteral("<Systemstandard>"));
    Choose(form, langEnglish);
    EXPECT_EQ(form.cbBrowser1->currentText(), QStringLiteral("<System Default>"));
}

// The start mode, language and theme lists stand beside their labels in every language: shown,
// whole, and naming the list they label as their buddy.
TEST_F(OptionsLanguage, GeneralListsHaveVisibleLabelsThatBuddyThem)
{
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        fl::test::TLanguageScope scope(language);
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        form.ShowCard(0);
        for (QComboBox* list : {form.cbStartState, form.cbLanguage, form.cbTheme}) {
            SCOPED_TRACE(list->objectName().toStdString());
            auto* layout = qobject_cast<QFormLayout*>(list->parentWidget()->layout());
            ASSERT_NE(layout, nullptr);
            auto* label = qobject_cast<QLabel*>(layout->labelForField(list));
            ASSERT_NE(label, nullptr);
            const QString expected =
                LangDispatcher().Lookup(QStringLiteral("TfrmOptions"), list->objectName() + QStringLiteral(".Label"), language);
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(label->text(), expected);
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(label->buddy(), list);
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString(expected).remove(u'&')));
        }
        // The label follows a change of language in the open dialog.
        if (language == langEnglish) {
            Choose(form, langGerman);
            EXPECT_EQ(qobject_cast<QLabel*>(qobject_cast<QFormLayout*>(form.grpUserInterface->layout())->labelForField(form.cbTheme))->text(),
                      QStringLiteral("Design:"));
            Choose(form, langEnglish);
        }
    }
}

// The auto-complete delay's number and unit stay on one line in every language: a wrapped label
// never leaves "ms" alone on its last line.
TEST_F(OptionsLanguage, DelayUnitStaysWithItsNumber)
{
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        fl::test::TLanguageScope scope(language);
        TfrmOptions form;
        form.LoadFromSettings();
        form.show();
        form.ShowCard(1);
        form.trDragDelay->setValue(200);
        const QString text = form.lblDragDelay->text();
        ASSERT_TRUE(text.contains(QStringLiteral("200"))) << text.toStdString();
        const bool oneLine = form.lblDragDelay->fontMetrics().horizontalAdvance(text) <= form.lblDragDelay->width();
        const bool joined = text.contains(QStringLiteral("200\u00a0"));
        EXPECT_TRUE(oneLine || joined) << text.toStdString();
        // Wrapped, the label is high enough for all its lines.
        EXPECT_GE(form.lblDragDelay->height(), form.lblDragDelay->heightForWidth(form.lblDragDelay->width()));
    }
}

} // namespace
