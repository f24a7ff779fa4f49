#pragma once
// Pictures the forms load by resource name ("LOGO_TOP", "ABOUT_CLIENT", "MAINICON"), and a
// small widget that draws an SVG picture scaled into its rectangle.
#include <QByteArray>
#include <QPixmap>
#include <QWidget>

class QSvgRenderer;

// The SVG text of a named picture; empty for an unknown name.
QByteArray ResourceSvg(const QString& name);
// A named picture drawn at the size (transparent background).
QPixmap ResourcePixmap(const QString& name, const QSize& size);

class TSvgImage : public QWidget {
    Q_OBJECT
public:
    explicit TSvgImage(QWidget* parent = nullptr);
    bool LoadResource(const QString& name);
    bool IsEmpty() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* FRenderer;
};
