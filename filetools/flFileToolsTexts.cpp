#include "filetools/flFileToolsTexts.h"

#include "services/_langman.h"

namespace fl {

QString FileToolsText(const QString& id) { return LangDispatcher().Text(QStringLiteral("TfrmExternalFiles"), id); }

QString FileToolsTitle() { return QStringLiteral("Ferrolock Keep 19"); }

} // namespace fl
