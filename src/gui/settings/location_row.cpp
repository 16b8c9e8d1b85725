#include "settings/location_row.h"

#include "shell/catalogue.h"
#include "shell/dialog_helpers.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vantrel {

namespace {
bool g_pickerOpen = false;

QString nativePicker(LocationRow::Browse kind, const QString &initial, QWidget *parent)
{
    if (kind == LocationRow::Browse::folder)
        return QFileDialog::getExistingDirectory(parent, QString(), initial);
    return QFileDialog::getOpenFileName(parent);
}

LocationRow::Picker &picker()
{
    static LocationRow::Picker p = nativePicker;
    return p;
}
} // namespace

void LocationRow::setPicker(Picker p) { picker() = p ? std::move(p) : Picker(nativePicker); }
bool LocationRow::isPickerOpen() { return g_pickerOpen; }

QString LocationRow::pickedPath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(path);
#else
    return path;
#endif
}

LocationRow::LocationRow(const QString &label, const QString &value, Browse browse,
                         std::function<void(QString)> onChanged, QWidget *parent)
    : QWidget(parent), m_kind(browse), m_onChanged(std::move(onChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_label = new QLabel(label);
    m_label->setWordWrap(true);
    m_field = new QLineEdit(value);
    row->addWidget(m_label, 2);
    row->addWidget(m_field, 3);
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
    row->addWidget(third, 1);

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
    if (m_kind == Browse::none || !m_enabled || g_pickerOpen)
        return;
    g_pickerOpen = true;
    QPointer<LocationRow> self(this);
    const QString chosen = picker()(m_kind, m_field->text(), window());
    g_pickerOpen = false;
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
