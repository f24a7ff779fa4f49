#pragma once
// The client's automation object on the session bus: the file tools program waits for an open
// database, stores the password of files it encrypted as a new entry, and asks for the password
// stored for files it decrypts. Calls run on the GUI thread and work on the active view; a call
// that shows a dialog keeps the event loop running, so a second call can arrive meanwhile and is
// refused while the first one runs.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TInfo2Item;

// Outcome codes of the three methods.
constexpr int32_t kAutomationDone = 0;
constexpr int32_t kAutomationRefused = 1;
constexpr int32_t kAutomationNotImpl = int32_t(0x80004001u); // E_NOTIMPL: the rights forbid it
constexpr int32_t kAutomationFailed = int32_t(0x80004005u);  // E_FAIL: an error or a cancel

// Set while StorePassword or GetPassword runs.
bool AutomationBusy();

// Who called: the bus's word on the sending connection.
struct TAutomationCaller {
    QString BusName;   // the unique connection name
    uint32_t Uid = 0;  // the sender's user
    uint32_t Pid = 0;  // and process
    QString Program;   // the sender's executable; empty when it cannot be read
};

// The answer to a program that is neither the file tools program beside the client nor on the
// allow-list and asks for a stored password.
enum class TAutomationConsent { Deny, Allow, AlwaysAllow };
// Asks the user; the default is a dialog ("Allow", "Always allow this program", "Deny"; Deny after
// 30 s without an answer). Tests put a fake here; null restores the dialog.
using TAutomationConsentPrompt =
    std::function<TAutomationConsent(const QString& program, const QString& files, const TInfo2Item& entry)>;
void SetAutomationConsentPrompt(TAutomationConsentPrompt prompt);

// The programs the user always allows to fetch stored passwords ("Options", "AutomationAllowList",
// full paths separated by "|").
QStringList AutomationAllowList();
void SetAutomationAllowList(const QStringList& programs);

// Whether a program that called the service is still connected to the bus (the top bar's Close
// asks before it ends the client).
bool AutomationClientConnected();

class TflApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.norvane.FerrolockKeep19.IflApplication")
public:
    explicit TflApplication(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TflApplication() override;

    // Takes the service name and exports the object; false (and why) when the bus cannot be
    // reached or another client holds the name.
    bool Register(QString* error = nullptr);
    void Unregister();

    // The methods with a caller already identified (the slots below read it from the bus).
    int32_t DoUnlockWindow(int32_t hWndParent, const TAutomationCaller& caller);
    int32_t DoStorePassword(uint32_t hWndParent, const QString& lpFiles, const QString& lpPassword,
                            const TAutomationCaller& caller);
    int32_t DoGetPassword(uint32_t hWndParent, const QString& lpFileNames, QString& lpPassword,
                          const TAutomationCaller& caller);

    // The sender of a call as the bus reports it.
    TAutomationCaller CallerOf(const QDBusMessage& message) const;

public slots:
    int UnlockWindow(int hWndParent, const QDBusMessage& message);
    int StorePassword(uint hWndParent, const QString& lpFiles, const QString& lpPassword, const QDBusMessage& message);
    int GetPassword(uint hWndParent, const QString& lpFileNames, const QString& lpPassword,
                    const QDBusMessage& message, QString& lpPasswordOut);

private:
    bool SameUser(const TAutomationCaller& caller) const;
    // The file tools program beside the client, or a program on the allow-list, or the user's yes.
    bool MayHandOut(const TAutomationCaller& caller, const QString& files, const TInfo2Item& entry) const;

    QDBusConnection FBus;
    bool FRegistered = false;
};
