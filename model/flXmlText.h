#pragma once
// UTF-8 appenders for the writers that build whole documents as bytes.
#include <QByteArray>
#include <QString>
#include <QStringView>

// The text as UTF-8 (unpaired surrogates become U+FFFD).
void AppendUtf8Text(QByteArray& out, QStringView text);
// The text trimmed, the five predefined entities replaced, as UTF-8 (the XMLEscape rule).
void AppendUtf8Escaped(QByteArray& out, QStringView text);
// "<name>", what content() appends, "</name>".
template <class Content>
void AppendElement(QByteArray& out, const char* name, Content&& content)
{
    out.append('<').append(name).append('>');
    content();
    out.append("</", 2).append(name).append('>');
}
// A blank, name, "=", what value() appends, in quotes.
template <class Value>
void AppendAttribute(QByteArray& out, const char* name, Value&& value)
{
    out.append(' ').append(name).append("=\"", 2);
    value();
    out.append('"');
}

// "<name>" escaped text "</name>".
void AppendTextElement(QByteArray& out, const char* name, QStringView text);
void AppendIntElement(QByteArray& out, const char* name, qint64 value);
void AppendDateElement(QByteArray& out, const char* name, double value);
// A blank, name, "=", the quoted escaped value.
void AppendEscapedAttribute(QByteArray& out, const char* name, QStringView value);

// Zlib at level 1 of a whole buffer, and back; decompression raises the zlib layer's errors.
QByteArray CompressBytes(const QByteArray& data);
QByteArray DecompressBytes(const QByteArray& data);
