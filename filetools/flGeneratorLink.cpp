#include "filetools/flGeneratorLink.h"

#include "filetools/flFileToolsTexts.h"
#include "services/flTaskDialog.h"

namespace fl {

bool RunFileToolsGenerator(QWidget* owner, const QString&, QString&)
{
    // The generator's file-tools build is not part of this program yet.
    MessageDlg(owner, FileToolsTitle(), FileToolsText(QStringLiteral("txtNotAvailable")), TDialogIcon::Information);
    return false;
}

} // namespace fl
