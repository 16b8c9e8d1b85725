/*
 * Builds the page of performance, integrity and retry settings in the sync editor. Controls are
 * filled from the shared editor state and write user edits straight back to it, so nothing has to
 * be collected from the widgets later. That is what lets rebuild() make the page again at any
 * moment, for instance after the defaults are restored, without losing a setting.
 */
#include "gui/jobs/sync_job_steps.h"

#include "gui/jobs/sync_step_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

using namespace syncstep;

// The field and its two arrows edit one stored text. Typing overwrites it directly, while an arrow
// lets the state work out the new text and then copies the result back into the field.
QWidget *SyncAdvancedStep::numberSetting(const QString &title, const QString &subtitle, SyncNumber f)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *field = compactField(m_state.number(f), 70);
    field->setObjectName(QStringLiteral("number%1").arg(int(f)));
    m_numbers[int(f)] = field;
    // textEdited fires for typing only, so the setText() in the arrow handler below does not come
    // back through here.
    connect(field, &QLineEdit::textEdited, this, [this, f](const QString &t) { m_state.number(f) = t; });
    auto *up = iconButton(QStringLiteral(":/icons/jobs/chevron_up.svg"), 19, currentTheme().onDialogBox);
    auto *down = iconButton(QStringLiteral(":/icons/jobs/chevron_down.svg"), 19, currentTheme().onDialogBox);
    up->setObjectName(QStringLiteral("up%1").arg(int(f)));
    down->setObjectName(QStringLiteral("down%1").arg(int(f)));
    // Two slots per number, up at the even index and down at the odd one: the number with enum
    // value 2 has its arrows at 4 and 5.
    m_steps[int(f) * 2] = up;
    m_steps[int(f) * 2 + 1] = down;
    // The init capture copies delta out of the structured binding, which a plain capture may not
    // do before C++20.
    for (auto [button, delta] : {std::pair{up, 1}, std::pair{down, -1}})
        connect(button, &QToolButton::clicked, this, [this, f, delta = delta, field] {
            m_state.stepNumber(f, delta);
            field->setText(m_state.number(f));
        });
    auto *arrows = new QWidget;
    auto *al = new QVBoxLayout(arrows);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(0);
    al->addWidget(up);
    al->addWidget(down);
    auto *titleLabel = label(title);
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(titleLabel, 3);
    h->addWidget(row({nullptr, field, arrows}, 2), 1);
    v->addWidget(line);
    auto *sub = greyLabel(subtitle);
    sub->setWordWrap(true);
    v->addWidget(sub);
    return w;
}

QCheckBox *SyncAdvancedStep::checkSetting(QVBoxLayout *column, const QString &title, const QString &subtitle,
                                          bool value, std::function<void(bool)> changed)
{
    auto *box = new QCheckBox;
    // Set before the signal is connected, so filling the box from the state does not count as a
    // change by the user.
    box->setChecked(value);
    connect(box, &QCheckBox::toggled, this, [changed](bool on) { changed(on); });
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label(title), 3);
    h->addWidget(row({nullptr, box}), 1);
    column->addWidget(line);
    auto *sub = greyLabel(subtitle);
    sub->setWordWrap(true);
    column->addWidget(sub);
    return box;
}

void SyncAdvancedStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    const bool twoWay = m_state.syncDirection == 1;
    column->addWidget(label(l.performance() + QLatin1Char(':'), 15, true));
    column->addWidget(numberSetting(l.advancedSettings1Title(), l.advancedSettings1Subtitle(), SyncNumber::transfers));
    column->addWidget(
        numberSetting(l.advancedSettings2Title(), l.advancedSettings2Subtitle(), SyncNumber::multiThreadStreams));
    column->addWidget(numberSetting(l.advancedSettings3Title(), l.advancedSettings3Subtitle(), SyncNumber::checkers));
    column->addWidget(label(l.safetyAndIntegrity() + QLatin1Char(':'), 15, true));
    // The resync and force boxes are made for a two-way job only. Clearing the pointers first
    // keeps them null on a one-way job instead of leaving them on boxes of the previous build.
    m_resync = nullptr;
    m_force = nullptr;
    if (twoWay) {
        m_resync = checkSetting(column, l.resyncToVerifyPathsAreValid(), l.resyncSubTitle(), m_state.resync,
                                [this](bool on) { m_state.resync = on; });
        m_resync->setObjectName(QStringLiteral("resync"));
    }
    m_checkSum = checkSetting(column, l.enableChecksumToCompareFiles(),
                              l.checkForFileChangesWithSizeAndChecksumIfAvailable(), m_state.checkSum,
                              [this](bool on) { m_state.checkSum = on; });
    m_checkSum->setObjectName(QStringLiteral("checkSum"));
    if (twoWay) {
        m_force = checkSetting(column, l.forceSync(), l.forceSyncSubTitle(), m_state.forceSync,
                               [this](bool on) { m_state.forceSync = on; });
        m_force->setObjectName(QStringLiteral("forceSync"));
    }
    column->addWidget(label(l.errorControl() + QLatin1Char(':'), 15, true));
    column->addWidget(numberSetting(l.advancedSettings4Title(), l.advancedSettings4Subtitle(), SyncNumber::retries));
    auto *restore = new QPushButton(l.restoreDefault());
    restore->setObjectName(QStringLiteral("restoreDefault"));
    restore->setFlat(true);
    restore->setCursor(Qt::PointingHandCursor);
    connect(restore, &QPushButton::clicked, this, [this] {
        m_state.restoreDefaults();
        // The controls read the state only while they are being made, so the restored values show
        // up only after a rebuild.
        rebuild();
    });
    m_restore = restore;
    column->addWidget(restore, 0, Qt::AlignLeft);
    column->addStretch(1);
}

} // namespace vantrel
