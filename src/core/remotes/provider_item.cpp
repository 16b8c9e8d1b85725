/*
 * Parses the JSON of a backend catalogue into ProviderItem and Option objects and answers
 * questions about them. ProviderItem::fromJson hands each entry of "Options" to Option::fromJson;
 * both rely on small readers that set *error and return false, so the first problem rejects the
 * whole backend. Two backends then get their options adjusted. The option named "provider" governs
 * others: providerValue returns its edited text, which passesProviderFilter can test against
 * another option's filter.
 */
#include "core/remotes/provider_item.h"

#include <QJsonArray>
#include <QStringList>

namespace vantrel {

namespace {

// Readers of one key; each returns false with *error set on a wrong type.
bool readText(const QJsonObject &o, const char *key, bool required, QString *out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key reads as undefined, and null counts as missing too. A required text may still
    // be empty: only its absence is refused.
    if (v.isUndefined() || v.isNull()) {
        if (required) {
            *error = QStringLiteral("missing \"%1\"").arg(QLatin1String(key));
            return false;
        }
        out->clear();
        return true;
    }
    if (!v.isString()) {
        *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

bool readOptionalText(const QJsonObject &o, const char *key, std::optional<QString> *out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Unlike in readText, a missing key stays distinct from an empty text: the optional holds no
    // value.
    if (v.isUndefined() || v.isNull()) {
        out->reset();
        return true;
    }
    if (!v.isString()) {
        *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    return true;
}

bool readBool(const QJsonObject &o, const char *key, bool *out, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key is undefined, not a bool, so it fails as well; there is no default.
    if (!v.isBool()) {
        *error = QStringLiteral("\"%1\" is not a bool").arg(QLatin1String(key));
        return false;
    }
    *out = v.toBool();
    return true;
}

} // namespace

// The order matters: the password flag wins even over a bool type, then a bool is never secret,
// then the lower-cased name decides. "client_secret" matches by fragment, "api_key" by its ending.
bool Option::holdsSecret() const
{
    if (isPassword)
        return true;
    if (type == QLatin1String("bool")) // "ask_password" and the like are switches
        return false;
    // Matched whole, because as fragments they would also catch names such as "token_url".
    static const QStringList exact{
        QStringLiteral("token"),   QStringLiteral("key"),         QStringLiteral("pass"),
        QStringLiteral("sas_url"), QStringLiteral("credentials"), QStringLiteral("key_pem"), QStringLiteral("service_account_credentials"),
    };
    static const QStringList endings{
        QStringLiteral("_secret"), QStringLiteral("_token"), QStringLiteral("_key"),
        QStringLiteral("_pass"),   QStringLiteral("_password"),
    };
    const QString n = name.toLower();
    if (exact.contains(n) || n.contains(QLatin1String("password")) || n.contains(QLatin1String("secret")))
        return true;
    for (const QString &e : endings)
        if (n.endsWith(e))
            return true;
    return false;
}

// text copies the member defaultStr, since i.defaultStr has been moved from by then. This needs
// text to stay declared after defaultStr: members are initialised in declaration order.
Option::Option(Init i)
    : advanced(i.advanced), defaultStr(std::move(i.defaultStr)), fieldName(std::move(i.fieldName)),
      help(std::move(i.help)), isPassword(i.isPassword), name(std::move(i.name)), required(i.required),
      type(std::move(i.type)), examples(std::move(i.examples)), groups(std::move(i.groups)),
      provider(std::move(i.provider)), text(defaultStr)
{
}

std::optional<Option> Option::fromJson(const QJsonObject &json, QString *error)
{
    Init i;
    if (!readText(json, "Name", true, &i.name, error) || !readText(json, "FieldName", false, &i.fieldName, error)
        || !readText(json, "Help", true, &i.help, error) || !readOptionalText(json, "Groups", &i.groups, error)
        || !readOptionalText(json, "Provider", &i.provider, error) || !readBool(json, "Required", &i.required, error)
        || !readBool(json, "IsPassword", &i.isPassword, error) || !readBool(json, "Advanced", &i.advanced, error)
        || !readText(json, "Type", true, &i.type, error) || !readText(json, "DefaultStr", false, &i.defaultStr, error))
        return std::nullopt;
    // Puts the help on one line: "a\nb" becomes "a b". The help of examples keeps its line breaks.
    i.help.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QJsonValue ex = json.value(QLatin1String("Examples"));
    if (!ex.isUndefined() && !ex.isNull()) {
        if (!ex.isArray()) {
            *error = QStringLiteral("\"Examples\" is not a list");
            return std::nullopt;
        }
        for (const QJsonValue &e : ex.toArray()) {
            Example example;
            if (!e.isObject() || !readText(e.toObject(), "Value", true, &example.value, error)
                || !readText(e.toObject(), "Help", true, &example.help, error)) {
                if (!e.isObject())
                    *error = QStringLiteral("an example is not an object");
                return std::nullopt;
            }
            i.examples.append(example);
        }
    }
    return Option(std::move(i));
}

Option Option::copy() const
{
    // Takes over every field, including an adjusted required flag, then drops the edit.
    Option c = *this;
    c.text = defaultStr;
    return c;
}

std::optional<ProviderItem> ProviderItem::fromJson(const QJsonObject &json, QString *error)
{
    ProviderItem p;
    if (!readText(json, "Name", true, &p.name, error) || !readText(json, "Description", true, &p.description, error)
        || !readText(json, "Prefix", false, &p.prefix, error))
        return std::nullopt;
    const QJsonValue opts = json.value(QLatin1String("Options"));
    if (!opts.isUndefined() && !opts.isNull()) {
        if (!opts.isArray()) {
            *error = QStringLiteral("\"Options\" is not a list");
            return std::nullopt;
        }
        for (const QJsonValue &v : opts.toArray()) {
            if (!v.isObject()) {
                *error = QStringLiteral("an option is not an object");
                return std::nullopt;
            }
            auto o = Option::fromJson(v.toObject(), error);
            if (!o)
                return std::nullopt;
            p.options.append(std::move(*o));
        }
    }
    // Runs once all options are read. ProviderItem::copy need not repeat it, because the copied
    // options already carry the adjustments.
    if (p.name == QLatin1String("s3")) {
        // The vendor choice decides which of the other options apply: it cannot be left out.
        for (Option &o : p.options)
            if (o.name == QLatin1String("provider")) {
                o.required = true;
                break;
            }
    } else if (p.name == QLatin1String("dropbox")) {
        // Fields not set here keep Init's defaults: optional, not advanced, not a password, and no
        // provider filter, so passesProviderFilter accepts it for any value.
        Option::Init i;
        i.name = QStringLiteral("dropbox_business");
        i.fieldName = QStringLiteral("dropbox_business");
        i.help = QStringLiteral("Set to true if you are using Dropbox Business.");
        i.type = QStringLiteral("bool");
        i.defaultStr = QStringLiteral("false");
        p.options.append(Option(std::move(i)));
    }
    return p;
}

ProviderItem ProviderItem::copy() const
{
    ProviderItem c;
    c.name = name;
    c.description = description;
    c.prefix = prefix;
    for (const Option &o : options)
        c.options.append(o.copy());
    return c;
}

QString ProviderItem::providerValue() const
{
    for (const Option &o : options)
        if (o.name == QLatin1String("provider"))
            return o.text;
    return QString();
}

// A missing or empty filter accepts any value. A leading "!" negates the whole list: "!AWS,Ceph"
// rejects "AWS" and "Ceph" but accepts "Minio" and "". Plain "AWS,Ceph" accepts just those two.
// Entries are compared whole, with case and spaces significant.
bool ProviderItem::passesProviderFilter(const Option &option, const QString &value)
{
    if (!option.provider || option.provider->isEmpty())
        return true;
    const QString &f = *option.provider;
    if (f.startsWith(QLatin1Char('!')))
        return !f.mid(1).split(QLatin1Char(',')).contains(value);
    return f.split(QLatin1Char(',')).contains(value);
}

} // namespace vantrel
