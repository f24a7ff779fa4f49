#pragma once
// The protected password edit. Its text lives only in a private buffer of its own that is wiped
// whenever characters leave it and when the control goes away; accessibility clients and input
// methods read no text from it; the text can be copied out only while it is shown in clear.
#include <QChar>
#include <QString>
#include <QWidget>

class QScrollBar;
class QTimer;

class TPasswordEditXP : public QWidget {
    Q_OBJECT
public:
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

    explicit TPasswordEditXP(QWidget* owner = nullptr);
    ~TPasswordEditXP() override;

    // A copy of the text; the caller wipes it when it is done (fl::SecureClear).
    QString Text() const;
    // Replaces the text; the change signal fires only when the text differs.
    void SetText(const QString& text);
    int TextLength() const { return int(FLength); }
    // Overwrites every character with "P" in place; the control then shows that many "P".
    void SecureClear();

    // Non-zero masks the text with that character; zero shows it in clear.
    QChar PasswordCharXP() const { return FPasswordCharXP; }
    void SetPasswordCharXP(QChar ch);
    // Kept for the forms that set it; X11 offers no per-thread hook to block, so it has no effect.
    bool PreventHooks() const { return FPreventHooks; }
    void SetPreventHooks(bool value) { FPreventHooks = value; }
    bool Multiline() const { return FMultiline; }
    void SetMultiline(bool value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    QString TextHint() const { return FTextHint; }
    void SetTextHint(const QString& hint);
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool value) { FWantReturns = value; }
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool value) { FWantTabs = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }

    void SelectAll();
    int CursorPosition() const { return int(FCursor); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Test hooks: the live buffer, and a probe that sees the buffer just before it is freed.
    const char16_t* BufferForTest() const { return FBuffer; }
    qsizetype CapacityForTest() const { return FCapacity; }
    using TFreeProbe = void (*)(const char16_t* buffer, qsizetype capacity);
    static void SetFreeProbeForTest(TFreeProbe probe);

signals:
    // The text changed (no text travels with the signal).
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void Reserve(qsizetype capacity);
    void ReleaseBuffer();
    void Insert(QStringView text);
    void RemoveRange(qsizetype from, qsizetype to);
    bool HasSelection() const { return FAnchor != FCursor; }
    void DeleteSelection();
    void MoveCursor(qsizetype position, bool select);
    void Changed();
    // What the control draws: the mask or the text; the caller wipes it.
    QString DisplayText() const;
    QRect TextRect() const;
    qsizetype PositionAt(const QPoint& point) const;
    qsizetype LineStart(qsizetype position) const;
    qsizetype LineEnd(qsizetype position) const;
    void UpdateMargins();
    void RestartBlink();
    // Shows the scroll bars that ScrollBars asks for and fits their ranges to the text.
    void UpdateScrollBars();

    char16_t* FBuffer = nullptr; // FCapacity units, everything past FLength is zero
    qsizetype FLength = 0;
    qsizetype FCapacity = 0;
    qsizetype FCursor = 0;
    qsizetype FAnchor = 0;
    QChar FPasswordCharXP = QLatin1Char('*');
    bool FPreventHooks = true;
    bool FMultiline = false;
    TScrollStyle FScrollBars = ssNone;
    bool FWantReturns = false;
    bool FWantTabs = false;
    bool FReadOnly = false;
    QString FTextHint;
    int FLeftMargin = 0;
    int FRightMargin = 0;
    int FScrollX = 0;
    int FScrollY = 0;
    bool FCursorVisible = false;
    QTimer* FBlink;
    QScrollBar* FVScroll = nullptr;
    QScrollBar* FHScroll = nullptr;
};
