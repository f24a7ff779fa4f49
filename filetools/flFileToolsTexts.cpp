#include "filetools/flFileToolsTexts.h"

#include "platform/flProductName.h"
#include "services/flLangTexts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace fl {

QString FileToolsText(const QString& id) { return LangDispatcher().Text(QStringLiteral("TfrmExternalFiles"), id); }

QString FileToolsTitle() { return fl::kProgramTitle; }

QString FileToolsUsage()
{
    // The name the program was started by, as the user would type it again.
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (program.isEmpty()) program = QStringLiteral("flFileTools");
    return FileToolsText(QStringLiteral("ID_USAGE")).arg(program);
}

} // namespace fl
