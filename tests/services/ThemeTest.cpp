// Light and dark style by the option and the desktop's colour scheme.
#include "services/flTheme.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace {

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
    SetColorSchemeProbe([&] { return desktopDark; });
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
        EXPECT_EQ(window.lightness() < 128, r.Dark) << r.Option;
    }
    // The same choice again reloads nothing.
    PaletteChanges changes;
    qApp->installEventFilter(&changes);
    ApplyTheme(2);
    QCoreApplication::processEvents();
    const int afterFirst = changes.Count;
    ApplyTheme(2);
    ApplyTheme(0); // the desktop still prefers dark
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.Count, afterFirst);
    qApp->removeEventFilter(&changes);
    SetColorSchemeProbe(nullptr);
}

double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against the window along a row of pixels.
double BestContrast(const QImage& image, QRect area, QColor window)
{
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
        form.ensurePolished();
        layout->activate();
        const QImage image = form.grab().toImage();
        const QColor window = QApplication::palette().color(QPalette::Window);
        auto leftEdge = [&](QWidget* w, QRect inside) {
            const QRect r = inside.translated(w->pos());
            return BestContrast(image, QRect(r.left(), r.center().y() - 1, 2, 3), window);
        };
        EXPECT_GE(leftEdge(edit, edit->rect()), 3.0) << option;
        EXPECT_GE(leftEdge(memo, memo->rect()), 3.0) << option;
        QStyleOptionButton box;
        box.initFrom(check);
        EXPECT_GE(leftEdge(check, check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, check)), 3.0)
            << option;
        box.initFrom(radio);
        EXPECT_GE(leftEdge(radio, radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &box, radio)), 3.0)
            << option;
    }
    if (!was.isEmpty())
        ApplyTheme(wasDark ? 2 : 1);
}

} // namespace
