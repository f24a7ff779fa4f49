#pragma once
// The dialogs of shared secrets: the wizard that registers a link for one entry, the picker of
// server users and groups, the supervisor's approval and the recipient's reveal.
#include "services/flDialogTemplate.h"

#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class IEntryEditingView;
class TFLServerObject;
class TInfo2Item;
class TSharedLink;
class TfrmManager;

// ---- Users and groups of the server directory ----
class TfrmSelectUsers : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmSelectUsers"), &LangDispatcher()};
    explicit TfrmSelectUsers(QWidget* owner = nullptr);

    // 0 users and groups, 1 users, 2 groups: caption, third column and rows follow.
    void SetMode(int mode);
    int Mode() const { return FMode; }
    void FillTree();
    // The chosen directory objects in the order they were selected.
    QList<TFLServerObject*> SelectedObjects() const;
    TFLServerObject* ObjectOf(const QTreeWidgetItem* row) const;

    static void SetPresenter(std::function<int(TfrmSelectUsers&)> presenter);

    QComboBox* cbType;
    QLineEdit* edFilter;
    QToolButton* btnClearFilter;
    QTreeWidget* vtUsers;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTimer* TimerFilter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();
    int FMode = 0;
    QList<TFLServerObject*> FOrder;
};

// True on OK; AUsers receives the selected users and groups.
bool SelectUsers(QList<TFLServerObject*>& AUsers, int AMode);

// ---- The wizard ----
class TfrmCreateSharedLink : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmCreateSharedLink"), &LangDispatcher()};
    TfrmCreateSharedLink(TfrmManager& manager, IEntryEditingView* view, TInfo2Item* entry, TSharedLink& link,
                         QWidget* owner = nullptr);

    enum TPage { pgProtocol, pgRecipients, pgApproval, pgOptions, pgResult };
    int Page() const;
    int Protocol() const { return FProtocol; }
    void Next();
    void Back();
    void ChooseProtocol(int protocol);
    void UpdatePageState();
    // The link from the pages (before registering).
    void FillSharedLink();
    // The four links built from the registration reply: reveal (browser, client), approval
    // (browser, client).
    const QString& LinkText(int index) const { return FLinks[index]; }

    static void SetPresenter(std::function<int(TfrmCreateSharedLink&)> presenter);

    QStackedWidget* pcPages;
    QLabel* lblEntry;
    QLabel* lblEntryType;
    QLabel* imgEntry;
    QPushButton* btnHttps;
    QPushButton* btnFlServer;
    QLabel* lblHttps;
    QLabel* lblFlServer;
    QTreeWidget* vtRecipients;
    QLabel* lblRecipients;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QPushButton* btnClear;
    QCheckBox* chkApproval;
    QSpinBox* seQuorumN;
    QLabel* lblSupervisors;
    QTreeWidget* vtSupervisors;
    QLabel* lblApprovalInfo;
    QSpinBox* seMaxOpen;
    QSpinBox* seLifeTime;
    QCheckBox* chk2FA;
    QPlainTextEdit* mmNotes;
    QLineEdit* edRevealLink;
    QLineEdit* edApproveLink;
    QPushButton* btnCopyReveal;
    QPushButton* btnCopyApprove;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;

private:
    void FillSupervisors();
    void AddRecipients();
    bool Register();
    int CheckedSupervisors() const;

    TfrmManager& FManager;
    IEntryEditingView* FView;
    TInfo2Item* FEntry;
    TSharedLink& FLink;
    int FProtocol = 0;
    QString FLinks[4];
};

// True when the wizard ended with Finish (the link is registered).
bool ShowCreateSharedLink(IEntryEditingView* AView, TInfo2Item* AEntry, TSharedLink& ASharedLink);
// The same over a given manager.
bool ShowCreateSharedLink(TfrmManager& AManager, IEntryEditingView* AView, TInfo2Item* AEntry,
                          TSharedLink& ASharedLink);
// The wizard over a new link for the entry (the view checked use and share); true when registered.
bool CreateSharedLinkForEntry(IEntryEditingView* AView, TInfo2Item* AEntry);

// ---- The supervisor's answer ----
class TfrmApproveSharedLink : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmApproveSharedLink"), &LangDispatcher()};
    explicit TfrmApproveSharedLink(const TSharedLink& link, QWidget* owner = nullptr);

    static constexpr int ResultApprove = 6;
    static constexpr int ResultReject = 7;
    static constexpr int ResultCancel = 2;
    static void SetPresenter(std::function<int(TfrmApproveSharedLink&)> presenter);

    QLineEdit* edIssuer;
    QLineEdit* edProtocol;
    QLineEdit* edRecipients;
    QPlainTextEdit* mmNotes;
    QLineEdit* edDatabase;
    QLineEdit* edType;
    QLineEdit* edPath;
    QLineEdit* edAccount;
    QLineEdit* edExpires;
    QCheckBox* chkExtend;
    QSpinBox* seExtend;
    QLabel* lblQuorum;
    QPushButton* btnApprove;
    QPushButton* btnReject;
    QPushButton* btnCancel;
};

// 6 Approve, 7 Reject, 2 Cancel; on 6 or 7 IsApproved and ExtendMinutes are set.
int ShowApproveSharedLink(TSharedLink& ASharedLink);

// ---- The recipient's reveal ----
class TfrmOpenSharedLink : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmOpenSharedLink"), &LangDispatcher()};
    TfrmOpenSharedLink(TfrmManager& manager, const TSharedLink& link, QWidget* owner = nullptr);
    ~TfrmOpenSharedLink() override;

    // Open: reveals the entry through the manager and builds the rows.
    void OpenSecret();
    TInfo2Item* Revealed() const { return FRevealed; }
    // One row per value shown: caption, shown text, and the row's widgets by name.
    struct TRow {
        QString Caption;
        QString Shown;
        QWidget* Panel = nullptr;
    };
    QList<TRow> Rows() const;

    static void SetPresenter(std::function<int(TfrmOpenSharedLink&)> presenter);

    QStackedWidget* pcPages;
    QLabel* lblShared;
    QLabel* lblTimes;
    QLabel* lblExpires;
    QLabel* lblPath;
    QLabel* lblRevealed;
    QWidget* pnlRows;
    QPushButton* btnOpen;
    QPushButton* btnCancel;
    QTimer* TimerTOTP;

private:
    void BuildRows();
    void AddRow(const QString& caption, int kind, const QString& value, std::function<QString()> secret = {});
    TfrmManager& FManager;
    const TSharedLink& FLink;
    TInfo2Item* FRevealed = nullptr;
};

// True when an entry was revealed (the caller then clears it in the manager).
bool ShowOpenSharedLink(TfrmManager& AManager, TSharedLink& ASharedLink);
