// Light and dark style by the option and the desktop's colour scheme.
#include "services/flTheme.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPalette>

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

} // namespace
