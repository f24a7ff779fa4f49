// Forms grabbed in the light and the dark style and saved beside the test program
// ("screenshots/"), with the checks every picture makes: a real image, saved, more than one colour.
#pragma once

#include "services/flTheme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace pictures {

inline QString ShotFolder()
{
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Puts back the style that was active when it was made: the style is process-wide.
class StyleKeeper {
public:
    StyleKeeper() : Saved(ActiveStyleName()) {}
    ~StyleKeeper() { ApplyTheme(Saved == DarkStyleName ? 2 : 1); }
    StyleKeeper(const StyleKeeper&) = delete;
    StyleKeeper& operator=(const StyleKeeper&) = delete;

private:
    QString Saved;
};

// A blank or single-colour grab means the form did not paint.
inline bool Varied(const QImage& image)
{
    const QRgb corner = image.pixel(2, 2);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != corner) return true;
    return false;
}

// Saves the grab of w as "<name>-light.png" (style 1) or "<name>-dark.png" (style 2).
inline QImage Save(QWidget& w, int style, const QString& name)
{
    const QImage image = w.grab().toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    if (image.isNull()) return image;
    const QString file = ShotFolder() + QLatin1Char('/') + name + (style == 1 ? "-light.png" : "-dark.png");
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    EXPECT_TRUE(Varied(image)) << name.toStdString();
    return image;
}

// Applies the style, shows w, lets it lay out (a relayout may post further events: passes), saves it.
inline QImage Shoot(QWidget& w, int style, const QString& name, int passes = 1)
{
    ApplyTheme(style);
    w.show();
    for (int i = 0; i < passes; ++i) QApplication::processEvents();
    return Save(w, style, name);
}

} // namespace pictures
