/*
 * Finds the top-level JSON objects in mixed text by counting braces in one pass, then parses each
 * piece. The scan checks only braces and strings, so a balanced but malformed piece is still
 * returned as text, and becomes nullopt once parsed.
 */
#include "core/common/json_strings.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vantrel {

QStringList extractJsonStrings(const QString &text)
{
    QStringList out;
    int depth = 0;
    qsizetype start = -1;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            // A backslash shields just the character after it, so an escaped quote does not end
            // the string and a brace behind it stays uncounted.
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Quotes only matter inside an object: text between objects is not JSON.
            if (depth > 0)
                inString = true;
        } else if (c == QLatin1Char('{')) {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (depth == 0)
                continue;
            // Tested before the decrement, so only the outermost brace adds a piece: {"a":{}}
            // takes depth through 1, 2, 1, 0 and gives one text.
            if (depth == 1)
                out << text.mid(start, i - start + 1);
            --depth;
        }
    }
    // An object still open when the text ends is left out, since its closing brace is what adds
    // it.
    return out;
}

QList<std::optional<QJsonObject>> extractJsonObjects(const QString &text)
{
    QList<std::optional<QJsonObject>> out;
    for (const QString &object : extractJsonStrings(text)) {
        if (object.trimmed().isEmpty())
            continue;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(object.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            out.append(std::nullopt);
        else
            out.append(doc.object());
    }
    return out;
}

} // namespace vantrel
