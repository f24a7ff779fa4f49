/*
 * Checks the helpers that store and restore window positions, export a tree, load icon pictures
 * and measure texts and combo boxes. The window tests pass their data through a TFLIniFile held in
 * memory, filled either by SaveFormSettings or with raw bytes, which allows positions no real
 * window would have stored. Expected rectangles are computed from the primary screen at run time
 * instead of being fixed for one resolution. The tests create real widgets, so a Qt application
 * object must exist before the first of them runs.
 */
#include "services/flUtilitiesForms.h"

#include "platform/flExceptions.h"
#include "services/flIniFile.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The work area leaves out task bars and the like, while the virtual geometry spans all screens
// that form one desktop. Sizes are limited by the first and positions by the second.
QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect Desktop() { return QGuiApplication::primaryScreen()->virtualGeometry(); }

// Uses EXPECT_TRUE because the fatal ASSERT macros only work in functions returning void. If the
// file cannot be opened, the result is empty and the caller's comparison fails as well.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(FormSettings, MaximizedWindowStoresItsNormalRectangleAndComesBackMaximized)
{
    QWidget form;
    // Set before maximizing, since this is the rectangle the window has to remember while it fills
    // the screen.
    form.setGeometry(40, 30, 300, 200);
    form.show();
    form.setWindowState(Qt::WindowMaximized);
    TFLIniFile ini;
    SaveFormSettings(ini, &form, "Main");
    // 2 marks a maximized window; the test of the minimized state feeds in 1. The default of -1
    // makes a missing key fail the check.
    EXPECT_EQ(ini.ReadInteger("Main", "ShowCmd", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Main", "PosLeft", -1), 40);
    EXPECT_EQ(ini.ReadInteger("Main", "PosTop", -1), 30);
    EXPECT_EQ(ini.ReadInteger("Main", "PosRight", -1), 300);  // the width
    EXPECT_EQ(ini.ReadInteger("Main", "PosBottom", -1), 200); // the height

    QWidget again;
    // Differs from the stored rectangle, so the result cannot come from the window's own values.
    again.setGeometry(0, 0, 100, 100);
    RestoreFormSettings(ini, &again, "Main");
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    // This window is never shown, so it may have no valid normal rectangle; its plain geometry is
    // compared in that case.
    EXPECT_EQ(again.normalGeometry().isValid() ? again.normalGeometry() : again.geometry(), QRect(40, 30, 300, 200));
}

TEST(FormSettings, RestoredWindowStaysOnTheDesktop)
{
    struct Case {
        const char* file;
        QRect expected;
    };
    // QRect::right() is x + width - 1, hence the + 1 below. On a single 1920 pixel wide screen
    // without side bars, the width 99999 is cut to 1920 and the left edge becomes 1919 + 1 - 1920
    // = 0; the 200 pixel window of the second case starts at 1720.
    const QRect w = Work(), d = Desktop();
    const Case cases[] = {
        // Wider than the work area: cut to it, and pulled back to end at the desktop's right edge.
        {"[F]\nPosLeft=10\nPosTop=10\nPosRight=99999\nPosBottom=100\n",
         QRect(d.right() + 1 - w.width(), 10, w.width(), 100)},
        // Right of the desktop: the window ends at the right edge.
        {"[F]\nPosLeft=99999\nPosTop=20\nPosRight=200\nPosBottom=100\n", QRect(d.right() + 1 - 200, 20, 200, 100)},
        // Above and left of it: moved to its top-left corner.
        {"[F]\nPosLeft=-500\nPosTop=-500\nPosRight=200\nPosBottom=100\n", QRect(d.x(), d.y(), 200, 100)},
        // Missing keys keep the window's own values.
        {"[F]\nPosLeft=25\n", QRect(25, 60, 150, 120)},
    };
    for (const Case& c : cases) {
        QWidget form;
        // The last case supplies only PosLeft, so its expected top, width and height are the 60,
        // 150 and 120 given here.
        form.setGeometry(70, 60, 150, 120);
        TFLIniFile ini;
        ini.SetBytes(c.file);
        // The section is written as "[F]" and asked for as "f", which works because section names
        // ignore case.
        RestoreFormSettings(ini, &form, "f");
        EXPECT_EQ(form.geometry(), c.expected) << c.file;
        EXPECT_FALSE(form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    }
}

TEST(FormSettings, MinimizedStateComesBackNormal)
{
    QWidget form;
    TFLIniFile ini;
    ini.SetBytes("[F]\nShowCmd=1\nPosLeft=10\nPosTop=10\nPosRight=200\nPosBottom=100\n");
    RestoreFormSettings(ini, &form, "F");
    // Masked to the two states in question, so other window flags do not affect the result.
    EXPECT_EQ(form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowStates());
}

TEST(FormUtilities, TreeExportWritesAllButTheFirstColumn)
{
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"Name", "User name", "Comment"});
    auto row = [](const QString& a, const QString& b, const QString& c) {
        return QList<QStandardItem*>{new QStandardItem(a), new QStandardItem(b), new QStandardItem(c)};
    };
    model.appendRow(row("root", "anna", "plain"));
    model.item(0)->appendRow(row("child", "has;semicolon", "say \"hi\""));
    model.appendRow(row("second", "", "x"));
    QTreeView tree;
    tree.setModel(&model); // collapsed: every row is written all the same
    QTemporaryDir dir;
    const QString file = dir.filePath("tree.csv");
    SaveTreeToCsvFile(&tree, file);
    // The header row leaves out "Name" too. A blank, a semicolon or a quote puts a field in
    // quotes, and inner quotes are doubled. The child follows its parent without any indentation,
    // and an empty field leaves just its separator, as in ";x".
    EXPECT_EQ(ReadFile(file), QByteArray("\"User name\";Comment\r\nanna;plain\r\n\"has;semicolon\";\"say \"\"hi\"\"\"\r\n;x\r\n"));

    QTreeView empty;
    // A view without a model is an error for the export, not an empty table.
    EXPECT_THROW(SaveTreeToCsvFile(&empty, file), Exception);
}

TEST(FormUtilities, IconPicturesBySignature)
{
    QTemporaryDir dir;
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // Icon files are the exception: the large picture comes out at 64 x 64 from a 32 x 32 source,
    // while the other formats keep 32 x 32. The small picture is 16 x 16 for all four.
    struct Case {
        const char* name;
        const char* format;
        QSize large;
    } cases[] = {{"a.png", "PNG", {32, 32}}, {"a.bmp", "BMP", {32, 32}}, {"a.jpg", "JPEG", {32, 32}},
                 {"a.ico", "ICO", {64, 64}}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(picture.save(path, c.format)) << c.name;
        QImage small, large;
        ASSERT_TRUE(LoadIconImageFile(path, small, large)) << c.name;
        EXPECT_EQ(small.size(), QSize(16, 16)) << c.name;
        EXPECT_EQ(large.size(), c.large) << c.name;
        EXPECT_GT(QColor(small.pixel(8, 8)).red(), 240) << c.name; // JPEG is lossy
    }
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some text");
    // Closed here because f stays in scope; otherwise the text might still sit in its buffer when
    // the loader opens the file.
    f.close();
    QImage small, large;
    // Content that is no picture and a missing file are both reported by the return value, without
    // an exception.
    EXPECT_FALSE(LoadIconImageFile(text, small, large));
    EXPECT_FALSE(LoadIconImageFile(dir.filePath("missing.png"), small, large));
}

TEST(FormUtilities, TextMeasureAndCombos)
{
    QFont font;
    // A rectangle one pixel wide forces a break at every blank, so a single word gives the height
    // of one line. MeasureTextHeight gets no width here and must break the same way, which makes
    // three lines of three words.
    const int line = QFontMetrics(font).boundingRect(QRect(0, 0, 1, 1), Qt::TextWordWrap, "word").height();
    EXPECT_EQ(MeasureTextHeight("three short words", font), 3 * line);

    QComboBox box;
    // Only the addresses matter. Both variables hold 0, so a search that compared the values would
    // find the first item instead of the second.
    int a = 0, b = 0;
    box.addItem("first", QVariant::fromValue<void*>(&a));
    box.addItem("a considerably longer item text than the box", QVariant::fromValue<void*>(&b));
    EXPECT_EQ(FindComboItemByData(&box, &b), 1);
    EXPECT_EQ(FindComboItemByData(&box, nullptr), -1);
    // Made much narrower than its items, so the width of the list has to come from the text. The
    // longest text gets a quarter on top: 200 pixels would give 250.
    box.resize(20, 20);
    FitComboDropDownWidth(&box);
    const int widest = QFontMetrics(box.font()).horizontalAdvance(box.itemText(1));
    EXPECT_EQ(box.view()->minimumWidth(), qRound(widest * 1.25));
    EXPECT_GE(GetTotalMonitorWidth(), Desktop().width() > 0 ? 1 : 0);
}
