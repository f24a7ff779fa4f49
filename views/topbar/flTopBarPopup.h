#pragma once
// The top bar's drop-down windows and its picker combo: a frameless, always-on-top window that
// drops from a control, hosts one tree, hides when it loses the activation and is resized at its
// edges; and a combo box with images that, for the folder picker (Tag 100), opens the folder
// drop-down instead of its own list.
#include <QComboBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAbstractItemView;

// Edges of a popup under a point of its client area (Qt::Edges; none: the client itself). The
// corners (g × g) come first, in the order top-left, bottom-left, top-right, bottom-right.
Qt::Edges PopupHitTest(const QSize& size, const QPoint& point, int grip);
// Where a popup of that size opens under a control whose bottom-left corner is at anchor (screen
// coordinates): below it, or above it (by the control's height and its own) when the anchor's y
// reaches screenHeight − height.
QPoint PopupPosition(const QPoint& anchor, int controlHeight, const QSize& size, int screenHeight);
// A popup opened again within this many milliseconds of its last activation change stays shut:
// the click that has just closed it does not reopen it.
constexpr uint32_t kPopupReopenGuardMs = 200;

class TTopBarPopupForm : public QWidget {
    Q_OBJECT
public:
    // AOwner: the control it drops from (its window owns the popup); ATree moves onto it.
    TTopBarPopupForm(QWidget* AOwner, QAbstractItemView* ATree);
    // Opens under (or above) the control; refused within the guard after the last activation
    // change, and then OnReopenRefused runs (the top bar moves its focus away).
    void Popup();
    std::function<void()> OnReopenRefused;

    QWidget* FParent = nullptr;
    QAbstractItemView* FTree = nullptr;
    uint32_t FHideTick = 0;
    bool FKeepOpen = false;
    // Takes the activation when it opens (the folder tree); the search results open without it,
    // so the search box keeps the keyboard.
    bool FActivates = true;
    // Width of the resizing edges at the current scale.
    int GripSize() const;
    // The tick source (the monotonic 32-bit tick; tests replace it).
    static std::function<uint32_t()>& TickProbe();

protected:
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The activation changed (activated or not).
    void ActivationChanged(bool active);
    // Hides on losing the activation only when it had it (the desktop reports the change later).
    bool FWasActive = false;
    bool StartResize(const QPoint& localPos);
};

// The pickers of the top bar: a combo box with images; with Tag 100 its list never opens, the
// folder drop-down does (OnFolderDropDown). OnDropDown runs before any other list opens.
class TComboBoxEx : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // The Tag is the property "Tag" (100: the folder picker).
    int Tag() const { return property("Tag").toInt(); }
    void showPopup() override;
    // Closes the list when it is open (the folder picker's list never is).
    void CloseUp() { hidePopup(); }
    std::function<void()> OnFolderDropDown;
    std::function<void()> OnDropDown;
    // The width the list takes when it opens (0: the combo's width).
    int ListWidth = 0;
};

// Hands the events of the controls it watches to a handler (true: the event is consumed).
class TTopBarEventFilter : public QObject {
public:
    TTopBarEventFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> handler)
        : QObject(parent), FHandler(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* e) override { return FHandler(watched, e); }

private:
    std::function<bool(QObject*, QEvent*)> FHandler;
};
