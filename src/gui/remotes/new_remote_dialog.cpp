#include "gui/remotes/new_remote_dialog.h"

#include "core/remotes/remote_name.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/new_remote_controller.h"
#include "core/usage/usage_data_collector.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_icon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

// The four steps across the top: a numbered circle and a title each; a click on one
// goes there at once.
class WizardStepBar : public QWidget {
public:
    explicit WizardStepBar(NewRemoteDialog *wizard) : QWidget(wizard), m_wizard(wizard)
    {
        setObjectName(QStringLiteral("wizardStepBar"));
        setFixedHeight(35);
        setCursor(Qt::PointingHandCursor);
    }
    QRect stepRect(int step) const
    {
        const int w = width() / 4;
        return {(step - 1) * w, 0, w, height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme &t = currentTheme();
        const QStringList titles{l10n().provider(), l10n().options(), l10n().name(), l10n().save()};
        for (int step = 1; step <= 4; ++step) {
            const QRect r = stepRect(step);
            const bool current = m_wizard->step() == step;
            const bool complete = step != NewRemoteDialog::saveStep && m_wizard->isStepComplete(step);
            const QPointF c(r.x() + 20, r.center().y());
            p.setPen(Qt::NoPen);
            p.setBrush(current ? t.primary : complete ? t.primary.lighter(140) : t.hint);
            p.drawEllipse(c, 12, 12);
            p.setPen(QPen(t.onPrimary, 2));
            if (complete && !current) {
                p.drawLine(c + QPointF(-5, 0), c + QPointF(-1, 4));
                p.drawLine(c + QPointF(-1, 4), c + QPointF(6, -4));
            } else {
                QFont f = t.font();
                f.setPixelSize(12);
                f.setBold(current);
                p.setFont(f);
                p.drawText(QRectF(c.x() - 12, c.y() - 12, 24, 24), Qt::AlignCenter, QString::number(step));
            }
            QFont f = t.font();
            f.setPixelSize(13);
            f.setBold(current || complete);
            p.setFont(f);
            p.setPen(current || complete ? t.onDialogBox : t.mutedText);
            p.drawText(QRect(r.x() + 38, r.y(), r.width() - 40, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       titles[step - 1]);
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        for (int step = 1; step <= 4; ++step)
            if (stepRect(step).contains(e->position().toPoint()))
                m_wizard->goToStep(step);
    }

private:
    NewRemoteDialog *m_wizard;
};

namespace {

ProviderItem emptyBackend()
{
    ProviderItem p;
    p.description = QStringLiteral("null");
    return p;
}

QLabel *boldLabel(const QString &text, int size, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    QFont f = currentTheme().font();
    f.setPixelSize(size);
    f.setBold(true);
    l->setFont(f);
    return l;
}

void colourText(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

} // namespace

DialogOverlay *NewRemoteDialog::show(QWidget *context, std::function<void()> onDone, LocalizedText title,
                                     std::optional<QString> editRemoteName)
{
    OrderedJson params;
    params.add(QStringLiteral("is_edit"), editRemoteName.has_value());
    UsageDataCollector::instance().logEvent(QStringLiteral("show_remote_dialog"), params);
    auto *wizard = new NewRemoteDialog(std::move(title), std::move(editRemoteName), std::move(onDone));
    return openDialog(context, wizard, true);
}

NewRemoteDialog::NewRemoteDialog(LocalizedText title, std::optional<QString> editRemoteName,
                                 std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_editName(std::move(editRemoteName)), m_onDone(std::move(onDone)),
      m_selected(emptyBackend())
{
    setObjectName(QStringLiteral("NewRemoteDialog"));
    if (auto *controller = ServiceSlot<NewRemoteController>::tryGet())
        for (const ProviderItem &p : controller->providers())
            m_all << p.copy();
    for (int i = 0; i < m_all.size(); ++i)
        m_shown << i;
    if (m_editName)
        m_name = *m_editName;
    m_locked = m_editName.has_value();

    auto *content = new QWidget;
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    auto *hint = new QLabel;
    hint->setObjectName(QStringLiteral("changeConfirmedFields"));
    applyTexts(hint, [hint] { hint->setText(QStringLiteral("* ") + l10n().changeConfirmedFields()); });
    colourText(hint, currentTheme().mutedText);
    cl->addWidget(hint);

    auto *inner = new QWidget;
    auto *il = new QVBoxLayout(inner);
    il->setContentsMargins(10, 6, 10, 6);
    m_stepBar = new WizardStepBar(this);
    il->addWidget(m_stepBar);
    m_pages = new QStackedWidget(inner);
    m_pages->addWidget(buildProviderPage());
    m_pages->addWidget(buildOptionsPage());
    m_pages->addWidget(buildNamePage());
    m_pages->addWidget(buildSavePage());
    il->addWidget(m_pages, 1);
    cl->addWidget(new CustomContainerInDlg(inner, 620, 574), 1);

    m_back = new CustomFilledButton([this] { previousPage(); }, QString());
    m_back->setObjectName(QStringLiteral("wizardBack"));
    m_next = new CustomFilledButton([this] { nextPage(); }, QString());
    m_next->setObjectName(QStringLiteral("wizardNext"));
    auto *actions = new QWidget;
    auto *al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->addStretch(1);
    al->addWidget(m_back);
    al->addWidget(m_next);

    QWidget *titleRow = dialogTitleRow(m_title, QStringLiteral("newRemote"), this);
    auto *dialog = new CustomDialog(titleRow, content, {actions});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    applyTexts(this, [this] {
        m_search->setPlaceholderText(l10n().searchByNameOrDescription());
        m_search->setToolTip(l10n().search());
        m_nameLabel->setText(shownAsWritten(m_editName ? l10n().remoteName() + QStringLiteral("* (") + l10n().readOnly()
                                                              + QStringLiteral(")")
                                                        : l10n().remoteName() + QStringLiteral("*")));
        m_nameError->setText(nameFault());
        m_advancedToggle->setText(m_showAdvanced ? l10n().hideAdvancedOptions() : l10n().showAdvancedOptions());
        m_back->setText(l10n().back());
        updateButtons();
        validateOptions();
        if (m_step == saveStep)
            rebuildSavePage();
        m_stepBar->update();
    });
    goToStep(providerStep);
}

void NewRemoteDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_started)
        return;
    m_started = true;
    if (m_editName)
        QTimer::singleShot(0, this, [this] { loadForEdit(this, *m_editName); });
}

// --- Provider step

QWidget *NewRemoteDialog::buildProviderPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 8, 0, 0);
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("backendSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    QFont f = currentTheme().font();
    f.setPixelSize(13);
    m_search->setFont(f);
    m_search->addAction(searchIcon(), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &NewRemoteDialog::filterSearchResults);
    l->addWidget(m_search);
    m_list = new QListWidget(page);
    m_list->setObjectName(QStringLiteral("backendList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget{border:none;background:transparent;}"
                                         "QListWidget::item:hover{background:%1;}")
                              .arg(QStringLiteral("rgba(%1,%2,%3,51)")
                                       .arg(currentTheme().primary.red())
                                       .arg(currentTheme().primary.green())
                                       .arg(currentTheme().primary.blue())));
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { onSelectedProvider(m_list->row(item)); });
    l->addWidget(m_list, 1);
    fillBackendList();
    return page;
}

void NewRemoteDialog::fillBackendList()
{
    m_list->clear();
    for (int row = 0; row < m_shown.size(); ++row) {
        const ProviderItem &p = m_all[m_shown[row]];
        auto *item = new QListWidgetItem(m_list);
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("backendRow"));
        auto *rl = new QHBoxLayout(w);
        rl->setContentsMargins(6, 4, 6, 4);
        auto *radio = new QRadioButton(w);
        radio->setObjectName(QStringLiteral("backendRadio"));
        radio->setChecked(row == m_selectedRow);
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::clicked, this, [this, row] { onSelectedProvider(row); });
        rl->addWidget(radio);
        auto *icon = new QLabel(w);
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        const QImage image = remoteIconImage(RemoteItem(QStringLiteral("x"), p.name), 50);
        QPixmap pm = image.isNull() ? unknownIconPixmap(25) : QPixmap::fromImage(image);
        if (!image.isNull())
            pm.setDevicePixelRatio(2);
        icon->setPixmap(pm);
        rl->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(boldLabel(p.name, 14, w));
        auto *description = new QLabel(p.description, w);
        description->setWordWrap(true);
        colourText(description, currentTheme().mutedText);
        texts->addWidget(description);
        rl->addLayout(texts, 1);
        item->setSizeHint(QSize(100, qMax(48, w->sizeHint().height())));
        m_list->setItemWidget(item, w);
    }
}

QStringList NewRemoteDialog::shownBackendNames() const
{
    QStringList out;
    for (int i : m_shown)
        out << m_all[i].name;
    return out;
}

int NewRemoteDialog::rowOf(const QString &backendName) const { return int(shownBackendNames().indexOf(backendName)); }

void NewRemoteDialog::selectRow(int row) { onSelectedProvider(row); }

void NewRemoteDialog::filterSearchResults(const QString &text)
{
    if (m_locked)
        return; // the backend of a remote that exists stays its own
    m_selectedRow = -1;
    setSelectedBackend(emptyBackend(), -1);
    m_shown.clear();
    const QString needle = text.toLower();
    for (int i = 0; i < m_all.size(); ++i)
        if (needle.isEmpty() || m_all[i].name.toLower().contains(needle)
            || m_all[i].description.toLower().contains(needle))
            m_shown << i;
    fillBackendList();
}

void NewRemoteDialog::onSelectedProvider(int row)
{
    if (m_locked || row < 0 || row >= m_shown.size())
        return;
    // Every choice, also of the backend already chosen, starts from the defaults.
    setSelectedBackend(m_all[m_shown[row]].copy(), row);
}

void NewRemoteDialog::setSelectedBackend(ProviderItem backend, int row)
{
    m_selected = std::move(backend);
    m_selectedRow = row;
    for (int r = 0; r < m_list->count(); ++r)
        if (auto *radio = m_list->itemWidget(m_list->item(r))->findChild<QRadioButton *>())
            radio->setChecked(r == row);
    rebuildOptionRows();
    m_stepBar->update();
}

// --- Options step

QWidget *NewRemoteDialog::buildOptionsPage()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("optionsPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_optionsForm = new QWidget;
    m_optionsForm->setObjectName(QStringLiteral("optionsForm"));
    auto *outer = new QVBoxLayout(m_optionsForm);
    m_optionsLayout = new QVBoxLayout;
    m_optionsLayout->setSpacing(10);
    outer->addLayout(m_optionsLayout);
    auto *toggle = new QPushButton(m_optionsForm);
    toggle->setObjectName(QStringLiteral("advancedToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    colourText(toggle, currentTheme().primary);
    toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;text-align:left;}").arg(currentTheme().primary.name()));
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_showAdvanced = !m_showAdvanced;
        m_advancedToggle->setText(m_showAdvanced ? l10n().hideAdvancedOptions() : l10n().showAdvancedOptions());
        updateOptionVisibility();
    });
    m_advancedToggle = toggle;
    outer->addWidget(toggle, 0, Qt::AlignLeft);
    outer->addStretch(1);
    scroll->setWidget(m_optionsForm);
    return scroll;
}

void NewRemoteDialog::rebuildOptionRows()
{
    while (QLayoutItem *item = m_optionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    for (int i = 0; i < m_selected.options.size(); ++i) {
        const Option &o = m_selected.options[i];
        OptionRow r;
        r.name = o.name;
        r.row = new QWidget(m_optionsForm);
        r.row->setObjectName(QStringLiteral("optionRow"));
        auto *h = new QHBoxLayout(r.row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(15);
        auto *fieldColumn = new QVBoxLayout;
        fieldColumn->setSpacing(2);
        auto *label = new QLabel(o.name + (o.required ? QStringLiteral("*") : QString()), r.row);
        QFont lf = currentTheme().font();
        lf.setPixelSize(12);
        label->setFont(lf);
        fieldColumn->addWidget(label);
        r.field = new QLineEdit(o.text, r.row);
        r.field->setObjectName(QStringLiteral("option_") + o.name);
        if (o.holdsSecret()) {
            r.field->setEchoMode(QLineEdit::Password);
            r.reveal = new QToolButton(r.row);
            r.reveal->setObjectName(QStringLiteral("reveal_") + o.name);
            r.reveal->setCheckable(true);
            r.reveal->setAutoRaise(true);
            r.reveal->setIcon(eyeIcon(false));
            r.reveal->setToolTip(l10n().showValue());
            QLineEdit *field = r.field;
            QToolButton *reveal = r.reveal;
            connect(reveal, &QToolButton::toggled, field, [field, reveal](bool shown) {
                field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
                reveal->setIcon(eyeIcon(shown));
            });
        }
        auto *fieldRow = new QHBoxLayout;
        fieldRow->setSpacing(2);
        fieldRow->addWidget(r.field, 1);
        if (r.reveal)
            fieldRow->addWidget(r.reveal);
        if (!o.examples.isEmpty() || o.type == QLatin1String("bool")) {
            r.chooser = new QToolButton(r.row);
            r.chooser->setObjectName(QStringLiteral("chooser_") + o.name);
            r.chooser->setArrowType(Qt::DownArrow);
            r.chooser->setAutoRaise(true);
            connect(r.chooser, &QToolButton::clicked, this, [this, i] { openChooser(i); });
            fieldRow->addWidget(r.chooser);
        }
        fieldColumn->addLayout(fieldRow);
        r.error = new QLabel(r.row);
        r.error->setObjectName(QStringLiteral("error_") + o.name);
        colourText(r.error, currentTheme().error);
        r.error->hide();
        fieldColumn->addWidget(r.error);
        h->addLayout(fieldColumn, 1);
        auto *help = new QLabel(o.help, r.row);
        help->setWordWrap(true);
        help->setTextFormat(Qt::PlainText);
        colourText(help, currentTheme().mutedText);
        QFont hf = currentTheme().font();
        hf.setPixelSize(11);
        help->setFont(hf);
        h->addWidget(help, 2);
        connect(r.field, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            const bool wasProvider = m_selected.options[i].name == QLatin1String("provider");
            m_selected.options[i].text = text;
            if (wasProvider)
                updateOptionVisibility();
            validateOptions();
        });
        m_optionsLayout->addWidget(r.row);
        m_rows << r;
    }
    updateOptionVisibility();
    validateOptions();
}

bool NewRemoteDialog::optionCounts(const Option &o) const
{
    return o.required && ProviderItem::passesProviderFilter(o, selectedProviderValue());
}

void NewRemoteDialog::updateOptionVisibility()
{
    const QString value = selectedProviderValue();
    for (int i = 0; i < m_rows.size(); ++i) {
        const Option &o = m_selected.options[i];
        m_rows[i].row->setVisible((!o.advanced || m_showAdvanced) && ProviderItem::passesProviderFilter(o, value));
    }
    m_stepBar->update();
}

QStringList NewRemoteDialog::shownOptionNames() const
{
    QStringList out;
    for (const OptionRow &r : m_rows)
        if (!r.row->isHidden())
            out << r.name;
    return out;
}

void NewRemoteDialog::validateOptions()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const Option &o = m_selected.options[i];
        const bool missing = o.required && o.text.isEmpty();
        if (missing)
            appLogDebug(o.name + QStringLiteral(" required true"));
        m_rows[i].error->setText(l10n().thisFieldIsRequired());
        m_rows[i].error->setVisible(missing);
    }
    m_stepBar->update();
}

void NewRemoteDialog::openChooser(int optionIndex)
{
    const Option &o = m_selected.options[optionIndex];
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("optionChooser"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!o.examples.isEmpty()) {
        for (const Example &e : o.examples) {
            const QString help = e.help.section(QLatin1Char('\n'), 0, 0);
            QAction *a = menu->addAction(help.isEmpty() ? e.value : e.value + QStringLiteral("  —  ") + help);
            a->setData(e.value);
        }
    } else {
        QAction *header = menu->addAction(o.name);
        header->setEnabled(false);
        menu->addSeparator();
        for (const char *v : {"true", "false"})
            menu->addAction(QString::fromLatin1(v))->setData(QString::fromLatin1(v));
    }
    connect(menu, &QMenu::triggered, this, [this, optionIndex](QAction *a) {
        if (a->data().isValid())
            chooseValue(optionIndex, a->data().toString());
    });
    QToolButton *button = m_rows[optionIndex].chooser;
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void NewRemoteDialog::chooseValue(int optionIndex, const QString &value)
{
    if (optionIndex < 0 || optionIndex >= m_rows.size())
        return;
    m_selected.options[optionIndex].text = value;
    m_rows[optionIndex].field->setText(value);
    if (m_selected.options[optionIndex].name == QLatin1String("provider"))
        updateOptionVisibility();
    validateOptions();
}

// Several options may share a name (one per vendor): the one shown wins.
const NewRemoteDialog::OptionRow *NewRemoteDialog::rowNamed(const QString &optionName) const
{
    const OptionRow *found = nullptr;
    for (const OptionRow &r : m_rows)
        if (r.name == optionName && (!found || (found->row->isHidden() && !r.row->isHidden())))
            found = &r;
    return found;
}

QLineEdit *NewRemoteDialog::optionField(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->field : nullptr;
}

QToolButton *NewRemoteDialog::chooserButton(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->chooser : nullptr;
}

QToolButton *NewRemoteDialog::revealButton(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->reveal : nullptr;
}

QLabel *NewRemoteDialog::optionError(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->error : nullptr;
}

// --- Name step

QWidget *NewRemoteDialog::buildNamePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 20, 0, 0);
    // The label stands above the field, so it stays while the name is typed.
    m_nameLabel = new QLabel(page);
    m_nameLabel->setObjectName(QStringLiteral("remoteNameLabel"));
    m_nameLabel->setFixedWidth(400);
    l->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    m_nameField = new QLineEdit(m_name, page);
    m_nameField->setObjectName(QStringLiteral("remoteNameField"));
    m_nameField->setFixedWidth(400);
    m_nameField->setReadOnly(isEditing());
    m_nameLabel->setBuddy(m_nameField);
    l->addWidget(m_nameField, 0, Qt::AlignHCenter);
    m_nameError = new QLabel(page);
    m_nameError->setObjectName(QStringLiteral("remoteNameError"));
    m_nameError->setFixedWidth(400);
    m_nameError->setWordWrap(true);
    colourText(m_nameError, currentTheme().error);
    l->addWidget(m_nameError, 0, Qt::AlignHCenter);
    l->addStretch(1);
    const auto update = [this] {
        m_nameError->setText(nameFault());
        m_stepBar->update();
    };
    connect(m_nameField, &QLineEdit::textChanged, this, [this, update](const QString &text) {
        m_name = text;
        update();
    });
    update();
    return page;
}

QString NewRemoteDialog::nameFault() const
{
    // An edited remote keeps the name rclone already has for it.
    if (isEditing())
        return m_name.isEmpty() ? l10n().thisFieldIsRequired() : QString();
    const RemoteNameCheck check = checkRemoteName(m_name);
    switch (check.fault) {
    case RemoteNameCheck::Fault::none: return {};
    case RemoteNameCheck::Fault::empty: return l10n().thisFieldIsRequired();
    case RemoteNameCheck::Fault::character: return l10n().remoteNameBadCharacter(check.character);
    case RemoteNameCheck::Fault::edge: return l10n().remoteNameBadEdge();
    }
    return {};
}

// --- Save step

QWidget *NewRemoteDialog::buildSavePage()
{
    m_savePage = new QWidget;
    m_savePage->setObjectName(QStringLiteral("savePage"));
    m_saveLayout = new QVBoxLayout(m_savePage);
    return m_savePage;
}

QStringList NewRemoteDialog::missingItems() const
{
    QStringList out;
    const QString nameMissing = nameFault();
    if (m_selected.name.isEmpty()) {
        out << l10n().selectProvider() + QStringLiteral(": ") + l10n().chooseAProvider();
        if (!nameMissing.isEmpty())
            out << l10n().remoteName() + QStringLiteral(": ") + nameMissing;
        return out;
    }
    if (!nameMissing.isEmpty())
        out << l10n().remoteName() + QStringLiteral(": ") + nameMissing;
    for (const Option &o : m_selected.options)
        if (optionCounts(o) && o.text.isEmpty())
            out << o.name + QStringLiteral(": ") + l10n().thisFieldIsRequired();
    return out;
}

void NewRemoteDialog::rebuildSavePage()
{
    m_saveReady = false;
    while (QLayoutItem *item = m_saveLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList missing = missingItems();
    if (!missing.isEmpty()) {
        for (const QString &line : missing) {
            auto *tile = new QWidget(m_savePage);
            tile->setObjectName(QStringLiteral("missingTile"));
            auto *tl = new QVBoxLayout(tile);
            tl->setContentsMargins(8, 4, 8, 4);
            tl->setSpacing(0);
            tl->addWidget(boldLabel(line.section(QStringLiteral(": "), 0, 0), 14, tile));
            auto *message = new QLabel(line.section(QStringLiteral(": "), 1), tile);
            colourText(message, currentTheme().error);
            tl->addWidget(message);
            m_saveLayout->addWidget(tile);
        }
        m_saveLayout->addStretch(1);
        return;
    }
    m_saveReady = true;
    m_saveLayout->addStretch(1);
    auto *ready = boldLabel(l10n().readyToSave(), 18, m_savePage);
    ready->setObjectName(QStringLiteral("readyToSave"));
    m_saveLayout->addWidget(ready, 0, Qt::AlignHCenter);
    const ConnectionController *connections = ConnectionController::tryInstance();
    const bool internal = connections && connections->selectedConnection() && connections->selectedConnection()->isInternal();
    if (!internal) {
        auto *notice = new QLabel(l10n().addRemoteExtOAuthDescription(), m_savePage);
        notice->setObjectName(QStringLiteral("oauthNotice"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        QFont f = currentTheme().font();
        f.setPixelSize(15);
        notice->setFont(f);
        colourText(notice, currentTheme().error);
        m_saveLayout->addWidget(notice);
    }
    m_saveLayout->addStretch(1);
}

QStringList NewRemoteDialog::saveSummary() const
{
    if (m_saveReady)
        return {l10n().readyToSave()};
    return missingItems();
}

bool NewRemoteDialog::showsOAuthNotice() const { return m_savePage->findChild<QLabel *>(QStringLiteral("oauthNotice")); }

// --- Steps and buttons

bool NewRemoteDialog::isStepComplete(int step) const
{
    switch (step) {
    case providerStep: return !m_selected.name.isEmpty();
    case optionsStep:
        if (m_selected.name.isEmpty())
            return false;
        for (const Option &o : m_selected.options)
            if (optionCounts(o) && o.text.isEmpty())
                return false;
        return true;
    case nameStep: return nameFault().isEmpty();
    default: return false;
    }
}

void NewRemoteDialog::goToStep(int step)
{
    if (step < providerStep || step > saveStep)
        return;
    m_step = step;
    if (step == saveStep)
        rebuildSavePage();
    m_pages->setCurrentIndex(step - 1);
    updateButtons();
    m_stepBar->update();
    Q_EMIT stepChanged();
}

void NewRemoteDialog::updateButtons()
{
    m_back->setVisible(m_step > providerStep);
    m_next->setText(m_step == saveStep ? l10n().save() : l10n().next());
}

void NewRemoteDialog::previousPage()
{
    if (m_step > providerStep)
        goToStep(m_step - 1);
}

void NewRemoteDialog::nextPage()
{
    if (m_step < saveStep) {
        goToStep(m_step + 1);
        return;
    }
    if (!m_saveReady) {
        appLogDebug(QStringLiteral("save not okay"));
        return;
    }
    save(this);
}

void NewRemoteDialog::setLoading(bool loading)
{
    m_loading = loading;
    if (!loading) {
        if (m_busy)
            m_busy->deleteLater();
        m_busy = nullptr;
        return;
    }
    QWidget *window = this->window();
    m_busy = new BusyLayer(window, [] { API::getRequestOnAuthWebServer(); });
    connect(static_cast<BusyLayer *>(m_busy.data()), &BusyLayer::cancelled, this, [this] {
        m_loading = false;
        if (m_busy)
            m_busy->deleteLater();
        m_busy = nullptr;
    });
}

QCoro::Task<void> NewRemoteDialog::save(QPointer<NewRemoteDialog> self)
{
    self->setLoading(true);
    const QString name = self->m_name;
    const ProviderItem backend = self->m_selected; // with the texts typed
    const bool editing = self->isEditing();
    bool ok = false;
    if (auto *controller = ServiceSlot<NewRemoteController>::tryGet()) {
        QCoro::Task<bool> saving = editing ? controller->updateRemote(name, backend) : controller->createRemote(name, backend);
        ok = co_await std::move(saving);
    }
    OrderedJson params;
    params.add(QStringLiteral("remote"), backend.name);
    UsageDataCollector::instance().logEvent(
        editing ? QStringLiteral("new_remote_dlg_edit_remote") : QStringLiteral("new_remote_dlg_create_remote"), params);
    if (!self)
        co_return;
    self->setLoading(false);
    if (ok) {
        // The controller reloaded the remote list before it answered.
        const std::function<void()> done = self->m_onDone;
        Q_EMIT self->saved();
        for (QWidget *p = self; p; p = p->parentWidget())
            if (auto *overlay = qobject_cast<DialogOverlay *>(p)) {
                overlay->close();
                break;
            }
        if (done)
            done();
        co_return;
    }
    showAlertDialog(self, [] { return l10n().error(); }, [] { return l10n().failedToSaveRemoteConfig(); },
                    [] { return l10n().ok(); });
}

// --- Edit mode

QCoro::Task<void> NewRemoteDialog::loadForEdit(QPointer<NewRemoteDialog> self, QString remoteName)
{
    QJsonObject config;
    if (FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet()) {
        QCoro::Task<QJsonObject> details = list->fetchRemoteDetails(remoteName);
        config = co_await std::move(details);
    }
    if (!self)
        co_return;
    self->m_editLoaded = true;
    const QString type = config.value(QStringLiteral("type")).toString();
    int index = -1;
    for (int i = 0; i < self->m_all.size() && index < 0; ++i)
        if (!type.isEmpty() && self->m_all[i].name == type)
            index = i;
    if (index < 0) {
        // Nothing to lock to: the user chooses a backend as for a new remote.
        self->m_locked = false;
        Q_EMIT self->stepChanged();
        co_return;
    }
    ProviderItem backend = self->m_all[index].copy();
    for (Option &o : backend.options) {
        const QJsonValue v = config.value(o.name);
        if (v.isUndefined())
            continue;
        o.text = v.isString() ? v.toString() : v.isBool() ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                             : v.toVariant().toString();
    }
    const int row = int(self->m_shown.indexOf(index));
    self->setSelectedBackend(std::move(backend), row);
    // The backend stays the remote's own.
    self->m_search->setEnabled(false);
    for (int r = 0; r < self->m_list->count(); ++r)
        self->m_list->itemWidget(self->m_list->item(r))->setEnabled(r == row);
    QTimer::singleShot(1, self, [self, row] {
        if (self && row >= 0)
            self->m_list->scrollToItem(self->m_list->item(row), QAbstractItemView::PositionAtCenter);
    });
    Q_EMIT self->stepChanged();
}

} // namespace vantrel
