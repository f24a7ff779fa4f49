#pragma once
// "The next click anywhere": a pointer grab held by a tiny window of our own that stays mapped
// while the main window is hidden (a grab needs a viewable window). The first left click on the
// desktop is reported with its point once the button is up again, so that input synthesised
// afterwards does not meet a held button. Whoever releases the grab (the picker, the auto-complete
// mode window's Cancel, another program's grab) ends the capture, which is reported once.
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

class TPointerPick : public QWidget {
public:
    explicit TPointerPick(QObject* owner);
    ~TPointerPick() override;
    // Shows the window and grabs the pointer; true while the capture is held.
    bool Begin();
    // Gives the grab back; reports the end of the capture when one was held.
    void Release();
    // Gives the grab back without reporting (the picker reports itself when its work is done).
    void ReleaseQuietly();
    bool Active() const { return FActive; }

    std::function<void(const QPoint& screenPoint)> OnLeftButtonDown;
    std::function<void()> OnCaptureChanged;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void CheckGrab();
    bool FActive = false;
    bool FPressed = false;
    QPoint FPressPoint;
    QTimer FWatch;
};
