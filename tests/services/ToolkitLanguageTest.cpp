// What the chosen language changes beyond the program's own texts: the toolkit's words (standard
// buttons, key names of menu shortcuts), how shown dates, sizes and percentages read, and the
// form a count gives the word after it.
#include "model/flPassFile.h"
#include "platform/flLanguageData.h"
#include "services/_langman.h"
#include "services/flLangTexts.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "platform/flDateTime.h"
#include "tests/support/LanguageChecks.h"
#include "tests/support/PumpEvents.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QSet>
#include <QtEndian>
#include <QDate>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyleOptionMenuItem>
#include <QWidget>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>

namespace {

// A menu whose item texts can be read as it paints them (label, tab, shortcut).
class TMenuProbe : public QMenu {
public:
    using QMenu::QMenu;
    QString Shown(const QAction* action) const
    {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option.text;
    }
};

struct ToolkitLanguage : ::testing::Test {
    void TearDown() override { LangDispatcher().SetActiveLanguage(langEnglish); }
};

TEST_F(ToolkitLanguage, StandardButtonsAndShortcutKeyNamesFollowTheLanguageBothWays)
{
    // Made in English and left open across the changes, as the wrong-password box may be.
    QDialogButtonBox open(QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    QPushButton* close = open.button(QDialogButtonBox::Close);
    QPushButton* cancel = open.button(QDialogButtonBox::Cancel);
    ASSERT_EQ(close->text(), QStringLiteral("Close"));
    ASSERT_EQ(cancel->text(), QStringLiteral("Cancel"));
    TMenuProbe menu;
    QAction* newEntry = menu.addAction(QStringLiteral("New"));
    newEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    QAction* erase = menu.addAction(QStringLiteral("Erase"));
    erase->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete));
    ASSERT_EQ(menu.Shown(newEntry), QStringLiteral("New\tCtrl+Alt+N"));
    const int englishWidth = menu.actionGeometry(erase).width();

    LangDispatcher().SetActiveLanguage(langGerman);
    PumpUntil([&] { return close->text() == QStringLiteral("Schließen"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(menu.Shown(newEntry), QStringLiteral("New\tStrg+Alt+N"));
    EXPECT_EQ(menu.Shown(erase), QStringLiteral("Erase\tStrg+Umschalt+Entf"));
    // The menu measured its items again: the longer key names fit.
    EXPECT_GT(menu.actionGeometry(erase).width(), englishWidth);
    // A box made now, as the wrong-password message is.
    TMessageBox box(QMessageBox::Warning, QStringLiteral("Ferrolock Keep"), QStringLiteral("Wrong password"),
                    QMessageBox::Close);
    EXPECT_EQ(box.button(QMessageBox::Close)->text(), QStringLiteral("Schließen"));

    LangDispatcher().SetActiveLanguage(langFrench);
    PumpUntil([&] { return close->text() == QStringLiteral("Fermer"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Fermer"));

    LangDispatcher().SetActiveLanguage(langEnglish);
    PumpUntil([&] { return close->text() == QStringLiteral("Close"); }, 30000);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(menu.Shown(newEntry), QStringLiteral("New\tCtrl+Alt+N"));
    EXPECT_EQ(menu.actionGeometry(erase).width(), englishWidth);
}

// The toolkit's words where the program has its own: a menu's shortcut names its keys as the
// hot-key box does, and the Spanish file dialog speaks of "archivos" as the program's filters do.
TEST_F(ToolkitLanguage, MenuShortcutsAndFileDialogsUseTheProgramsWords)
{
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        const QString keys = LangText("THotKey", "txtCtrl") + u'+' + LangText("THotKey", "txtShift") + u'+';
        EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L).toString(QKeySequence::NativeText), keys + u'L');
    }
    LangDispatcher().SetActiveLanguage(langSpanish);
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Bases de datos (*.frld)"), QFileDialog::tr("All Files (*)")});
    QStringList shown;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) shown << label->text();
    for (const QComboBox* box : dialog.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) shown << button->text() << button->toolTip();
    EXPECT_TRUE(shown.contains(QStringLiteral("&Nombre de archivo:"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Todos los archivos (*)"))) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.filter(QStringLiteral("ichero"), Qt::CaseInsensitive), QStringList());
    EXPECT_EQ(QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QStringLiteral("a.frld")),
              QStringLiteral("El archivo a.frld ya existe.\n¿Desea reemplazarlo?"));
}

// The messages of a toolkit translation file, read from it: context and English text of each.
std::vector<std::pair<QByteArray, QByteArray>> ToolkitMessages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    auto number = [&data](qsizetype at) {
        return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0u;
    };
    // After the 16-byte magic, tagged blocks; the messages block holds tagged fields ending in 1.
    QByteArray messages;
    for (qsizetype at = 16; at + 5 <= data.size();) {
        const quint32 length = number(at + 1);
        if (uchar(data[at]) == 0x69)
            messages = data.mid(at + 5, length);
        at += 5 + qsizetype(length);
    }
    std::vector<std::pair<QByteArray, QByteArray>> found;
    QByteArray context, source;
    for (qsizetype at = 0; at < messages.size();) {
        const uchar tag = uchar(messages[at++]);
        if (tag == 1) {
            found.emplace_back(context, source);
            context.clear();
            source.clear();
        } else if (tag == 3 || tag == 6 || tag == 7 || tag == 8) {
            const quint32 length = at + 4 <= messages.size() ? qFromBigEndian<quint32>(messages.constData() + at) : 0u;
            at += 4;
            if (length == 0xFFFFFFFFu)
                continue;
            if (tag == 6)
                source = messages.mid(at, length);
            else if (tag == 7)
                context = messages.mid(at, length);
            at += qsizetype(length);
        } else if (tag == 5) {
            at += 4;
        } else if (tag != 0) {
            return {}; // a layout this reader does not know
        }
    }
    return found;
}

// Spanish says "archivo" for a file, "Eliminar" for delete and "Supr" for the Delete key, also
// where the toolkit speaks: every text of its Spanish translation as the client shows it, and the
// program's own texts.
TEST_F(ToolkitLanguage, SpanishNamesFilesDeletingAndTheDeleteKeyAsTheProgramDoesAlsoInTheToolkitsTexts)
{
    const auto messages =
        ToolkitMessages(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm"));
    ASSERT_GT(messages.size(), 1000u) << "the toolkit's Spanish translation";
    // The file also keeps texts of classes the toolkit no longer has.
    const QSet<QByteArray> gone = {"QFtp", "QXml"};
    static const QRegularExpression toolkitWrong(QStringLiteral("\\b(ficheros?|borr\\w*|suprim\\w*)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    LangDispatcher().SetActiveLanguage(langSpanish);
    QStringList wrong;
    for (const auto& [context, source] : messages) {
        if (gone.contains(context))
            continue;
        const QString shown = QCoreApplication::translate(context.constData(), source.constData()).remove(u'&');
        if (toolkitWrong.match(shown).hasMatch())
            wrong << QStringLiteral("%1 \"%2\": %3").arg(QString::fromUtf8(context), QString::fromUtf8(source), shown);
    }
    EXPECT_EQ(wrong, QStringList()) << wrong.size() << " of the toolkit's texts";
    // A menu's shortcut names the Delete key as the hot-key box does.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText),
              LangText("THotKey", "txtCtrl") + u'+' + LangText("THotKey", "key2E"));

    // The program's own texts say "Borrar" for clearing and erasing, never for deleting.
    static const QRegularExpression ownWrong(QStringLiteral("\\b(ficheros?|suprim\\w*)\\b"),
                                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList own;
    const auto spanish = LanguageData().Builtin().Texts.value(langSpanish);
    for (auto section = spanish.cbegin(); section != spanish.cend(); ++section)
        for (auto t = section->cbegin(); t != section->cend(); ++t)
            if (ownWrong.match(QString(t.value()).remove(u'&')).hasMatch())
                own << QStringLiteral("[%1] %2: %3").arg(section.key(), t.key(), t.value());
    EXPECT_EQ(own, QStringList());
}

TEST_F(ToolkitLanguage, ShownDatesSizesAndPercentagesReadAsTheLanguageWritesThem)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetEDate(fl::EncodeDate(2026, 12, 16));
    int score = 0;
    const QRegularExpression germanPercent(QStringLiteral("\\d+,\\d\\d %\\)$"));

    LangDispatcher().SetActiveLanguage(langGerman);
    // The editor's and the details' expiry date, the Home tab's sizes, the quality line.
    EXPECT_EQ(ExpiryDateToStr(*entry), QStringLiteral("16.12.26"));
    EXPECT_EQ(DateTimeToDisplayStr(fl::EncodeDate(2026, 12, 16) + fl::EncodeTime(14, 7, 9)),
              QStringLiteral("16.12.26 14:07:09"));
    EXPECT_EQ(TdmStorage::BytesToString(2929), QStringLiteral("2,86 KB"));
    const QString quality = TdmStorage::EstimatePasswordString(QStringLiteral("correct horse"), score);
    EXPECT_TRUE(quality.contains(germanPercent)) << quality.toStdString();
    EXPECT_TRUE(quality.contains(QStringLiteral("Ähnlichkeit mit Wörterbuch: "))) << quality.toStdString();

    // Back in English, English conventions again (the system's own where it is English or "C").
    LangDispatcher().SetActiveLanguage(langEnglish);
    const QLocale english = LocaleOfLanguage(langEnglish);
    ASSERT_EQ(QLocale(), english);
    EXPECT_EQ(ExpiryDateToStr(*entry), english.toString(QDate(2026, 12, 16), QLocale::ShortFormat));
    EXPECT_NE(ExpiryDateToStr(*entry), QStringLiteral("16.12.26"));
    EXPECT_EQ(TdmStorage::BytesToString(2929), english.toString(2.86, 'f', 2) + QStringLiteral(" KB"));
    const QString englishQuality = TdmStorage::EstimatePasswordString(QStringLiteral("correct horse"), score);
    EXPECT_FALSE(englishQuality.contains(germanPercent)) << englishQuality.toStdString();
    EXPECT_TRUE(englishQuality.contains(QRegularExpression(QStringLiteral("Dictionary similarity: \\d+\\.\\d\\d %\\)$"))))
        << englishQuality.toStdString();
}

// One moment as every list, the details panel and the Home tab show it: each language's short date
// and its time with seconds, never the time zone's empty brackets ("20:55:23 ()"), also where the
// system knows the zone.
TEST_F(ToolkitLanguage, ADateTimeReadsAsEachLanguageWritesItWithoutAZone)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Madrid");
    tzset();
    const TDateTime moment = fl::EncodeDate(2026, 12, 16) + fl::EncodeTime(20, 55, 23);
    const char* const expected[] = {nullptr, "16.12.26 20:55:23", "16/12/2026 20:55:23", "16/12/26 20:55:23",
                                    "16-12-2026 20:55:23"};
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        const QString shown = DateTimeToDisplayStr(moment);
        if (expected[language - 1]) {
            EXPECT_EQ(shown, QString::fromUtf8(expected[language - 1]));
        } else if (QLocale::system().language() == QLocale::C) {
            EXPECT_EQ(shown, QStringLiteral("16 Dec 2026 20:55:23"));
        }
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[(\\[]\\s*[)\\]]|\\s$"))));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("20:55:23")) || shown.endsWith(QStringLiteral("8:55:23 PM")));
        // Midnight: the date alone.
        EXPECT_EQ(DateTimeToDisplayStr(fl::EncodeDate(2026, 12, 16)), QLocale().toString(QDate(2026, 12, 16), QLocale::ShortFormat));
    }
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

// The toolkit's file dialog, in detail view as it opens: the folder's type in every language (the
// toolkit's own translations lack it in French, Spanish and Dutch), the dates and sizes in the
// language's conventions instead of the system's, and the date column as wide as its header.
TEST_F(ToolkitLanguage, FileDialogsListDatesSizesAndTypesInTheLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime modified(QDate(2026, 12, 16), QTime(21, 14, 22));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("keys.flk")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'A'));
    file.close();
    for (const char* name : {"sub", "keys.flk"}) {
        const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), times, 0), 0)
            << name;
    }

    struct TShown {
        const char* Folder;
        const char* Date;
        const char* Size;
    };
    // English, German, French, Spanish, Dutch; English as a "C" system writes it.
    const TShown expected[] = {{"Folder", "16 Dec 2026 21:14:22", "2.00 KiB"},
                               {"Ordner", "16.12.26 21:14", "2,00 KiB"},
                               {"Dossier", "16/12/2026 21:14", "2,00 Kio"},
                               {"Carpeta", "16/12/26 21:14", "2,00 KiB"},
                               {"Map", "16-12-2026 21:14", "2,00 KiB"}};
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        QFileDialog dialog(nullptr, QString(), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(view);
        // A name column left wide (as a state the toolkit keeps between runs may leave it).
        view->header()->resizeSection(0, 420);
        dialog.show();
        auto row = [view](const QString& name) {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                if (model->index(r, 0, view->rootIndex()).data().toString() == name)
                    return r;
            return -1;
        };
        auto text = [view](int r, int column) { return view->model()->index(r, column, view->rootIndex()).data().toString(); };
        // The toolkit reads the folder on a thread of its own, the type of each row on another.
        PumpUntil([&] { return row(QStringLiteral("sub")) >= 0 && row(QStringLiteral("keys.flk")) >= 0 &&
                               !text(row(QStringLiteral("sub")), 2).isEmpty(); },
                  30000);
        const int folder = row(QStringLiteral("sub")), keys = row(QStringLiteral("keys.flk"));
        ASSERT_GE(folder, 0);
        ASSERT_GE(keys, 0);
        const TShown& e = expected[language - 1];
        EXPECT_EQ(text(folder, 2), QString::fromUtf8(e.Folder));
        if (language != langEnglish || QLocale::system().language() == QLocale::C) {
            EXPECT_EQ(text(folder, 3), QString::fromUtf8(e.Date));
            EXPECT_EQ(text(keys, 3), QString::fromUtf8(e.Date));
            EXPECT_EQ(text(keys, 1), QString::fromUtf8(e.Size));
        }
        // Headers in the language, none cut: French "Dernière modification" is the longest.
        QHeaderView* header = view->header();
        for (int column = 1; column <= 3; ++column) {
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << title.toStdString();
            EXPECT_GT(header->sectionSize(column), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
        }
        if (language == langFrench) {
            EXPECT_EQ(view->model()->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("Dernière modification"));
        }
        // At the dialog's opening size every column stands within the list: the date runs past no edge.
        QApplication::processEvents();
        EXPECT_LE(header->length(), view->viewport()->width())
            << header->sectionSize(0) << "+" << header->sectionSize(1) << "+" << header->sectionSize(2) << "+"
            << header->sectionSize(3);
        dialog.close();
    }

    // A dialog of the toolkit's static helpers, which the program never holds, is fitted too.
    LangDispatcher().SetActiveLanguage(langSpanish);
    QStringList seen;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        PumpUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }, 30000);
        if (!dialog)
            return;
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        PumpUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 2 &&
                               !view->model()->index(0, 2, view->rootIndex()).data().toString().isEmpty(); }, 30000);
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
            seen << view->model()->index(r, 2, view->rootIndex()).data().toString() + QLatin1Char('|') +
                        view->model()->index(r, 3, view->rootIndex()).data().toString();
        dialog->reject();
    });
    QFileDialog::getOpenFileName(nullptr, QString(), dir.path(), QString(), nullptr, QFileDialog::DontUseNativeDialog);
    EXPECT_TRUE(seen.contains(QStringLiteral("Carpeta|16/12/26 21:14"))) << seen.join(u' ').toStdString();
}

// At the dialog's opening size the sizes and types of the files are shown whole in every language
// ("403 octets", "document CSV", not "403…ets", "doc…CSV"), the columns still within the list
// (the dialog widens where they need it);
// the French dialog is kept as a picture ("screenshots/" beside the test program).
TEST_F(ToolkitLanguage, FileDialogsShowSizesAndTypesWholeAtTheirOpeningSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Archives")));
    for (const auto& [name, bytes] : {std::pair{"export.csv", 403}, std::pair{"report.xhtml", 12345},
                                      std::pair{"notes.txt", 2048000}, std::pair{"team.frld", 96}}) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'A'));
    }
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        LangDispatcher().SetActiveLanguage(language);
        QFileDialog dialog(nullptr, QString(), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(view);
        QHeaderView* header = view->header();
        auto cut = [&] {
            QStringList list;
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                for (int column : {1, 2}) {
                    const QModelIndex index = view->model()->index(r, column, view->rootIndex());
                    if (view->sizeHintForIndex(index).width() > header->sectionSize(column))
                        list << index.data().toString();
                }
            return list;
        };
        // Listed with every file's type, which the toolkit finds on threads of its own; then fitted.
        auto listed = [&] {
            if (view->model()->rowCount(view->rootIndex()) < 5)
                return false;
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                if (view->model()->index(r, 2, view->rootIndex()).data().toString().isEmpty())
                    return false;
            return true;
        };
        PumpUntil([&] { return listed() && cut().isEmpty() && header->length() <= view->viewport()->width(); }, 30000);
        ASSERT_TRUE(listed());
        EXPECT_EQ(cut(), QStringList());
        EXPECT_LE(header->length(), view->viewport()->width());
        if (language == langFrench) {
            const QImage picture = dialog.grab().toImage();
            ASSERT_FALSE(picture.isNull());
            const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/file-dialog-fr.png")));
        }
        dialog.close();
    }
}

// The open dialog of databases at its opening size in every language: its "Files of type" box
// shows the longest filter whole (German ends "*.frl8 *.frlx)"), and its places panel lists every
// place without a scroll bar; the German and French dialogs are kept as pictures.
TEST_F(ToolkitLanguage, FileDialogsShowTheirFilterAndPlacesWholeAtTheirOpeningSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(fl::test::kLanguageNames[language]);
        LangDispatcher().SetActiveLanguage(language);
        QFileDialog dialog(nullptr, LangText("TfrmMain", "txtOpenDatabaseTitle"), dir.path(),
                           LangText("TfrmMain", "txtDatabaseFilter"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_TRUE(types);
        ASSERT_TRUE(places);
        ASSERT_GE(types->count(), 3);
        // The box's text area holds its longest filter.
        QString longest;
        for (int i = 0; i < types->count(); ++i)
            if (types->fontMetrics().horizontalAdvance(types->itemText(i)) > types->fontMetrics().horizontalAdvance(longest))
                longest = types->itemText(i);
        auto textRoom = [types] {
            QStyleOptionComboBox option;
            option.initFrom(types);
            option.rect = types->rect();
            return types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types).width();
        };
        auto placesWhole = [places] {
            return places->model()->rowCount(places->rootIndex()) > 0 && !places->horizontalScrollBar()->isVisible() &&
                   static_cast<QAbstractItemView*>(places)->sizeHintForColumn(0) <= places->viewport()->width();
        };
        PumpUntil([&] { return dialog.isVisible() && textRoom() >= types->fontMetrics().horizontalAdvance(longest) &&
                               placesWhole(); },
                  30000);
        EXPECT_GE(textRoom(), types->fontMetrics().horizontalAdvance(longest)) << longest.toStdString();
        EXPECT_TRUE(placesWhole()) << places->viewport()->width() << " < "
                                   << static_cast<QAbstractItemView*>(places)->sizeHintForColumn(0);
        if (const QScreen* screen = dialog.screen()) {
            EXPECT_LE(dialog.width(), screen->availableGeometry().width());
        }
        if (language == langGerman || language == langFrench) {
            const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/open-dialog-%1.png")
                                                        .arg(language == langGerman ? QStringLiteral("de")
                                                                                    : QStringLiteral("fr"))));
        }
        dialog.close();
    }
}

// The type words the toolkit's file dialogs give where no file type applies: the root (a drive),
// a folder, a broken link (a shortcut) and a path that is not there, in every language.
TEST_F(ToolkitLanguage, FileTypeWordsOfFoldersLinksAndMissingPathsFollowTheLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("gone.link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), broken));
    const struct {
        const char* Drive;
        const char* Folder;
        const char* Shortcut;
        const char* Unknown;
    } expected[] = {{"Drive", "Folder", "Shortcut", "Unknown"},
                    {"Laufwerk", "Ordner", "Symbolischer Link", "Unbekannt"},
                    {"Disque", "Dossier", "Lien symbolique", "Inconnu"},
                    {"Unidad", "Carpeta", "Enlace simbólico", "Desconocido"},
                    {"Station", "Map", "Symbolische koppeling", "Onbekend"}};
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        const auto& e = expected[language - 1];
        const QFileIconProvider icons;
        EXPECT_EQ(icons.type(QFileInfo(QStringLiteral("/"))), QString::fromUtf8(e.Drive));
        EXPECT_EQ(icons.type(QFileInfo(dir.path())), QString::fromUtf8(e.Folder));
        EXPECT_EQ(icons.type(QFileInfo(broken)), QString::fromUtf8(e.Shortcut));
        EXPECT_EQ(icons.type(QFileInfo(dir.filePath(QStringLiteral("missing")))), QString::fromUtf8(e.Unknown));
    }
}

// A count of one and of two in every language, for every text that puts a count before a noun.
TEST_F(ToolkitLanguage, CountsGiveTheWordAfterThemItsSingularOrPlural)
{
    struct TCountCase {
        const char* Section;
        const char* Id;
        const char* One[5];
        const char* Two[5];
    };
    // English, German, French, Spanish, Dutch.
    const TCountCase cases[] = {
        {"TMainView", "txtSelected",
         {"1 item selected", "1 Element ausgewählt", "1 élément sélectionné", "1 elemento seleccionado",
          "1 item geselecteerd"},
         {"2 items selected", "2 Elemente ausgewählt", "2 éléments sélectionnés", "2 elementos seleccionados",
          "2 items geselecteerd"}},
        {"TMainView", "txtItems", {"1 item", "1 Element", "1 élément", "1 elemento", "1 item"},
         {"2 items", "2 Elemente", "2 éléments", "2 elementos", "2 items"}},
        {"TMainViewContent", "txtItems", {"1 item", "1 Element", "1 élément", "1 elemento", "1 item"},
         {"2 items", "2 Elemente", "2 éléments", "2 elementos", "2 items"}},
        {"TMainViewContent", "txtSelected",
         {"1 item selected", "1 Element ausgewählt", "1 élément sélectionné", "1 elemento seleccionado",
          "1 item geselecteerd"},
         {"2 items selected", "2 Elemente ausgewählt", "2 éléments sélectionnés", "2 elementos seleccionados",
          "2 items geselecteerd"}},
        {"TMainView", "IDS_GP",
         {"Total: 1 Folder; 1 Entry", "Gesamt: 1 Ordner; 1 Eintrag", "Total\u00A0: 1 dossier\u00A0; 1 entrée",
          "Total: 1 carpeta; 1 entrada", "Totaal: 1 map; 1 item"},
         {"Total: 2 Folders; 2 Entries", "Gesamt: 2 Ordner; 2 Einträge", "Total\u00A0: 2 dossiers\u00A0; 2 entrées",
          "Total: 2 carpetas; 2 entradas", "Totaal: 2 mappen; 2 items"}},
        {"TdmStorage", "strsClipbrdEmpties",
         {"It will be deleted in 1 second.", "Der Inhalt wird in 1 Sekunde gelöscht.",
          "Le contenu sera effacé dans 1 seconde.", "Se borrará en 1 segundo.", "Het wordt over 1 seconde gewist."},
         {"It will be deleted in 2 seconds.", "Der Inhalt wird in 2 Sekunden gelöscht.",
          "Le contenu sera effacé dans 2 secondes.", "Se borrará en 2 segundos.", "Het wordt over 2 seconden gewist."}},
        {"TdmStorage", "strsMasterPasswordMinAge",
         {"You will be able to change the authentication settings in 1 day.",
          "Sie können die Authentifizierungseinstellungen in 1 Tag ändern.",
          "Vous pourrez modifier les paramètres d'authentification dans 1 jour.",
          "Podrá cambiar la configuración de autenticación dentro de 1 día.",
          "U kunt de verificatie-instellingen over 1 dag wijzigen."},
         {"You will be able to change the authentication settings in 2 days.",
          "Sie können die Authentifizierungseinstellungen in 2 Tagen ändern.",
          "Vous pourrez modifier les paramètres d'authentification dans 2 jours.",
          "Podrá cambiar la configuración de autenticación dentro de 2 días.",
          "U kunt de verificatie-instellingen over 2 dagen wijzigen."}},
        {"TfrmOptions", "IDS_1313", {"1 second", "1 Sekunde", "1 seconde", "1 segundo", "1 seconde"},
         {"2 seconds", "2 Sekunden", "2 secondes", "2 segundos", "2 seconden"}},
        {"TfrmFileProps", "txtContains",
         {"1 folder, 1 password [1 expired]", "1 Ordner, 1 Passwort [1 abgelaufen]",
          "1 dossier, 1 mot de passe [1 expiré]", "1 carpeta, 1 contraseña [1 caducada]",
          "1 map, 1 wachtwoord [1 verlopen]"},
         {"2 folders, 2 passwords [2 expired]", "2 Ordner, 2 Passwörter [2 abgelaufen]",
          "2 dossiers, 2 mots de passe [2 expirés]", "2 carpetas, 2 contraseñas [2 caducadas]",
          "2 mappen, 2 wachtwoorden [2 verlopen]"}},
        {"TfrmGroupProps", "txtContains",
         {"1 folder, 1 password [1 expired]", "1 Ordner, 1 Passwort [1 abgelaufen]",
          "1 dossier, 1 mot de passe [1 expiré]", "1 carpeta, 1 contraseña [1 caducada]",
          "1 map, 1 wachtwoord [1 verlopen]"},
         {"2 folders, 2 passwords [2 expired]", "2 Ordner, 2 Passwörter [2 abgelaufen]",
          "2 dossiers, 2 mots de passe [2 expirés]", "2 carpetas, 2 contraseñas [2 caducadas]",
          "2 mappen, 2 wachtwoorden [2 verlopen]"}},
        {"TfrmSearchPass", "txtFound",
         {"1 password found.", "1 Passwort gefunden.", "1 mot de passe trouvé.", "Se encontró 1 contraseña.",
          "1 wachtwoord gevonden."},
         {"2 passwords found.", "2 Passwörter gefunden.", "2 mots de passe trouvés.", "Se encontraron 2 contraseñas.",
          "2 wachtwoorden gevonden."}},
        {"TfrmSearchAndReplace", "txtFound",
         {"1 password found.", "1 Passwort gefunden.", "1 mot de passe trouvé.", "Se encontró 1 contraseña.",
          "1 wachtwoord gevonden."},
         {"2 passwords found.", "2 Passwörter gefunden.", "2 mots de passe trouvés.", "Se encontraron 2 contraseñas.",
          "2 wachtwoorden gevonden."}},
        {"TfrmExternalFiles", "IDS_3",
         {"1 file has been successfully encrypted.", "1 Datei wurde erfolgreich verschlüsselt.",
          "1 fichier chiffré avec succès.", "Se ha cifrado correctamente 1 archivo.", "Er is 1 bestand versleuteld."},
         {"2 files have been successfully encrypted.", "2 Dateien wurden erfolgreich verschlüsselt.",
          "2 fichiers chiffrés avec succès.", "Se han cifrado correctamente 2 archivos.", "Er zijn 2 bestanden versleuteld."}},
        {"TfrmNewModPasswd", "txtAttachmentsSaved",
         {"1 attachment has been saved on disk.", "1 Anhang wurde auf dem Datenträger gespeichert.",
          "1 pièce jointe a été enregistrée sur le disque.", "Se ha guardado 1 archivo adjunto en el disco.",
          "1 bijlage is op schijf opgeslagen."},
         {"2 attachments have been saved on disk.", "2 Anhänge wurden auf dem Datenträger gespeichert.",
          "2 pièces jointes ont été enregistrées sur le disque.", "Se han guardado 2 archivos adjuntos en el disco.",
          "2 bijlagen zijn op schijf opgeslagen."}},
        {"TMainView", "txtHiddenItems", {"(1 hidden)", "(1 ausgeblendet)", "(1 masqué)", "(1 oculto)", "(1 verborgen)"},
         {"(2 hidden)", "(2 ausgeblendet)", "(2 masqués)", "(2 ocultos)", "(2 verborgen)"}},
        {"TdmStorage", "IDS_47", {"day", "Tag", "jour", "día", "dag"}, {"days", "Tage", "jours", "días", "dagen"}},
    };
    // Every count of a text the same, so that each of its choices is tried with one and two.
    auto fill = [](QString text, int n) {
        for (const char* placeholder : {"%d", "%1", "%2", "%3"})
            text.replace(QLatin1String(placeholder), QString::number(n));
        return text;
    };
    for (const TCountCase& c : cases) {
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(::testing::Message() << c.Section << "." << c.Id << " in " << language);
            fl::test::TLanguageScope scope(language);
            const QString text = LangText(c.Section, c.Id);
            for (const int n : {1, 2}) {
                const QString shown = fill(ChooseCountForms(text, {n, n, n}), n);
                EXPECT_EQ(shown, QString::fromUtf8(n == 1 ? c.One[language - 1] : c.Two[language - 1]));
            }
        }
    }
}

// Options' day counts and the backup interval: the unit beside a number box follows its value.
TEST_F(ToolkitLanguage, DayUnitsBesideNumberBoxesFollowTheirValue)
{
    const char* const one[] = {" day", " Tag", " jour", " día", " dag"};
    const char* const two[] = {" days", " Tage", " jours", " días", " dagen"};
    QWidget options;
    options.setObjectName(QStringLiteral("TfrmOptions"));
    auto* maxAge = new QSpinBox(&options);
    maxAge->setObjectName(QStringLiteral("nbMaxAge"));
    maxAge->setRange(0, 730);
    auto* updates = new QSpinBox(&options);
    updates->setObjectName(QStringLiteral("seUpdateInterval"));
    updates->setRange(1, 365);
    TLangTexts optionsTexts(QStringLiteral("TfrmOptions"), &LangDispatcher());
    optionsTexts.Attach(&options);
    QWidget properties;
    properties.setObjectName(QStringLiteral("TfrmFileProps"));
    auto* interval = new QSpinBox(&properties);
    interval->setObjectName(QStringLiteral("seInterval"));
    interval->setRange(1, 100);
    auto* days = new QLabel(&properties);
    days->setObjectName(QStringLiteral("lblDays"));
    days->setBuddy(interval);
    TLangTexts propertiesTexts(QStringLiteral("TfrmFileProps"), &LangDispatcher());
    propertiesTexts.Attach(&properties);
    for (int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        for (QSpinBox* box : {maxAge, updates, interval}) {
            box->setValue(1);
            EXPECT_EQ(box == interval ? QLatin1Char(' ') + days->text() : box->suffix(),
                      QString::fromUtf8(one[language - 1]))
                << box->objectName().toStdString();
            box->setValue(2);
            EXPECT_EQ(box == interval ? QLatin1Char(' ') + days->text() : box->suffix(),
                      QString::fromUtf8(two[language - 1]))
                << box->objectName().toStdString();
        }
        // What a box shows when the language changes under it.
        maxAge->setValue(1);
    }
    LangDispatcher().SetActiveLanguage(langGerman);
    EXPECT_EQ(maxAge->text(), QStringLiteral("1 Tag"));
    maxAge->setValue(30);
    EXPECT_EQ(maxAge->text(), QStringLiteral("30 Tage"));
}

} // namespace
