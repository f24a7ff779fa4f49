#pragma once
// A file the view's "add document" file dialog hands over without showing itself; the dialog is
// itself again when this goes.
#include "tests/support/FileBytes.h"
#include "views/flMainView.h"

#include <QTemporaryDir>

#include <functional>

class TPickedDocument
{
public:
    TPickedDocument() : FSaved(TMainView::OpenDocumentProbe())
    {
        WriteAll(Path, QByteArrayLiteral("scanned"));
        TMainView::OpenDocumentProbe() = [path = Path](QWidget*) { return path; };
    }
    ~TPickedDocument() { TMainView::OpenDocumentProbe() = FSaved; }
    TPickedDocument(const TPickedDocument&) = delete;
    TPickedDocument& operator=(const TPickedDocument&) = delete;

private:
    QTemporaryDir FDir;
    std::function<QString(QWidget*)> FSaved;

public:
    // "scan.txt", holding "scanned".
    const QString Path = FDir.filePath(QStringLiteral("scan.txt"));
};
