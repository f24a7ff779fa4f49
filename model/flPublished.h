#pragma once
// The published properties of the entry classes, in declaration order, with their type kinds,
// declared defaults and stored tests: what the generic collection XML walks. Values travel as
// text in that format's forms (enumeration and Boolean names, comma decimals, plain secrets).
#include "platform/flPersistent.h"

#include <QString>
#include <QStringList>

class TInfo2Item;
class TPswField;
class TTANItem;
class TAttachment;

// Type-kind numbers of the generic collection XML: those of the published-property tables.

struct TPublishedProperty {
    const char* Name;
    TTypeKind Kind;
};

// Scalar properties read and write their value text; tkClass properties are reached through the
// object's own accessors (Fields, SubItems, TANs, Attachments, URLs, HistoryItems, CustomImageData).
// Made for TInfo2Item, TPswField, TTANItem and TAttachment.
template <typename T>
struct TPublished {
    static const QList<TPublishedProperty>& Properties();
    // False for properties never written and for those whose stored test fails.
    static bool IsStored(const T& object, const QString& name);
    // The value equals the declared default (0, false or empty when none is declared).
    static bool IsDefault(const T& object, const QString& name);
    // Secrets (an entry's Pass, Login, URL, Comment; Value of fields and TANs) as plain text;
    // others in the value form of their kind.
    static QString GetText(const T& object, const QString& name);
    // Sets through the setters (InfoClass sets up standard fields; secrets are protected again).
    // False for unknown or read-only names and for enumeration names the type does not have.
    static bool SetText(T& object, const QString& name, const QString& text);
};

extern template struct TPublished<TInfo2Item>;
extern template struct TPublished<TPswField>;
extern template struct TPublished<TTANItem>;
extern template struct TPublished<TAttachment>;
