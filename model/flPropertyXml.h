#pragma once
// Published properties as XML: one "p" element per property (name and type kind), "ci" per
// collection item, "li" per string-list line; and the way back. The format of every encrypted
// settings container; other layers use it for their own objects inside those containers.
#include "platform/flPersistent.h"

#include <QString>

class TXmlNode;

// Appends the object's stored properties (or items, or lines) to out.
void WriteProperties(QString& out, const TObjectRef& object);
// Applies the children of element to the object. Unknown properties, unknown enumeration
// members and kinds outside the format are ignored; an integer that does not convert raises.
void ReadProperties(const TXmlNode& element, const TObjectRef& object);

// A property kept as its XML (TRawProperty) to and from the typed object of the layer that owns
// the class: the same elements the container would write for that object.
void ReadRawProperty(const TRawProperty& raw, const TObjectRef& target);
void WriteRawProperty(TRawProperty& raw, const TObjectRef& source);
