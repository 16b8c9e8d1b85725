#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One suggested value of a backend option.
struct Example {
    QString value;
    QString help;
};

// One configurable option of a backend, as rclone's catalogue describes it, with the
// text the user edits (it starts as defaultStr).
class Option {
public:
    struct Init {
        bool advanced = false;
        QString defaultStr;
        QString fieldName;
        QString help;
        bool isPassword = false;
        QString name;
        bool required = false;
        QString type;
        QList<Example> examples;
        std::optional<QString> groups;
        std::optional<QString> provider;
    };
    explicit Option(Init init);

    // Reads one entry of a backend's "Options"; false with *error set when a required
    // key is missing or a value has the wrong type.
    static std::optional<Option> fromJson(const QJsonObject &json, QString *error);

    // A deep copy whose editable text starts again at defaultStr.
    Option copy() const;

    // Whether the value is a secret: rclone marks only some of them as passwords (access
    // keys, tokens, client secrets and API keys are plain strings in its catalogue), so
    // the name decides too. Such values are obscured in the forms and never logged.
    bool holdsSecret() const;

    bool advanced;
    QString defaultStr;
    QString fieldName;
    QString help;
    bool isPassword;
    QString name;
    bool required;
    QString type;
    QList<Example> examples;
    std::optional<QString> groups;
    std::optional<QString> provider;

    QString text; // the value being edited; sent by create and update
};

// One backend of rclone's catalogue (config/providers).
class ProviderItem {
public:
    static std::optional<ProviderItem> fromJson(const QJsonObject &json, QString *error);

    ProviderItem copy() const;

    // The current text of the first option named "provider" ("" when there is none).
    QString providerValue() const;
    // Whether an option applies to the given provider value (its filter, "!"-negated or not).
    static bool passesProviderFilter(const Option &option, const QString &providerValue);

    QString name;
    QString description;
    QString prefix;
    QList<Option> options;
};

} // namespace vantrel
