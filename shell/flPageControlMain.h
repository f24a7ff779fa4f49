#pragma once
// Tabs with a small close button at their right end. The main window's page control draws its
// database tabs through TTabControlStyleHookMain (the first tab, Home, has no button); a click on
// a button sends WM_CLOSE_TAB with the tab's index to the window that owns the control.
#include <QString>
#include <QTabBar>
#include <QTabWidget>

class QPainter;

class TTabControlStyleHookMain : public QTabBar {
public:
    explicit TTabControlStyleHookMain(QWidget* parent = nullptr);

    // The close button of a tab: as wide as the small close button, its right edge 2 pixels
    // inside the tab's right edge, the tab's full height. Empty for a tab without a rectangle.
    QRect CloseButtonRect(int index) const;
    // Whether the tab carries a button (drawn, insets the caption, takes clicks).
    bool HasCloseButton(int index) const;
    // The tab whose close button is under the mouse, -1 for none.
    int HotIndex() const { return FHotIndex; }
    // Where the caption goes and the caption as drawn (cut in the middle to fit).
    QRect CaptionRect(int index) const;
    QString DisplayedCaption(int index) const;
    // The control's dots per inch; pixel values below are given at 96 and scaled by it.
    virtual int CurrentPPI() const;
    // The dpi the button glyph is drawn at: three quarters of the control's, for a smaller glyph.
    int CloseGlyphPPI() const;
    int Scale(int pixels) const;

protected:
    TTabControlStyleHookMain(QWidget* parent, bool firstTabClosable);

    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Room for the semibold caption between the insets, so a caption is only cut when tabs shrink.
    QSize tabSizeHint(int index) const override;

    virtual void DrawTab(QPainter& p, int index);

private:
    // The tab's rectangle, the selected tab grown; null when the tab is scrolled out of view.
    QRect AdjustedTabRect(int index, int grow) const;
    int CloseButtonAt(const QPoint& pos) const;
    void SetHotIndex(int index);
    void DrawCloseButton(QPainter& p, int index);

    const bool FFirstTabClosable;
    int FHotIndex = -1;
    // A press on a close button neither selects nor drags its tab.
    bool FPressedOnButton = false;
};

namespace flPageControlMain {
// The main window's page control: its tabs are drawn by the main hook, other page controls keep
// the platform's tabs.
class TPageControl : public QTabWidget {
public:
    explicit TPageControl(QWidget* parent = nullptr);
    TTabControlStyleHookMain* StyleHook() const;

protected:
    // Lets a control take another hook of the same kind (a browser's, a test's at a fixed dpi).
    TPageControl(QWidget* parent, TTabControlStyleHookMain* hook);
};
} // namespace flPageControlMain
