#include "gui/settings/location_row.h"

#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vantrel {

namespace {
QString nativePicker(LocationRow::Browse kind, const QString &initial, QWidget *parent)
{
    if (kind == LocationRow::Browse::folder)
        return QFileDialog::getExistingDirectory(parent, QString(), initial);
    return QFileDialog::getOpenFileName(parent);
}

// The system's file dialog is modal to the whole application: one is open at a time in
// the process, whichever row asked. Tests put a picker of their own in its place.
struct FilePicker {
    LocationRow::Picker pick = nativePicker;
    bool open = false;
};

FilePicker &picker()
{
    static FilePicker p;
    return p;
}
} // namespace

void LocationRow::setPicker(Picker p) { picker().pick = p ? std::move(p) : Picker(nativePicker); }
bool LocationRow::isPickerOpen() { return picker().open; }

QString LocationRow::pickedPath(const QString &path)
{
    // Backslashes only on Windows; elsewhere the path stays as it is.
    return QDir::fromNativeSeparators(path);
}

void layOutSettingsRow(QWidget *row, QWidget *label, QWidget *control, QWidget *third)
{
    // The label and the control take exactly their share (Ignored); the third column
    // never gets less than its content needs, the control gives way instead.
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    h->addWidget(label, 2);
    auto *rest = new QWidget;
    rest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *r = new QHBoxLayout(rest);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(10);
    control->setSizePolicy(QSizePolicy::Ignored, control->sizePolicy().verticalPolicy());
    r->addWidget(control, 3);
    if (!third)
        third = new QWidget; // a placeholder keeps the spacing of the rows with a third column
    third->setSizePolicy(QSizePolicy::Minimum, third->sizePolicy().verticalPolicy());
    r->addWidget(third, 1);
    h->addWidget(rest, 4);
}

QWidget *settingsRow(QWidget *label, QWidget *control, QWidget *third)
{
    auto *w = new QWidget;
    layOutSettingsRow(w, label, control, third);
    return w;
}

LocationRow::LocationRow(const LocalizedText &label, const QString &value, Browse browse,
                         std::function<void(QString)> onChanged, QWidget *parent)
    : QWidget(parent), m_kind(browse), m_onChanged(std::move(onChanged))
{
    m_label = new QLabel;
    m_label->setWordWrap(true);
    applyTexts(m_label, [l = m_label, label] { l->setText(label()); });
    m_field = new QLineEdit(value);
    auto *third = new QWidget;
    auto *tl = new QHBoxLayout(third);
    tl->setContentsMargins(0, 0, 0, 0);
    if (browse != Browse::none) {
        m_browse = makeTextButton([] { return l10n().browse(); });
        m_browse->setObjectName(QStringLiteral("browse"));
        connect(m_browse, &QPushButton::clicked, this, &LocationRow::browse);
        tl->addWidget(m_browse);
    }
    tl->addStretch();
    layOutSettingsRow(this, m_label, m_field, third);

    m_timer.setSingleShot(true);
    m_timer.setInterval(kDebounce);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_onChanged(m_field->text()); });
    connect(m_field, &QLineEdit::textChanged, this, &LocationRow::onEdited);
}

LocationRow::~LocationRow() { flush(); }

void LocationRow::onEdited()
{
    if (m_skip) {
        m_skip = false;
        return;
    }
    m_timer.start();
}

void LocationRow::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_onChanged(m_field->text());
}

void LocationRow::setValue(const QString &value)
{
    if (m_field->text() == value)
        return;
    const QSignalBlocker block(m_field);
    m_field->setText(value);
}

void LocationRow::setRowEnabled(bool enabled)
{
    m_enabled = enabled;
    m_field->setEnabled(enabled);
    if (m_browse)
        m_browse->setEnabled(enabled);
}

void LocationRow::browse()
{
    FilePicker &files = picker();
    if (m_kind == Browse::none || !m_enabled || files.open)
        return;
    files.open = true;
    QPointer<LocationRow> self(this);
    const QString chosen = files.pick(m_kind, m_field->text(), window());
    files.open = false;
    if (!self || chosen.isEmpty())
        return;
    const QString path = pickedPath(chosen);
    m_timer.stop(); // the picked path replaces what was being typed
    m_skip = true;
    m_field->setText(path);
    m_skip = false;
    m_onChanged(path);
}

} // namespace vantrel
