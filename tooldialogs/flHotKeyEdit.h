#pragma once
// The hot-key control: a key press becomes the options' shortcut encoding (key code in the low
// byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt), shown as "Ctrl+Alt+R". A key without a code in
// that encoding is refused (the control keeps what it had).
#include <QLineEdit>
#include <cstdint>

class QKeyEvent;

// Key code of the encoding for a Qt key (keypad keys when keypad is set); 0 when it has none.
uint8_t QtKeyToVirtualKey(int qtKey, bool keypad);
// The encoding of a key press; 0 when the key has no code or is a modifier alone.
uint16_t ShortcutOfKeyEvent(const QKeyEvent& event);
// "Ctrl+Alt+Shift+U"; "None" for 0.
QString ShortcutToText(uint16_t shortcut);

class THotKey : public QLineEdit {
    Q_OBJECT
public:
    explicit THotKey(QWidget* parent = nullptr);
    uint16_t HotKey() const { return FHotKey; }
    void SetHotKey(uint16_t shortcut);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    uint16_t FHotKey = 0;
};
