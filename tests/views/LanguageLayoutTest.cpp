// The main window's lists and panels after a change of language: the Home tab's columns, its
// location panel, the database's folder tree and the Advanced Search show their texts whole in the
// new language, within the window.
#include "../support/HeaderNeed.h"
#include "../support/LanguageChecks.h"
#include "../support/SentMouse.h"
#include "EntryOpsEnv.h"
#include "../server_users/FakeServerViewTest.h"

#include "views/flMainViewDisplay.h"
#include "views/flSearchPass.h"

#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <map>

namespace {

// Columns of a list that do not show their header or their widest value whole, or that stand
// beyond what the list shows: "header: reason".
std::string CutColumns(QTreeView* list, int first = 0)
{
    QStringList cut;
    QHeaderView* header = list->header();
    auto* view = static_cast<QAbstractItemView*>(list);
    for (int c = first; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString title = list->model()->headerData(c, Qt::Horizontal).toString();
        const int size = header->sectionSize(c);
        const int least = HeaderNeed(header, c);
        if (size < least)
            cut << title + QStringLiteral(": header %1 < %2").arg(size).arg(least);
        if (size < view->sizeHintForColumn(c))
            cut << title + QStringLiteral(": values %1 < %2").arg(size).arg(view->sizeHintForColumn(c));
        const int right = header->sectionViewportPosition(c) + size;
        if (right > list->viewport()->width())
            cut << title + QStringLiteral(": ends at %1 of %2").arg(right).arg(list->viewport()->width());
    }
    return cut.join(QStringLiteral("; ")).toStdString();
}

// Names of a tree's first level (and the first below) that do not show whole, also drawn bold as
// a chosen node is.
std::string CutNames(QTreeView* tree)
{
    QStringList cut;
    QFont boldFont = tree->font();
    boldFont.setBold(true);
    const QFontMetrics plain(tree->font()), bold(boldFont);
    const QAbstractItemModel* model = tree->model();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (tree->isRowHidden(r, parent))
                continue;
            const QString name = index.data().toString();
            const QRect rect = tree->visualRect(index);
            const int need = tree->sizeHintForIndex(index).width() + bold.horizontalAdvance(name) -
                             plain.horizontalAdvance(name);
            if (rect.left() + need > tree->viewport()->width())
                cut << QStringLiteral("%1: %2 + %3 > %4").arg(name).arg(rect.left()).arg(need).arg(tree->viewport()->width());
            if (parent == tree->rootIndex())
                walk(index);
        }
    };
    walk(tree->rootIndex());
    return cut.join(QStringLiteral("; ")).toStdString();
}

// Buttons of a card that stand beyond its edge or show their text cut: "text: reason".
std::string CutButtons(QWidget* card)
{
    QStringList cut;
    for (QToolButton* button : card->findChildren<QToolButton*>()) {
        // The clear buttons of the filter boxes belong to the boxes.
        if (!button->isVisibleTo(card) || qobject_cast<QLineEdit*>(button->parentWidget()))
            continue;
        const QRect at(button->mapTo(card, QPoint(0, 0)), button->size());
        const QString name = button->text().isEmpty() ? button->objectName() : button->text();
        if (!card->rect().contains(at))
            cut << QStringLiteral("%1: at %2..%3 of %4").arg(name).arg(at.left()).arg(at.right()).arg(card->width());
        if (button->width() < button->sizeHint().width())
            cut << QStringLiteral("%1: %2 < %3").arg(name).arg(button->width()).arg(button->sizeHint().width());
    }
    return cut.join(QStringLiteral("; ")).toStdString();
}

class LanguageLayoutTest : public EntryOpsTest {
protected:
    void TearDown() override
    {
        LangDispatcher().SetActiveLanguage(langEnglish);
        EntryOpsTest::TearDown();
    }
    void Switch(int language)
    {
        LangDispatcher().SetActiveLanguage(language);
        Pump();
    }
    // Shows the main window at a size that leaves the Home tab room to fit its panel.
    void ShowHome()
    {
        Main().resize(1100, 700);
        Main().show();
        Pump();
    }
    int PanelWidth() { return Manager().splMain->sizes().value(0); }
};

// Fitted to English at first use, then switched: the Home tab's recent list, its location panel
// and the database's folder tree show every header, value and name whole, with every column in
// view; also when the Home tab was not in sight during the switch.
TEST_F(LanguageLayoutTest, HomeTabAndFolderTreeShowTheirTextsWholeAfterALanguageChange)
{
    ASSERT_NE(Open(QStringLiteral("Family passwords.frld"), 3), nullptr);
    TfrmMain& frm = Main();
    // Narrower than a first use on a common screen: the French and Spanish headers need the room
    // that the stored English widths leave beside the name.
    frm.resize(960, 700);
    frm.show();
    Pump();
    TfrmManager& m = Manager();
    // A picture of the Home tab after each switch, where one is asked for.
    const QString shots = qEnvironmentVariable("FL_LAYOUT_SHOTS");
    for (const bool homeInSight : {true, false}) {
        for (const int language : {langFrench, langSpanish}) {
            SCOPED_TRACE(std::to_string(language) + (homeInSight ? " on the Home tab" : " on the database tab"));
            frm.PageControl()->setCurrentIndex(homeInSight ? 0 : 1);
            Pump();
            Switch(language);
            frm.PageControl()->setCurrentIndex(1);
            Pump();
            EXPECT_EQ(CutNames(D()->vtFolders), std::string());
            frm.PageControl()->setCurrentIndex(0);
            Pump();
            // Painted as the screen would paint it: every card of the Home tab is polished then.
            const QPixmap picture = frm.grab();
            Pump();
            if (!shots.isEmpty() && homeInSight)
                picture.save(QDir(shots).filePath(
                    QStringLiteral("home-%1.png").arg(language == langFrench ? QStringLiteral("fr") : QStringLiteral("es"))));
            EXPECT_EQ(CutColumns(m.vtRecent), std::string());
            EXPECT_EQ(CutNames(m.vtLocations), std::string());
            Switch(langEnglish);
        }
    }
}

// The Home tab's location panel widens for a language with longer names and narrows back after
// a switch to a language with shorter ones: Spanish, then Dutch, is as wide as Dutch at once, and
// English again as wide as it opened.
TEST_F(LanguageLayoutTest, HomeLocationPanelNarrowsBackAfterALanguageChange)
{
    ShowHome();
    TfrmManager& m = Manager();
    auto width = [this] { return PanelWidth(); };
    const int english = width();
    std::map<int, int> first;
    for (const int language : {langDutch, langSpanish, langGerman, langFrench}) {
        Switch(language);
        first[language] = width();
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << fl::test::kLanguageNames[language];
        Switch(langEnglish);
        EXPECT_EQ(width(), english) << "back from " << fl::test::kLanguageNames[language];
    }
    // Among them a language that needs more room than Dutch, or nothing here narrows.
    ASSERT_GT(first[langSpanish], first[langDutch]);
    for (const int language : {langDutch, langGerman, langFrench}) {
        Switch(langSpanish);
        Switch(language);
        EXPECT_EQ(width(), first[language]) << "Spanish, then " << fl::test::kLanguageNames[language];
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << fl::test::kLanguageNames[language];
    }
    if (const QString shots = qEnvironmentVariable("FL_LAYOUT_SHOTS"); !shots.isEmpty()) {
        for (const int language : {langGerman, langFrench}) {
            Switch(langSpanish);
            Switch(language);
            Main().grab().save(QDir(shots).filePath(
                QStringLiteral("home-after-es-%1.png").arg(language == langGerman ? QStringLiteral("de") : QStringLiteral("fr"))));
        }
    }
}

// Started in any language, the location panel takes that language's fit and follows each switch
// to the fit of the language switched to; only a width the user dragged outlasts a switch and is
// stored for the next start.
TEST_F(LanguageLayoutTest, HomeLocationPanelFitsEachLanguageWhicheverTheClientStartedIn)
{
    TFLIniFile& options = *OptionsIniFile();
    auto start = [&](int language) -> TfrmManager& {
        Frm.reset();
        options.DeleteKey(QStringLiteral("Manager"), QStringLiteral("lw"));
        LangDispatcher().SetActiveLanguage(language);
        ShowHome();
        return Manager();
    };
    auto width = [this] { return PanelWidth(); };
    std::map<int, int> fit;
    for (const int language : fl::test::kBuiltinLanguages) {
        TfrmManager& m = start(language);
        fit[language] = width();
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << fl::test::kLanguageNames[language];
    }
    // The languages differ, or nothing here shows a fit.
    ASSERT_GT(fit[langSpanish], fit[langEnglish]);
    for (const int first : fl::test::kBuiltinLanguages) {
        start(first);
        for (const int next : fl::test::kBuiltinLanguages) {
            if (next == first || next == langEnglish)
                continue;
            Switch(next);
            EXPECT_EQ(width(), fit[next]) << fl::test::kLanguageNames[first] << ", then " << fl::test::kLanguageNames[next];
            Switch(langEnglish);
            EXPECT_EQ(width(), fit[langEnglish]) << fl::test::kLanguageNames[first] << ", then " << fl::test::kLanguageNames[next]
                                                 << ", then English";
        }
        Frm.reset();
        EXPECT_FALSE(options.ValueExists(QStringLiteral("Manager"), QStringLiteral("lw")))
            << "started in " << fl::test::kLanguageNames[first];
    }

    // Dragged wider than Spanish needs: every language keeps it, and the next start has it.
    TfrmManager& m = start(langSpanish);
    const int dragged = fit[langSpanish] + 40;
    DragSplitterHandle(m.splMain, 1, dragged);
    ASSERT_EQ(width(), dragged);
    for (const int language : {langEnglish, langGerman, langEnglish}) {
        Switch(language);
        EXPECT_EQ(width(), dragged) << fl::test::kLanguageNames[language];
    }
    const double dpi = m.logicalDpiX();
    Frm.reset();
    EXPECT_EQ(options.ReadInteger(QStringLiteral("Manager"), QStringLiteral("lw"), -1), qRound(dragged * 96.0 / dpi));
    LangDispatcher().SetActiveLanguage(langEnglish);
    Main().resize(1100, 700);
    Main().show();
    Pump();
    EXPECT_EQ(width(), dragged);
}

// A location whose name is longer than the panel, added or renamed so: the panel widens to show it
// whole, and narrows back when the long name goes.
TEST_F(LanguageLayoutTest, HomeLocationPanelFitsANodeAddedOrRenamedLongerThanIt)
{
    ShowHome();
    TfrmManager& m = Manager();
    auto width = [this] { return PanelWidth(); };
    const int english = width();
    auto fitted = [&] {
        PumpUntil([&] { return CutNames(m.vtLocations).empty(); }, 10000);
        return CutNames(m.vtLocations);
    };
    QString title = QStringLiteral("Company archive on the second FTP server");
    SetInternetProfileDialog([&](TFileStorageItem& l, bool) {
        l.Title = title;
        return true;
    });
    m.AddInternetLocation();
    SetInternetProfileDialog({});
    const int row = m.FindLocationNode(LocationIdInternet);
    ASSERT_GE(row, 0);
    EXPECT_EQ(fitted(), std::string()) << "added";
    EXPECT_GT(width(), english);

    QAbstractItemModel* nodes = m.vtLocations->model();
    const QString longer = title + QStringLiteral(" in the Lisbon office");
    const int before = width();
    ASSERT_TRUE(nodes->setData(nodes->index(row, 0), longer, Qt::EditRole));
    EXPECT_EQ(fitted(), std::string()) << "renamed longer";
    EXPECT_GT(width(), before);

    ASSERT_TRUE(nodes->setData(nodes->index(row, 0), QStringLiteral("FTP"), Qt::EditRole));
    PumpUntil([&] { return width() == english; }, 10000);
    EXPECT_EQ(width(), english) << "renamed short";
}

// A location added, then renamed, with a name longer than the location panel while its own card
// shows, as it does right after either, at the window's opening size: the node shows whole and
// the panel does not narrow for the card's title, which gives way (cut, with the whole name in its
// tooltip); also after a switch to Spanish with that card open. Started in English and in German,
// whose names are longer.
TEST_F(LanguageLayoutTest, ALocationNamedLongerThanThePanelWhileItsCardShowsShowsWholeInThePanel)
{
    const struct {
        int Language;
        const char* Added;
        const char* Renamed;
    } cases[] = {
        {langEnglish, "Company archive on the second FTP server",
         "Company archive on the second FTP server in the Lisbon office"},
        {langGerman, "Firmenarchiv auf dem zweiten FTP-Server",
         "Firmenarchiv auf dem zweiten FTP-Server der Zentrale in Lissabon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fl::test::kLanguageNames[c.Language]);
        Frm.reset();
        LangDispatcher().SetActiveLanguage(c.Language);
        TfrmMain& frm = Main();
        frm.resize(933, 700);
        frm.show();
        Pump();
        TfrmManager& m = Manager();
        // The fit settles in the event loop after each change of names.
        auto settled = [&](int atLeast) {
            PumpUntil([&] { return CutNames(m.vtLocations).empty() && PanelWidth() >= atLeast; }, 10000);
        };
        const int opened = PanelWidth();
        // The title shows within the window, cut where it is longer than its room.
        auto titleFits = [&] {
            const int right = m.lblHeader->mapTo(&frm, QPoint(m.lblHeader->width(), 0)).x();
            return right <= frm.width();
        };

        const QString added = QString::fromUtf8(c.Added);
        SetInternetProfileDialog([&](TFileStorageItem& l, bool) {
            l.Title = added;
            return true;
        });
        m.AddInternetLocation();
        SetInternetProfileDialog({});
        ASSERT_NE(m.SelectedNode(), nullptr);
        const QString uuid = m.SelectedNode()->UUID;
        const int row = m.FindLocationNodeByUuid(uuid);
        ASSERT_GE(row, 0);
        ASSERT_EQ(m.pcCards->currentWidget(), m.tsInternet);
        ASSERT_EQ(m.HeaderCaption().toStdString(), added.toStdString());
        settled(opened);
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << "added";
        EXPECT_GE(PanelWidth(), opened) << "added";
        EXPECT_TRUE(titleFits()) << "added";
        const int afterAdding = PanelWidth();

        const QString renamed = QString::fromUtf8(c.Renamed);
        QAbstractItemModel* nodes = m.vtLocations->model();
        ASSERT_TRUE(nodes->setData(nodes->index(row, 0), renamed, Qt::EditRole));
        ASSERT_EQ(m.pcCards->currentWidget(), m.tsInternet);
        ASSERT_EQ(m.HeaderCaption().toStdString(), renamed.toStdString());
        settled(afterAdding);
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << "renamed, panel " << PanelWidth() << " px";
        EXPECT_GE(PanelWidth(), afterAdding) << "renamed";
        EXPECT_TRUE(titleFits()) << "renamed";
        // Too long for its room beside the panel: cut, and whole in the tooltip.
        EXPECT_LT(m.lblHeader->contentsRect().width(), m.lblHeader->fontMetrics().horizontalAdvance(renamed));
        EXPECT_EQ(m.lblHeader->toolTip(), renamed);

        // Spanish with that card open: its longer names whole too.
        LangDispatcher().SetActiveLanguage(langSpanish);
        PumpUntil([&] { return CutNames(m.vtLocations).empty(); }, 10000);
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << "in Spanish, panel " << PanelWidth() << " px";
        EXPECT_TRUE(titleFits()) << "in Spanish";
        if (const QString shots = qEnvironmentVariable("FL_LAYOUT_SHOTS"); !shots.isEmpty())
            frm.grab().save(QDir(shots).filePath(QStringLiteral("renamed-%1-then-es.png").arg(c.Language)));

        // The next start has the names of its language only.
        m.RemoveLocation(m.FindLocationNodeByUuid(uuid));
        ASSERT_EQ(m.FindLocationNodeByUuid(uuid), -1);
        Frm.reset();
    }
}

// Started in each language at the window's opening size (on a screen 1400 px wide), after a start
// in another language left its widths: the Home card's Recent list shows every column with its
// header and values whole, and the three Getting-started buttons share one row, each wide enough
// for its caption.
TEST_F(LanguageLayoutTest, HomeCardShowsEveryRecentColumnAndOneRowOfButtonsAtTheOpeningSize)
{
    // A database in Recent: the list has values to show, opened at the time of day that writes
    // widest (two-digit hours).
    ASSERT_NE(Open(QStringLiteral("Family passwords.frld"), 1), nullptr);
    View()->SetModified(false);
    TMRUItem* recent = AppSettings->MRUItems.FindByDisplayName(Path(QStringLiteral("Family passwords.frld")));
    ASSERT_NE(recent, nullptr);
    recent->Opened = fl::DateOf(fl::Now()) + (23 * 3600 + 58 * 60 + 58) / 86400.0;
    const QString shots = qEnvironmentVariable("FL_LAYOUT_SHOTS");
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        Frm.reset();
        LangDispatcher().SetActiveLanguage(language);
        TfrmMain& frm = Main();
        frm.resize(933, 700);
        frm.show();
        frm.PageControl()->setCurrentIndex(0);
        TfrmManager& m = Manager();
        m.SelectLocation(LocationIdHome);
        ASSERT_EQ(m.pcCards->currentWidget(), m.tsWelcome);
        const QList<QPushButton*> buttons = {m.tsWelcome->findChild<QPushButton*>(QStringLiteral("btnEnterpriseServer")),
                                             m.tsWelcome->findChild<QPushButton*>(QStringLiteral("btnNewDatabase")),
                                             m.tsWelcome->findChild<QPushButton*>(QStringLiteral("btnOpenDatabase"))};
        for (QPushButton* b : buttons)
            ASSERT_NE(b, nullptr);
        // Buttons standing elsewhere than beside the first, or narrower than their captions.
        auto apart = [&] {
            QStringList problems;
            for (QPushButton* b : buttons) {
                if (b->y() != buttons.first()->y())
                    problems << QStringLiteral("%1: row at %2, first at %3").arg(b->text()).arg(b->y()).arg(buttons.first()->y());
                if (b->width() < b->minimumSizeHint().width())
                    problems << QStringLiteral("%1: %2 < %3").arg(b->text()).arg(b->width()).arg(b->minimumSizeHint().width());
            }
            return problems.join(QStringLiteral("; ")).toStdString();
        };
        // Every column in view: nothing to scroll to.
        QScrollBar* across = m.vtRecent->horizontalScrollBar();
        PumpUntil(
            [&] {
                return m.vtRecent->model()->rowCount() > 0 && CutColumns(m.vtRecent).empty() && across->maximum() == 0 &&
                       !across->isVisible() && apart().empty();
            },
            10000);
        ASSERT_GT(m.vtRecent->model()->rowCount(), 0);
        EXPECT_EQ(CutColumns(m.vtRecent), std::string()) << "window " << frm.width() << " px";
        EXPECT_EQ(across->maximum(), 0) << "window " << frm.width() << " px";
        EXPECT_FALSE(across->isVisible());
        EXPECT_EQ(apart(), std::string()) << "window " << frm.width() << " px";
        if (!shots.isEmpty())
            frm.grab().save(QDir(shots).filePath(QStringLiteral("home-opening-%1.png").arg(language)));
    }
}

// The Advanced Search lists what it found with every header and value whole (the modified time in
// English too), and again after each change of language with the dialog open.
TEST_F(LanguageLayoutTest, AdvancedSearchShowsHeadersAndValuesWholeInEveryLanguage)
{
    ASSERT_NE(Open(QStringLiteral("search.frld"), 3), nullptr);
    for (TInfo2Item* e : {Top(QStringLiteral("Entry 0")), Top(QStringLiteral("Entry 1"))})
        e->SetCDate(fl::EncodeDateTime(2026, 12, 16, 20, 55, 38));
    Main().show();
    Pump();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        TfrmSearchPass* form = ActiveSearchPass();
        if (!form)
            return;
        ran = true;
        form->bbnSearch->click();
        Pump();
        ASSERT_EQ(form->FModel->rowCount(), 3);
        EXPECT_EQ(CutColumns(form->vtEntries, 1), std::string());
        for (const int language : {langFrench, langSpanish, langEnglish}) {
            SCOPED_TRACE(language);
            Switch(language);
            EXPECT_EQ(CutColumns(form->vtEntries, 1), std::string());
        }
        form->reject();
    });
    ASSERT_TRUE(Trigger("acSearchAdvanced"));
    EXPECT_TRUE(ran);
}

class ServerCardLayoutTest : public FakeServerViewTest {
protected:
    void TearDown() override
    {
        LangDispatcher().SetActiveLanguage(langEnglish);
        FakeServerViewTest::TearDown();
    }
};

// Signed in at the window's opening size, the server card's row of buttons gives way to the
// location panel in every language: the panel shows every name whole, the row every button.
TEST_F(ServerCardLayoutTest, ServerCardButtonsLeaveTheLocationPanelItsNamesAtTheOpeningSize)
{
    // The opening size on a screen 1400 px wide.
    TfrmMain& frm = Main();
    frm.resize(933, 700);
    frm.show();
    Pump();
    TfrmManager& m = Manager();
    ASSERT_TRUE(m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret")));
    ASSERT_TRUE(m.GetServerDatabases());
    m.SelectLocation(LocationIdServer);
    const int serverRow = m.FindLocationNode(LocationIdServer);
    auto serverName = [&] { return m.vtLocations->model()->index(serverRow, 0).data().toString(); };
    PumpUntil([&] { return serverName().contains(QStringLiteral("(localhost:")); }, 10000);
    ASSERT_TRUE(serverName().contains(QStringLiteral("(localhost:"))) << serverName().toStdString();
    ASSERT_EQ(m.pcCards->currentWidget(), m.tsFLServer);
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        LangDispatcher().SetActiveLanguage(language);
        PumpUntil([&] { return CutNames(m.vtLocations).empty() && CutButtons(m.tsFLServer).empty(); }, 10000);
        EXPECT_EQ(CutNames(m.vtLocations), std::string()) << "window " << frm.width() << " px";
        EXPECT_EQ(CutButtons(m.tsFLServer), std::string()) << "window " << frm.width() << " px";
        if (const QString shots = qEnvironmentVariable("FL_LAYOUT_SHOTS"); !shots.isEmpty())
            frm.grab().save(QDir(shots).filePath(QStringLiteral("server-card-%1.png").arg(language)));
    }
}

} // namespace
