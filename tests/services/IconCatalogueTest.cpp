// The icon catalogue: every index of every list has a picture in both styles, the meanings the
// program relies on hold, and the resource names resolve.
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flTheme.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

namespace {

// The fill is needed because a new QImage holds undefined pixels, and InkPixels would count them.
// Whatever size the picture declares, it is drawn to fill 24 x 24.
QImage Render(const QByteArray& svg)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Counts every pixel that is not fully transparent, soft edges included, whatever its colour.
int InkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(IconCatalogue, EveryIndexDrawsInBothStyles)
{
    // The counts are part of the contract: adding a picture to a set means raising its number
    // here.
    struct Set {
        TIconSet Set;
        int Count;
    } sets[] = {{TIconSet::Main, 160}, {TIconSet::Entry, 135}, {TIconSet::Storage, 11}, {TIconSet::Service, 12},
                {TIconSet::Tray, 2}};
    for (const Set& s : sets) {
        // Fatal, because the loop below runs up to the expected count and would ask for pictures
        // that are not there.
        ASSERT_EQ(IconCount(s.Set), s.Count);
        for (int i = 0; i < s.Count; ++i) {
            const QByteArray light = IconSvg(s.Set, i, false), dark = IconSvg(s.Set, i, true);
            ASSERT_TRUE(QSvgRenderer(light).isValid()) << int(s.Set) << " " << i;
            EXPECT_NE(light, dark) << int(s.Set) << " " << i;
            const QImage l = Render(light), d = Render(dark);
            // More than four touched pixels rules out pictures that are valid SVG but draw next to
            // nothing.
            EXPECT_GT(InkPixels(l), 4) << int(s.Set) << " " << i;
            // Dark-style pictures are light, light-style pictures dark.
            QColor lc, dc;
            // Finds the first fully opaque pixel of the light picture and reads the dark one at
            // the same spot, which presumes that both styles draw the same shape. The break leaves
            // only the inner loop; the validity test in the outer loop's condition stops the rest.
            for (int y = 0; y < 24 && !lc.isValid(); ++y)
                for (int x = 0; x < 24; ++x) {
                    if (qAlpha(l.pixel(x, y)) == 255) {
                        lc = QColor(l.pixel(x, y));
                        dc = QColor(d.pixel(x, y));
                        break;
                    }
                }
            // A picture made only of thin, half-transparent lines has no such pixel and skips the
            // comparison.
            if (lc.isValid()) {
                EXPECT_LT(lc.lightness(), dc.lightness()) << int(s.Set) << " " << i;
            }
        }
        // Valid indexes run from 0 to count - 1, so 160 is already outside the main set. Both
        // sides of the range must give empty data.
        EXPECT_TRUE(IconSvg(s.Set, s.Count, false).isEmpty());
        EXPECT_TRUE(IconSvg(s.Set, -1, false).isEmpty());
    }
    // Main icons: the 160 differ at least where the program gives them meanings.
    struct Meaning {
        TIconSet Set;
        int Index;
        const char* Text;
    } meanings[] = {
        {TIconSet::Main, 53, "password shown"}, {TIconSet::Main, 54, "password hidden"},
        {TIconSet::Main, 61, "user"},           {TIconSet::Main, 62, "custom fields"},
        {TIconSet::Main, 100, "password"},      {TIconSet::Main, 66, "warning"},
        {TIconSet::Main, 75, "expiry date"},    {TIconSet::Main, 135, "clear"},
        {TIconSet::Entry, 0, "password entry"}, {TIconSet::Entry, 3, "folder"},
        {TIconSet::Entry, 4, "database"},       {TIconSet::Entry, 123, "remote desktop"},
        {TIconSet::Entry, 134, "passkey"},      {TIconSet::Storage, 2, "enterprise server"},
    };
    for (const Meaning& m : meanings)
        EXPECT_EQ(IconMeaning(m.Set, m.Index), QString(m.Text));
    EXPECT_NE(IconSvg(TIconSet::Main, 53, false), IconSvg(TIconSet::Main, 54, false));
    // The fourth argument alone changes the drawing. ResourceSvgByName sets it for names with
    // "_D_".
    EXPECT_NE(IconSvg(TIconSet::Main, 0, false, true), IconSvg(TIconSet::Main, 0, false, false));
}

// The pictures say what they stand for where the program shows them: the folder tree's special
// nodes and every standard icon of the entries' palette draw a picture of their own.
TEST(IconCatalogue, PicturesNameWhatTheyStandFor)
{
    // An index means something only together with its set: 47 is the recycle bin among the entry
    // icons and "save" among the main ones.
    const struct {
        TIconSet Set;
        int Index;
        const char* Text;
    } uses[] = {
        {TIconSet::Entry, 47, "recycle bin"},   {TIconSet::Entry, 26, "favourites"},
        {TIconSet::Entry, 30, "types"},         {TIconSet::Entry, 72, "categories"},
        {TIconSet::Entry, 41, "templates"},     {TIconSet::Entry, 126, "credit card"},
        {TIconSet::Entry, 54, "MasterCard"},    {TIconSet::Main, 47, "save"},
        {TIconSet::Main, 50, "add to favourites"}, {TIconSet::Main, 51, "favourite"},
        {TIconSet::Main, 20, "copy"},           {TIconSet::Main, 26, "warnings"},
        {TIconSet::Storage, 10, "backup"},      {TIconSet::Tray, 1, "no database open"},
        {TIconSet::Main, 6, "new tab"},
    };
    for (const auto& u : uses)
        EXPECT_EQ(IconMeaning(u.Set, u.Index), QString(u.Text)) << int(u.Set) << " " << u.Index;
    // Same pictures where the meanings match, different ones where they do not.
    // The options cards' pictures: Warnings the warning sign, Clipboard a clipboard, and
    // Actions, Hotkeys and Layout pictures of their own.
    EXPECT_EQ(IconSvg(TIconSet::Main, 26, false), IconSvg(TIconSet::Main, 66, false));
    EXPECT_EQ(IconSvg(TIconSet::Main, 118, false), IconSvg(TIconSet::Main, 133, false));
    // A set drops equal pictures, so it reaches 12 only if no two cards share one. The indexes 66
    // and 133 must stay out of this list, since they draw the same as 26 and 118, which are in it.
    QSet<QByteArray> cards;
    for (int image : {7, 48, 120, 78, 60, 47, 118, 95, 111, 32, 26, 63})
        cards.insert(IconSvg(TIconSet::Main, image, false));
    EXPECT_EQ(cards.size(), 12) << "each card its own picture";
    // The browser's new-tab button draws the plus of "add".
    EXPECT_EQ(IconSvg(TIconSet::Main, 6, false), IconSvg(TIconSet::Main, 9, false));
    EXPECT_NE(IconSvg(TIconSet::Main, 50, false), IconSvg(TIconSet::Main, 51, false));
    QSet<QByteArray> palette;
    // Runs over all entry icons: each needs a meaning, one starting with "general" is not
    // accepted, and the set must end up as large as the list, which proves that no two pictures
    // are the same.
    for (int i = 0; i < IconCount(TIconSet::Entry); ++i) {
        EXPECT_FALSE(IconMeaning(TIconSet::Entry, i).isEmpty()) << i;
        EXPECT_FALSE(IconMeaning(TIconSet::Entry, i).startsWith(QLatin1String("general"))) << i;
        palette.insert(IconSvg(TIconSet::Entry, i, false));
    }
    EXPECT_EQ(palette.size(), IconCount(TIconSet::Entry));
}

TEST(IconCatalogue, ResourceNames)
{
    // The prefix of a name selects set and style, and the number at the end is the index.
    // "SVG_COLOR_" and "SVG_DARK_" lead to the main set, "ICO_" to the entry set in the light
    // style.
    EXPECT_EQ(ResourceSvgByName("SVG_COLOR_N_54"), IconSvg(TIconSet::Main, 54, false));
    EXPECT_EQ(ResourceSvgByName("SVG_DARK_D_54"), IconSvg(TIconSet::Main, 54, true, true));
    EXPECT_EQ(ResourceSvgByName("ICO_133"), IconSvg(TIconSet::Entry, 133, false));
    EXPECT_EQ(ResourceSvgByName("SVG_STORAGE_DARK_10"), IconSvg(TIconSet::Storage, 10, true));
    EXPECT_EQ(ResourceSvgByName("XICO_SERVICE_11"), IconSvg(TIconSet::Service, 11, false));
    // One past the last entry icon, which is 134. A name without a number and a name of no known
    // pattern give empty data in the same way.
    EXPECT_TRUE(ResourceSvgByName("ICO_135").isEmpty());
    EXPECT_TRUE(ResourceSvgByName("SVG_COLOR_N_").isEmpty());
    EXPECT_TRUE(ResourceSvgByName("../etc/passwd").isEmpty());
}

TEST(IconCatalogue, EyeOfPasswordEdits)
{
    TdmStorage module;
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    module.UpdateEyeButtonEdit(&edit);
    // The action is found by its object name, so renaming it in UpdateEyeButtonEdit breaks this
    // lookup.
    QAction* eye = edit.findChild<QAction*>("EyeAction");
    ASSERT_TRUE(eye);
    const QImage hidden = eye->icon().pixmap(18, 18).toImage();
    // Picture 54 stands for a hidden password. It is scaled to the size the icon delivered, since
    // images of different sizes would never compare equal.
    EXPECT_EQ(hidden, module.svgSmall.Pixmap(54).toImage().scaled(hidden.size()));
    edit.setEchoMode(QLineEdit::Normal);
    module.UpdateEyeButtonEdit(&edit);
    // A repeated update must change the existing action, not add a second one. The pointer fetched
    // earlier is used again on the next line and relies on that.
    EXPECT_EQ(edit.findChildren<QAction*>("EyeAction").size(), 1);
    EXPECT_NE(eye->icon().pixmap(18, 18).toImage(), hidden);
}

} // namespace
