/*
 * Runs the on-screen keyboard as a separate program that types into another program's window. A
 * timer, started when the form is shown and stopped when it is hidden, keeps remembering the
 * foreground window that is not the keyboard's own, and CanAct checks that window before a key is
 * used. SendKey looks up the keycode and PressWithModifiers sends it together with the latched
 * modifiers. The D-Bus connection announces showing and closing and can bring in a request to
 * close. Settings go through a registry wrapper that also works when the registry cannot be
 * opened.
 */
#include "keyboard/flVirtKbdForm.h"

#include "automation/flAutomationProxy.h"
#include "platform/flX11Foreground.h"
#include "platform/flX11KeyboardInput.h"
#include "platform/flX11Typing.h"
#include "services/flRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusMessage>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace fl {

namespace {

const QString kSubKey = QStringLiteral("Virtual Keyboard");

class TRegistryKeyboardSettings : public IKeyboardSettings {
public:
    TRegistryKeyboardSettings()
    {
        try {
            FRegistry = std::make_unique<TFLRegistry>();
        } catch (...) {
            // Without the file the defaults stay and nothing is stored.
        }
    }
    bool Has(const QString& name) const override { return FRegistry && FRegistry->ValueExists(kSubKey, name); }
    int ReadInteger(const QString& name, int def) const override
    {
        return FRegistry ? FRegistry->ReadInteger(kSubKey, name, def) : def;
    }
    void WriteInteger(const QString& name, int value) override
    {
        if (!FRegistry) return;
        FRegistry->WriteInteger(kSubKey, name, value);
        // Each value is flushed as soon as it is written. A failure here is swallowed, because a
        // setting that cannot be stored must not stop the keyboard.
        try {
            FRegistry->Flush();
        } catch (...) {
        }
    }

private:
    std::unique_ptr<TFLRegistry> FRegistry;
};

} // namespace

std::unique_ptr<IKeyboardSettings> RegistryKeyboardSettings() { return std::make_unique<TRegistryKeyboardSettings>(); }

TfrmVirtKbdProgram::TfrmVirtKbdProgram(std::unique_ptr<IKeyboardSettings> settings, const QDBusConnection& bus,
                                       std::unique_ptr<TKeyboardLayouts> layouts)
    : TfrmVirtualKbd(nullptr, std::move(settings), std::move(layouts)), FBus(bus)
{
    // A window of its own on the taskbar that stays on top and never takes the focus, so a
    // click on a key leaves the focus in the program being typed into.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);

    FUnavailable = X11TypingUnavailableReason();
    // True when the platform itself can type but the layouts are missing or are not X11 ones.
    // UpdateNotice then supplies the reason from the program's own texts, which is why it has to
    // be called before the label's visibility is decided below.
    FNoX11Layouts = FUnavailable.isEmpty() && (!Layouts() || !Layouts()->IsX11());
    lblNotice = new QLabel(StatusBar);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    UpdateNotice();
    lblNotice->setVisible(!FUnavailable.isEmpty());
    siLangProgram.OnChangeLanguage = [this] { UpdateNotice(); };
    siLangProgram.Attach(this);

    FForegroundTimer = new QTimer(this);
    FForegroundTimer->setInterval(100);
    connect(FForegroundTimer, &QTimer::timeout, this, &TfrmVirtKbdProgram::TrackForegroundWindow);

    if (FBus.isConnected())
        FBus.connect(QString(), kKeyboardSignalPath, kKeyboardSignalInterface, kKeyboardSignalName, this,
                     SLOT(KeyboardMessage(int)));
}

TfrmVirtKbdProgram::~TfrmVirtKbdProgram()
{
    // Disconnected before the closing broadcast further down, so that this object's own message 0
    // is not delivered to its KeyboardMessage slot while it is being destroyed.
    if (FBus.isConnected())
        FBus.disconnect(QString(), kKeyboardSignalPath, kKeyboardSignalInterface, kKeyboardSignalName, this,
                        SLOT(KeyboardMessage(int)));
    SaveSettings();
    BroadcastKeyboardMessage(FBus, 0);
    // A round trip to the bus, so the signal is out before the process ends.
    if (FBus.isConnected())
        FBus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                  QDBus::Block, 2000);
}

void TfrmVirtKbdProgram::UpdateNotice()
{
    // Fetched again at each call, so that after a change of language the reason is in the new
    // language too. A reason that came from the platform is left as it is.
    if (FNoX11Layouts) FUnavailable = siLangProgram.Tx(QStringLiteral("txtNeedsX11"));
    lblNotice->setText(FUnavailable.isEmpty() ? QString() : siLangProgram.Tx(QStringLiteral("txtCannotType")) + FUnavailable);
    lblNotice->setToolTip(FUnavailable);
}

void TfrmVirtKbdProgram::PlaceFromArgument(const QString& argument)
{
    if (argument.isEmpty() || !argument.contains(QLatin1Char(':'))) return;
    bool ok = false;
    int x = argument.section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok);
    if (!ok) x = -1;
    // Takes everything after the first colon: "100:200" gives y = 200, while "100:200:3" leaves
    // "200:3", which is no number, and the window stays where it is.
    int y = argument.section(QLatin1Char(':'), 1).trimmed().toInt(&ok);
    if (!ok) y = -1;
    if (x <= 0 || y <= 0) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize desk = screen->geometry().size();
    const QSize size = frameGeometry().size();
    // Keeps the right and bottom edges on the primary screen: with a screen 1920 wide and a window
    // 800 wide, x = 1500 would end at 2300, so the window moves to 1120.
    move(x + size.width() < desk.width() ? x : desk.width() - size.width(),
         y + size.height() < desk.height() ? y : desk.height() - size.height());
}

void TfrmVirtKbdProgram::KeyboardMessage(int wParam)
{
    if (wParam == 0) close();
}

void TfrmVirtKbdProgram::TrackForegroundWindow()
{
    const uint32_t w = X11ForegroundWindow();
    // The keyboard's own window and "no window" leave the last target in place, so a click on the
    // keyboard does not lose the program being typed into.
    if (!w || w == FTargetWindow || w == uint32_t(winId())) return;
    FTargetWindow = w;
}

bool TfrmVirtKbdProgram::CanAct(TKeyKind kind) const
{
    // Tab, Enter and Caps are let through even without a living target window; the other kinds
    // need one.
    return (FTargetWindow && X11WindowExists(FTargetWindow)) || kind == kkTab || kind == kkEnter || kind == kkCaps;
}

bool TfrmVirtKbdProgram::PressWithModifiers(uint32_t keycode)
{
    // X11 keycodes fit in 8 bits, and the cast below would turn 256 into 0. Keycode 0 is what
    // SendKey passes when there are no layouts, and it is refused here.
    if (!FUnavailable.isEmpty() || !Layouts() || !Layouts()->IsX11() || !keycode || keycode > 255) return false;
    std::vector<uint8_t> modifiers;
    if (FShiftDown) modifiers.push_back(uint8_t(Layouts()->Keycode(QStringLiteral("LFSH"))));
    // The third level through its own key, never a Ctrl+Alt chord (a desktop may act on that).
    if (FCtrlDown && FAltDown) {
        modifiers.push_back(uint8_t(Layouts()->Level3Keycode(LocaleID())));
    } else {
        if (FAltDown) modifiers.push_back(uint8_t(Layouts()->Keycode(QStringLiteral("LALT"))));
        if (FCtrlDown) modifiers.push_back(uint8_t(Layouts()->Keycode(QStringLiteral("LCTL"))));
    }
    return Layouts()->X11()->Press(modifiers, uint8_t(keycode));
}

bool TfrmVirtKbdProgram::SendKey(int row, int column, TKeyKind, const QString&)
{
    return PressWithModifiers(Layouts() ? Layouts()->Keycode(QLatin1String(KeyTable()[row][column].Name)) : 0);
}

void TfrmVirtKbdProgram::ToggleCaps()
{
    if (!Layouts() || !Layouts()->IsX11() ||
        !Layouts()->X11()->Press({}, uint8_t(Layouts()->Keycode(QStringLiteral("CAPS"))))) {
        Beep();
        return;
    }
    // The state is read back from the server instead of being flipped here, so it stays right when
    // Caps Lock was also changed on the real keyboard.
    FCapsDown = Layouts()->ServerCapsLocked();
}

void TfrmVirtKbdProgram::FormShow()
{
    // Watching the foreground window stands for the application's message hook.
    TrackForegroundWindow();
    FForegroundTimer->start();
    BroadcastKeyboardMessage(FBus, 1);
    MovePointerIntoKeys();
    lblLangId->setAutoFillBackground(true);
}

void TfrmVirtKbdProgram::FormHide() { FForegroundTimer->stop(); }

void TfrmVirtKbdProgram::closeEvent(QCloseEvent* e)
{
    // The keyboard is the program's main form: closing it ends the program.
    TfrmVirtualKbd::closeEvent(e);
    if (e->isAccepted()) QCoreApplication::quit();
}

void TfrmVirtKbdProgram::resizeEvent(QResizeEvent* e)
{
    TfrmVirtualKbd::resizeEvent(e);
    // A resize event can arrive before the constructor has created the label.
    if (lblNotice) {
        const QRect settings = lblSettings->geometry(), close = Label1->geometry();
        // Leaves 8 pixels on either side: with settings ending at 100 and the close label starting
        // at 300, the notice starts at 108 and is 184 wide. In a narrow window the width stops at
        // 0.
        lblNotice->setGeometry(settings.right() + 8, 0, std::max(0, close.left() - settings.right() - 16), StatusBar->height());
    }
}

} // namespace fl
