#pragma once
// The key-file generator: the user stirs the character matrix with the mouse; after 100 moves the
// next one takes a 32-byte key from the cryptographic source, shown as 64 hexadecimal digits and
// saved to a ".flk" file.
#include "model/flKeyTypes.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class TLangTexts;
class TMatrixBox;

class TfrmExtKeyGenerator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExtKeyGenerator(QWidget* owner = nullptr);
    ~TfrmExtKeyGenerator() override;

    void btnSaveClick();
    void PasswordRightButtonClick();
    void edtSaveFileRightButtonClick();
    void UpdateActions();
    // One accepted mouse move over the matrix.
    void MatrixMouseMove();
    const QString& CollectedChars() const { return FCollected; }

    QWidget* pnlGenerator;
    TMatrixBox* MatrixGenerator;
    QProgressBar* ProgressBar1;
    QLineEdit* Password;
    QLineEdit* edtSaveFile;
    QPushButton *btnSave, *btnCancel;

    // The longest pause of a collected character in milliseconds (50); tests shorten it.
    static int& PauseLimit();
    // The save dialog (start path in, chosen name out; key-files filter chosen); tests replace it.
    static std::function<bool(QWidget* parent, QString& fileName, bool& keyFilter)>& SaveDialogProbe();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<TLangTexts> siLang;
    bool Moving = false;
    QString FCollected;
};

// True when a key file was written; AFileName is then its full path.
bool GenerateKeyFile(QString& AFileName);
