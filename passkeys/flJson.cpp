#include "passkeys/flJson.h"

#include <QLocale>
#include <cmath>

TJsonNode& TJsonNode::Add(const QString& name, TJsonNode value)
{
    FItems.emplace_back(name, std::move(value));
    return FItems.back().second;
}

TJsonNode& TJsonNode::Append(TJsonNode value)
{
    FItems.emplace_back(QString(), std::move(value));
    return FItems.back().second;
}

const TJsonNode* TJsonNode::Find(const QString& name) const
{
    for (const auto& item : FItems)
        if (item.first == name)
            return &item.second;
    return nullptr;
}

void JsonQuote(QByteArray& out, const QString& text, bool asciiOnly, bool escapeSlash)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    auto unicodeEscape = [&](char16_t u) {
        out += "\\u";
        out += hexDigits[(u >> 12) & 0xF];
        out += hexDigits[(u >> 8) & 0xF];
        out += hexDigits[(u >> 4) & 0xF];
        out += hexDigits[u & 0xF];
    };
    out += '"';
    qsizetype plainStart = -1;
    auto flushPlain = [&](qsizetype end) {
        if (plainStart >= 0) {
            out += QStringView(text).mid(plainStart, end - plainStart).toUtf8();
            plainStart = -1;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const char* esc = nullptr;
        switch (u) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '/': esc = escapeSlash ? "\\/" : nullptr; break;
        case '\b': esc = "\\b"; break;
        case '\t': esc = "\\t"; break;
        case '\n': esc = "\\n"; break;
        case '\f': esc = "\\f"; break;
        case '\r': esc = "\\r"; break;
        default: break;
        }
        if (esc) {
            flushPlain(i);
            out += esc;
        } else if (u < 32 || (asciiOnly && u > 127)) {
            flushPlain(i);
            unicodeEscape(u);
        } else if (plainStart < 0) {
            plainStart = i;
        }
    }
    flushPlain(text.size());
    out += '"';
}

void TJsonNode::Write(QByteArray& out, bool asciiOnly) const
{
    switch (FKind) {
    case jkNull: out += "null"; break;
    case jkBool: out += FBool ? "true" : "false"; break;
    case jkInteger: out += QByteArray::number(FInt); break;
    case jkFloat:
        // JSON has no NaN or infinity.
        if (!std::isfinite(FFloat))
            out += "null";
        else
            out += QByteArray::number(FFloat, 'g', QLocale::FloatingPointShortest);
        break;
    case jkString: JsonQuote(out, FString, asciiOnly); break;
    case jkArray:
        out += '[';
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            FItems[i].second.Write(out, asciiOnly);
        }
        out += ']';
        break;
    case jkObject:
        out += '{';
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            JsonQuote(out, FItems[i].first, asciiOnly);
            out += ':';
            FItems[i].second.Write(out, asciiOnly);
        }
        out += '}';
        break;
    }
}

QByteArray TJsonNode::ToJson(bool asciiOnly) const
{
    QByteArray out;
    Write(out, asciiOnly);
    return out;
}

TJsonNode TJsonNode::FromJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return TJsonNode(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            return TJsonNode(qint64(d));
        return TJsonNode(d);
    }
    case QJsonValue::String: return TJsonNode(value.toString());
    case QJsonValue::Array: {
        TJsonNode a = Array();
        for (const QJsonValue& v : value.toArray())
            a.Append(FromJsonValue(v));
        return a;
    }
    case QJsonValue::Object: {
        TJsonNode o = Object();
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.Add(it.key(), FromJsonValue(it.value()));
        return o;
    }
    default: return TJsonNode();
    }
}

QJsonValue JsonPath(const QJsonObject& root, const QString& path)
{
    const QStringList steps = path.split(QLatin1Char('.'));
    QJsonValue current(root);
    for (const QString& step : steps) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        const QJsonObject obj = current.toObject();
        auto it = obj.constFind(step);
        if (it == obj.constEnd())
            return QJsonValue(QJsonValue::Undefined);
        current = it.value();
    }
    return current;
}

QJsonValue JsonRequired(const QJsonObject& root, const QString& path)
{
    QJsonValue v = JsonPath(root, path);
    if (v.isUndefined())
        throw EJSONException(QStringLiteral("Value '%1' not found.").arg(path));
    return v;
}
