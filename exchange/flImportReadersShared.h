#pragma once
// Helpers the import readers share (their files are split by format).
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>

class TXmlDomDocument;

namespace import_detail {

// Reads a whole file; the bytes are the caller's to wipe.
QByteArray ReadWholeFile(const QString& fileName);
// Case-blind equality of two names.
bool Same(QStringView a, QStringView b);
std::shared_ptr<TXmlDomDocument> LoadXmlFile(const QString& fileName);
int IntOf(const QString& text);

} // namespace import_detail
