// Light and dark style by the option and the desktop's colour scheme.
#include "services/flTheme.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace {

// Checks, on the running QApplication, which style, palette and icons the theme functions leave in
// place. That state is shared by the whole process, so tests that change the theme note the
// style's name and darkness first and apply option 2 (dark) or 1 (light) again at the end. The
// event filter counts palette changes and returns false so that events still reach their
// receivers; the count tells a reload from a repeated choice. Luminance, Contrast and BestContrast
// turn grabbed pixels into a ratio for the border test, while the icon tests compare the program's
// style with a fresh Fusion one.
struct PaletteChanges : QObject {
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ApplicationPaletteChange)
            ++Count;
        return false;
    }
};

TEST(Theme, OptionAndDesktopSchemePickTheStyle)
{
    bool desktopDark = true;
    // The probe reads the local by reference, so changing desktopDark is enough to change what the
    // next ApplyTheme sees.
    SetColorSchemeProbe([&] { return desktopDark; });
    // Option 1 is light and 2 is dark whatever the desktop prefers, while 0 follows the desktop.
    // So does 7, which stands for a value outside the known ones: with a dark desktop it gives
    // dark.
    struct Row {
        int Option;
        bool DesktopDark;
        bool Dark;
    } rows[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}, {7, true, true}};
    for (const Row& r : rows) {
        desktopDark = r.DesktopDark;
        ApplyTheme(r.Option);
        EXPECT_EQ(DarkStyle(), r.Dark) << r.Option;
        EXPECT_EQ(ActiveStyleName(), r.Dark ? DarkStyleName : LightStyleName);
        const QColor window = QApplication::palette().color(QPalette::Window);
        // Lightness runs from 0 to 255, so 128 splits it in the middle. This proves that the
        // palette itself changed, not only the flag and the name.
        EXPECT_EQ(window.lightness() < 128, r.Dark) << r.Option;
    }
    // The same choice again reloads nothing.
    PaletteChanges changes;
    qApp->installEventFilter(&changes);
    ApplyTheme(2);
    // Lets pending palette events arrive before the count is taken as the baseline; otherwise a
    // late one would look like a reload caused by the repeated calls.
    QCoreApplication::processEvents();
    const int afterFirst = changes.Count;
    ApplyTheme(2);
    ApplyTheme(0); // the desktop still prefers dark
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.Count, afterFirst);
    qApp->removeEventFilter(&changes);
    // The probe refers to a local variable, so it has to be taken away before the test returns.
    SetColorSchemeProbe(nullptr);
}

// Relative luminance as WCAG defines it: each sRGB channel, from 0 to 1, is made linear and then
// weighted. The weights add up to 1, so black gives 0 and white 1.
double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1 and black against white gives 1.05 / 0.05 = 21; the added 0.05 also keeps the
// divisor above zero.
double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against the window along a row of pixels.
double BestContrast(const QImage& image, QRect area, QColor window)
{
    // 1 is the lowest ratio there is, so an area of plain window colour, or an empty one, gives 1.
    // QRect's bottom and right are the last pixels inside it, hence the <= in both loops.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Contrast(image.pixelColor(x, y), window));
    return best;
}

// Edit, memo, check and radio boxes show a border that stands out from the window in both styles.
TEST(Theme, FieldBordersStandOutFromTheWindow)
{
    const QString was = ActiveStyleName();
    const bool wasDark = DarkStyle();
    for (int option : {2, 1}) {
        ApplyTheme(option);
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* edit = new QLineEdit(&form);
        auto* memo = new QPlainTextEdit(&form);
        auto* check = new QCheckBox(QStringLiteral("Check"), &form);
        auto* radio = new QRadioButton(QStringLiteral("Radio"), &form);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo), static_cast<QWidget*>(check),
                           static_cast<QWidget*>(radio)})
            layout->addWidget(w);
        form.resize(200, 200);
        // The form is never shown, so polishing and layout are run by hand; the positions used
        // below depend on them.
        form.ensurePolished();
        layout->activate();
        const QImage image = form.grab().toImage();
        const QColor window = QApplication::palette().color(QPalette::Window);
        // Moves a rect from the widget's coordinates to the form's and samples a patch 2 wide and
        // 3 high at the middle of its left edge. With left 10 and centre 30 it reads x 10 to 11
        // and y 29 to 31. One pixel of strong contrast is enough, so a thin border counts.
        auto leftEdge = [&](QWidget* w, QRect inside) {
            const QRect r = inside.translated(w->pos());
            return BestContrast(image, QRect(r.left(), r.center().y() - 1, 2, 3), window);
        };
        EXPECT_GE(leftEdge(edit, edit->rect()), 3.0) << option;
        EXPECT_GE(leftEdge(memo, memo->rect()), 3.0) << option;
        // For check and radio boxes the style is asked where the indicator lies, so the patch
        // falls on the edge of the box or circle and not on the label. The option is filled again
        // for the radio button, since it describes one widget at a time.
        QStyleOptionButton box;
        box.initFrom(check);
        EXPECT_GE(leftEdge(check, check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, check)), 3.0)
            << option;
        box.initFrom(radio);
        EXPECT_GE(leftEdge(radio, radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &box, radio)), 3.0)
            << option;
    }
    // With an empty name there is no earlier theme to put back.
    if (!was.isEmpty())
        ApplyTheme(wasDark ? 2 : 1);
}

// The icons the style reads itself look as Fusion's do, at every size, state and direction.
TEST(Theme, IconsReadByTheStyleAreFusions)
{
    const QString was = ActiveStyleName();
    const bool wasDark = DarkStyle();
    ApplyTheme(1);
    // create() hands over ownership, so the reference style is freed at the end of the test.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    // Back, forward and the horizontal extension arrow are tried in both directions; the others
    // only from left to right.
    struct Case {
        QStyle::StandardPixmap Arrow;
        Qt::LayoutDirection Direction;
    } cases[] = {{QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight},
                 {QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft},
                 {QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight},
                 {QStyle::SP_ArrowBack, Qt::LeftToRight},
                 {QStyle::SP_ArrowBack, Qt::RightToLeft},
                 {QStyle::SP_ArrowForward, Qt::LeftToRight},
                 {QStyle::SP_ArrowForward, Qt::RightToLeft},
                 {QStyle::SP_FileDialogToParent, Qt::LeftToRight},
                 {QStyle::SP_FileIcon, Qt::LeftToRight}};
    for (const Case& c : cases) {
        QStyleOption option;
        option.direction = c.Direction;
        const QIcon ours = QApplication::style()->standardIcon(c.Arrow, &option);
        const QIcon theirs = fusion->standardIcon(c.Arrow, &option);
        // Two null icons would agree in every comparison below, so a missing icon has to stop the
        // test here.
        ASSERT_FALSE(ours.isNull()) << c.Arrow << c.Direction;
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes()) << c.Arrow << c.Direction;
        // The last two sizes are not square, so fitting an icon into an uneven area is compared as
        // well. Nine cases, five sizes and four modes make 180 pairs of images.
        for (QSize size : {QSize(8, 8), QSize(16, 16), QSize(32, 32), QSize(12, 7), QSize(64, 40)})
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                // QImage's comparison also looks at the format, so both sides are converted to the
                // same one and only the pixels can differ.
                const QImage a = ours.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
                const QImage b = theirs.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
                EXPECT_EQ(a, b) << c.Arrow << " " << c.Direction << " " << size.width() << "x" << size.height()
                                << " mode " << mode;
            }
    }
    // The rest still comes from Fusion.
    EXPECT_EQ(QApplication::style()->standardIcon(QStyle::SP_ArrowUp).availableSizes(),
              fusion->standardIcon(QStyle::SP_ArrowUp).availableSizes());
    if (!was.isEmpty())
        ApplyTheme(wasDark ? 2 : 1);
}

// Where the desktop's icon theme has an icon, the style gives the theme's, as Fusion does.
TEST(Theme, IconsOfTheDesktopThemeStayTheThemes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("test-theme/16x16/actions"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(dir.filePath(QStringLiteral("test-theme/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The least an icon theme needs to be found: its name, its list of folders, and the size and
    // type of each folder.
    index.write("[Icon Theme]\nName=test-theme\nDirectories=16x16/actions\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    for (const char* name : {"go-previous", "go-next", "go-up", "text-x-generic"})
        ASSERT_TRUE(red.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
    // The search paths and theme name belong to the whole process; they are kept here and put back
    // at the end, before the temporary folder is deleted.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("test-theme"));
    UseProgramStyle();
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (QStyle::StandardPixmap arrow :
         {QStyle::SP_ArrowBack, QStyle::SP_ArrowForward, QStyle::SP_FileDialogToParent, QStyle::SP_FileIcon})
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QStyleOption option;
            option.direction = direction;
            const QIcon ours = QApplication::style()->standardIcon(arrow, &option);
            // An icon has a name only when it came from an icon theme, so an empty one would mean
            // the style supplied its own picture. Comparing names with Fusion then shows that the
            // same theme icon was chosen, in both directions.
            EXPECT_FALSE(ours.name().isEmpty()) << arrow << " " << direction;
            EXPECT_EQ(ours.name(), fusion->standardIcon(arrow, &option).name()) << arrow << " " << direction;
        }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

// The program's style before the first theme is the one the theme keeps: the forms made in
// between are not polished again, and the theme's colours still apply.
TEST(Theme, TheFirstThemeKeepsTheStyleTheProgramStartedWith)
{
    const QString was = ActiveStyleName();
    const bool wasDark = DarkStyle();
    UseProgramStyle();
    QStyle* started = QApplication::style();
    UseProgramStyle();
    // Comparing pointers shows that the second call kept the very same style object instead of
    // setting a new one.
    EXPECT_EQ(QApplication::style(), started);
    // A change of theme after that makes the style again, as a change always did.
    const int other = DarkStyle() ? 1 : 2;
    // The opposite of the present style is chosen so that this is a real change; asking for the
    // style already in place would reload nothing.
    ApplyTheme(other);
    EXPECT_EQ(DarkStyle(), other == 2);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, other == 2);
    if (!was.isEmpty())
        ApplyTheme(wasDark ? 2 : 1);
}

} // namespace
