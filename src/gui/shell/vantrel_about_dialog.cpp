/*
 * Builds the about dialog and the two notices it leads to, as widget trees that openDialog lays
 * over a context widget. showAboutDialog opens the main one; two of its links open the rclone and
 * toolkit notices instead of an address. Helpers supply escaped links, rich labels, frames and
 * close buttons, and a close button finds its dialog by walking up its parents when clicked.
 * Colours put into palettes and link markup stay as they were when the dialog was built, while the
 * frames and the tinted close icon read the theme again.
 */
#include "gui/shell/vantrel_about_dialog.h"
#include "gui/widgets/tinted_icon.h"

#include "core/shell/app_version.h"
#include "gui/style/catalogue.h"
#include "gui/style/launch_url.h"
#include "gui/style/theme.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Closes the dialog layer that holds `w`.
void closeEnclosingDialog(QWidget *w)
{
    // Starts with the widget itself and stops at the nearest overlay, so of several open dialogs
    // just the one holding the button closes. Outside an overlay nothing happens.
    for (; w; w = w->parentWidget())
        if (auto *o = qobject_cast<DialogOverlay *>(w)) {
            o->close();
            return;
        }
}

// Makes an anchor in the theme's link colour, or plain escaped text when there is no address, so
// that no dead link appears.
QString link(const QString &text, const QString &address)
{
    if (address.isEmpty())
        return text.toHtmlEscaped();
    // The arg() call with several strings fills the places in one pass. With chained calls a "%3"
    // inside an address would be taken for the place of the text.
    return QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
        .arg(address.toHtmlEscaped(), currentTheme().link.name(), text.toHtmlEscaped());
}

// The text is taken as HTML, so callers must escape whatever is not their own markup, as link()
// does. An activated link goes to launchURL; a caller that wants another reaction must first
// disconnect that handler.
QLabel *richLabel(const QString &html, qreal pointSize, QWidget *parent = nullptr)
{
    auto *l = new QLabel(html, parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Were this true, Qt would open the address itself and not emit linkActivated, so launchURL
    // would not be reached.
    l->setOpenExternalLinks(false);
    QObject::connect(l, &QLabel::linkActivated, [](const QString &address) { launchURL(address); });
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    l->setFont(f);
    return l;
}

// A rounded frame on the surface colour with a line in the secondary colour.
class AboutFrame : public QFrame {
public:
    explicit AboutFrame(int width)
    {
        setFixedWidth(width);
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme &t = currentTheme();
        p.setPen(QPen(t.secondary, 1.5));
        p.setBrush(t.surface);
        // The pen is centred on the outline, so an inset of half its width, 0.75, keeps the line
        // whole: at a width of 450 the edges run at 0.75 and 449.25 and the stroke covers 0 to
        // 450.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
};

// The label paints its own band: autoFillBackground is what makes the palette's Window colour
// show. The text is black whatever the theme.
QWidget *titleBand(const QString &title)
{
    auto *band = new QLabel(title);
    band->setObjectName(QStringLiteral("aboutTitle"));
    QFont f = band->font();
    f.setPointSizeF(20);
    f.setBold(true);
    band->setFont(f);
    band->setContentsMargins(20, 14, 20, 14);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, currentTheme().secondary);
    pal.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(pal);
    return band;
}

QPushButton *closeButton(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QStringLiteral("noticeClose"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    // The dialog is looked up at the click, because the button has no overlay above it yet when it
    // is made.
    QObject::connect(b, &QPushButton::clicked, b, [b] { closeEnclosingDialog(b); });
    return b;
}

// The title row: the icon, the name and version, and the close icon.
QHBoxLayout *aboutTitleRow(QWidget *frame)
{
    const qreal ratio = frame->devicePixelRatioF();
    auto *top = new QHBoxLayout;
    top->setContentsMargins(20, 16, 12, 0);
    auto *banner = new QLabel;
    QSvgRenderer svg(QStringLiteral(":/assets/images/app_icon.svg"));
    // The pixmap is sized in real screen pixels: at a ratio of 2 it is 60x60. The picture is drawn
    // over all of them and the ratio is set afterwards, so that it shows as a sharp 30x30.
    QPixmap pm(QSize(30, 30) * ratio);
    pm.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is changed and handed to the label.
        QPainter p(&pm);
        svg.render(&p);
    }
    pm.setDevicePixelRatio(ratio);
    banner->setPixmap(pm);
    top->addWidget(banner);
    auto *name = new QLabel(QStringLiteral("Vantrel"));
    QFont nf = name->font();
    nf.setPointSizeF(16);
    nf.setBold(true);
    name->setFont(nf);
    top->addWidget(name);
    auto *version = new QLabel(QStringLiteral("Version ") + appVersion());
    version->setObjectName(QStringLiteral("aboutVersion"));
    QFont vf = version->font();
    vf.setPointSizeF(12);
    version->setFont(vf);
    top->addSpacing(8);
    top->addWidget(version, 0, Qt::AlignBottom);
    top->addStretch();
    auto *x = new QToolButton;
    x->setObjectName(QStringLiteral("aboutCloseIcon"));
    x->setAutoRaise(true);
    x->setIconSize(QSize(20, 20));
    auto tint = [x] {
        x->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 20, currentTheme().onSecondary,
                                      x->devicePixelRatioF())));
    };
    tint();
    // The button is the context object, so this connection ends with it and the captured pointer
    // is not used afterwards.
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, x, tint);
    x->setCursor(Qt::PointingHandCursor);
    QObject::connect(x, &QToolButton::clicked, x, [x] { closeEnclosingDialog(x); });
    top->addWidget(x, 0, Qt::AlignTop);
    return top;
}

// The bottom band in the primary colour: Close, and the licence agreement when there is one.
QWidget *aboutBand(const WebAddresses &addresses)
{
    auto *band = new QWidget;
    band->setAutoFillBackground(true);
    // Set on the band, these roles pass down to its child widgets as far as those set no colours
    // of their own.
    QPalette bp = band->palette();
    bp.setColor(QPalette::Window, currentTheme().primary);
    bp.setColor(QPalette::WindowText, currentTheme().onPrimary);
    bp.setColor(QPalette::ButtonText, currentTheme().onPrimary);
    band->setPalette(bp);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(16, 8, 16, 8);
    auto *closeB = new CustomFilledButton({}, l10n().close());
    closeB->setOnPressed([closeB] { closeEnclosingDialog(closeB); });
    closeB->setObjectName(QStringLiteral("aboutClose"));
    // Equal stretches on both sides centre the button when there is no licence link; with one, the
    // link takes its room at the right and the button shifts to the left.
    bandRow->addStretch();
    bandRow->addWidget(closeB);
    bandRow->addStretch();
    if (!addresses.licenseAgreement.isEmpty()) {
        auto *eula = richLabel(QStringLiteral("<a href=\"%1\" style=\"color:%2\">End User License Agreement</a>")
                                   .arg(addresses.licenseAgreement.toHtmlEscaped(),
                                        currentTheme().onPrimary.name()),
                               12);
        eula->setObjectName(QStringLiteral("aboutEula"));
        bandRow->addWidget(eula, 0, Qt::AlignRight);
    }
    return band;
}

} // namespace

VantrelAboutDialog::VantrelAboutDialog(WebAddresses addresses) : m_addresses(std::move(addresses)) {}

QString VantrelAboutDialog::toolkitName() { return QStringLiteral("Qt"); }

// Plain text, with paragraphs parted by line breaks. It belongs in a plain label; as rich text the
// breaks would collapse into spaces.
QString VantrelAboutDialog::rcloneLicenseNotice()
{
    return QStringLiteral(
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
        "associated documentation files (the \"Software\"), to deal in the Software without restriction, including "
        "without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell "
        "copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the "
        "following conditions:\n\n"
        "The above copyright notice and this permission notice shall be included in all copies or substantial "
        "portions of the Software.\n\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
        "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO "
        "EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER "
        "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE "
        "USE OR OTHER DEALINGS IN THE SOFTWARE.");
}

DialogOverlay *VantrelAboutDialog::showAboutDialog(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_about_dialog"));
    return openDialog(context, buildMainAboutDialog(context, m_addresses));
}

// Returns a tree without a parent, for openDialog to place. The link handlers keep `context` as a
// bare pointer, so it must live as long as the dialog does.
QWidget *VantrelAboutDialog::buildMainAboutDialog(QWidget *context, const WebAddresses &addresses)
{
    auto *frame = new AboutFrame(450);
    frame->setObjectName(QStringLiteral("aboutMain"));

    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addLayout(aboutTitleRow(frame));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 10, 20, 16);
    body->setSpacing(10);
    auto *notice = new QLabel(QStringLiteral("© The Vantrel developers. All rights reserved."));
    QFont sf = notice->font();
    sf.setPointSizeF(11);
    notice->setFont(sf);
    QPalette grey = notice->palette();
    grey.setColor(QPalette::WindowText, currentTheme().mutedText);
    notice->setPalette(grey);
    body->addWidget(notice);

    // The fragment is just a non-empty target that makes link() produce an anchor; it is not
    // launched, since the default handler is removed below.
    auto *aboutRclone = richLabel(link(QStringLiteral("About Rclone"), QStringLiteral("#rclone")), 12);
    aboutRclone->setObjectName(QStringLiteral("aboutRcloneLink"));
    // Must come before the connect that follows: it drops every handler of linkActivated on this
    // label, and in the other order would drop the new one too.
    QObject::disconnect(aboutRclone, &QLabel::linkActivated, nullptr, nullptr);
    QObject::connect(aboutRclone, &QLabel::linkActivated, frame,
                     [addresses, context] { openDialog(context, buildAboutRcloneDialog(addresses)); });
    body->addWidget(aboutRclone);
    auto *aboutToolkit = richLabel(
        link(QStringLiteral("About %1").arg(toolkitName()), QStringLiteral("#toolkit")), 12);
    aboutToolkit->setObjectName(QStringLiteral("aboutToolkitLink"));
    QObject::disconnect(aboutToolkit, &QLabel::linkActivated, nullptr, nullptr);
    QObject::connect(aboutToolkit, &QLabel::linkActivated, frame,
                     [addresses, context] { openDialog(context, buildAboutToolkitDialog(addresses)); });
    body->addWidget(aboutToolkit);
    v->addLayout(body);

    v->addWidget(aboutBand(addresses));

    return frame;
}

namespace {
// The frame of both notice dialogs: title band, scrolling content, "Close" at the right.
QWidget *noticeDialog(int width, const QString &title, QWidget *content)
{
    auto *frame = new AboutFrame(width);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(1, 1, 1, 12);
    v->addWidget(titleBand(title));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content takes the width of the scroll area, so its labels wrap
    // to it; content higher than 480 scrolls.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->setMaximumHeight(480);
    v->addWidget(scroll);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addStretch();
    row->addWidget(closeButton(QStringLiteral("Close")));
    v->addLayout(row);
    return frame;
}
} // namespace

QWidget *VantrelAboutDialog::buildAboutRcloneDialog(const WebAddresses &addresses)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 16);
    v->addWidget(richLabel(QStringLiteral("This executable binary is distributed with Vantrel without changes with "
                                          "the version stated in the ")
                               + link(QStringLiteral("rclone home page"), addresses.rcloneDownload)
                               + QStringLiteral("."),
                           16));
    v->addWidget(richLabel(QStringLiteral("Rclone is licensed under the MIT License:<br><br>"), 16));
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("rcloneNoticeBox"));
    box->setAutoFillBackground(true);
    QPalette bp = box->palette();
    bp.setColor(QPalette::Window, currentTheme().raisedBox);
    box->setPalette(bp);
    auto *bv = new QVBoxLayout(box);
    bv->setContentsMargins(16, 16, 16, 16);
    // The holder's address serves as both text and target; when it is empty, nothing follows the
    // name.
    bv->addWidget(richLabel(QStringLiteral("Copyright (C) 2019 by Nick Craig-Wood ")
                                + link(addresses.rcloneHolder, addresses.rcloneHolder),
                            12));
    // Not a richLabel: the notice has line breaks of its own, and its text can be selected but
    // holds no links.
    auto *text = new QLabel(rcloneLicenseNotice());
    text->setObjectName(QStringLiteral("rcloneNotice"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bv->addWidget(text);
    v->addWidget(box);
    return noticeDialog(700, QStringLiteral("About Rclone"), content);
}

QWidget *VantrelAboutDialog::buildAboutToolkitDialog(const WebAddresses &addresses)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(12);
    v->addWidget(richLabel(QStringLiteral("This framework is used without changes with the version stated in the "
                                          "development page (")
                               + link(addresses.toolkitDocs, addresses.toolkitDocs) + QStringLiteral(")."),
                           14));
    // qVersion() gives the version of the Qt library loaded at run time, which can differ from the
    // one compiled against.
    auto *facts = richLabel(QStringLiteral("%1 %2 is used under the GNU Lesser General Public License version 3. "
                                           "Qt is a trademark of The Qt Company Ltd.")
                                .arg(toolkitName(), QString::fromLatin1(qVersion())),
                            12);
    facts->setObjectName(QStringLiteral("toolkitFacts"));
    v->addWidget(facts);
    auto *licences = richLabel(link(QStringLiteral("View Licenses"), addresses.toolkitLicense), 14);
    licences->setObjectName(QStringLiteral("toolkitLicenses"));
    v->addWidget(licences);
    return noticeDialog(600, QStringLiteral("About ") + toolkitName(), content);
}

} // namespace vantrel
