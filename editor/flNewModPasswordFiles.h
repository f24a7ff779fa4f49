#pragma once
// The entry editor's file pages: attachments, certificate rows and links to encrypted files.
// Every change goes into the editor's working copy; extracting, opening and erasing act on the
// file system at once.
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <exception>
#include <functional>

class QAction;
class QMimeData;
class QLineEdit;
class QTreeWidgetItem;
class TAttachment;
class TfrmNewModPasswd;

// The file choosers and program starts of the file pages; tests replace them.
struct TEditorFileHooks {
    std::function<QStringList(QWidget* owner, const QString& dir, const QString& filter, bool multi)> OpenFiles;
    std::function<QString(QWidget* owner, const QString& title, const QString& dir)> BrowseFolder;
    std::function<QString(QWidget* owner, const QString& file, const QString& filter)> SaveFile;
    // Starts a program from an argument list (never a shell).
    std::function<bool(const QString& program, const QStringList& args, QString& error)> StartProgram;
    // Opens a file or folder with the desktop's handler.
    std::function<bool(const QString& path, QString& error)> OpenWithDesktop;
};
// Hooks left empty fall back to the real windows and programs.
void SetEditorFileHooks(TEditorFileHooks hooks);
// The file choosers through those hooks; empty results for Cancel. An empty or bare start goes
// to the folder chosen last for purpose, else the user's documents (FileDialogStart).
QStringList EditorOpenFiles(QWidget* owner, const QString& dir, const QString& filter, bool multi,
                            const char* purpose = "EditorFiles");
QString EditorBrowseFolder(QWidget* owner, const QString& title, const QString& dir,
                           const char* purpose = "EditorFiles");
QString EditorSaveFile(QWidget* owner, const QString& file, const QString& filter,
                       const char* purpose = "EditorFiles");

// Largest file the Attachments page takes in.
constexpr qint64 kMaxAttachmentSize = 256000;

// The private folder (0700, below our temporary folder) for copies handed to other programs,
// with a trailing "/"; created when missing.
QString HandOverFolder();
// Wipes and removes this process's private folder; runs at exit.
void WipeHandOverFolder();
// Wipes the private folders of processes that are gone; runs at program start.
void WipeStaleHandOverFolders();

// Helpers the file dialogs share.
// The message of an exception of ours, else its what().
QString ExceptionText(const std::exception& e);
// The folder with a trailing "/" (an empty text stays empty).
QString WithTrailingDelimiter(const QString& folder);
// A task message dialog captioned with the product: title, text, icon and one common button.
void ShowTaskMessage(QWidget* owner, const QString& title, const QString& text, int icon, unsigned button);
// The warning before decrypted content goes to disk for another program (the stored warning
// "Extraction of encrypted data on disk."), unless the user switched it off. True on OK; the
// warning's do-not-show-again mark takes the verification box.
bool ConfirmExtraction(QWidget* owner, const QString& name, const QString& folder);

// The target of an attachment or document name inside a folder: the name is cut to its last
// component ("/" and "\"); an empty, ".", ".." or NUL name raises the JoinPathChecked error.
QString SafeTargetPath(const QString& folder, const QString& storedName);
// Writes bytes or an attachment to a 0600 file durably; a link standing there is replaced, never
// followed.
void WritePrivateFile(const QString& path, const QByteArray& data);

class TEditorFilePages : public QObject {
    Q_OBJECT
public:
    explicit TEditorFilePages(TfrmNewModPasswd& form);

    QAction *acAddEntry, *acDeleteEntry, *acEraseFile, *acSaveToFile, *acOpenEntry, *acOpenInternal;
    QAction *acEncFileAdd, *acEncFileDelete, *acEncFileDecrypt;

    // After the editor built its pages: wires the certificate rows, fills the attachments.
    void PagesBuilt();
    void LoadAttachmentList();
    void UpdateAttachmentRow(QTreeWidgetItem* row);
    void LoadEncFileList();
    void UpdateEncFileRow(QTreeWidgetItem* row);
    void UpdateActions();
    // The rows' texts again after a change of language.
    void UpdateTexts();

    void acAddEntryExecute();
    // Adds files dropped on the list (no size or server check, as the drop always did).
    void DropFilesOnAttachments(const QStringList& paths);
    void acDeleteEntryExecute();
    void acSaveToFileExecute();
    void acEraseFileExecute();
    void acOpenEntryExecute();
    void acOpenInternalExecute();
    void acEncFileAddExecute();
    void acEncFileDeleteExecute();
    void acEncFileDecryptExecute();

    // Certificate rows: edit is edtCertificatePublic or edtCertificatePrivate.
    void LoadCertificateClick(QLineEdit* edit);
    void ViewCertificateClick(QLineEdit* edit);
    void SaveCertificateClick(QLineEdit* edit);
    void CertificateEditChange(QLineEdit* edit);

    // The program the links are decrypted with; "flFileTools" beside the client.
    static QString FileToolsProgram();
    // What a drag of the selected rows carries: file URLs of 0600 copies in the private folder.
    QMimeData* DragData();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmNewModPasswd& F;
    TAttachment* RowAttachment(QTreeWidgetItem* row) const;
    QList<QTreeWidgetItem*> SelectedRows() const;
    bool AddAttachment(const QString& fileName, bool asTaskMessage);
    int CertificateIndex(QLineEdit* edit) const;
    void WireCertificateRow(QLineEdit* edit);
    void WireToolBar(QWidget* page, const QList<QAction*>& actions);
    void StartDrag();
    QPoint FDragStart;
    QObject* FViewport = nullptr;
};

// The file pages of an editor; made on first use.
TEditorFilePages& EditorFilePages(TfrmNewModPasswd& form);
