#include "gui/widgets/remote_icon.h"

#include "core/engine/fetch_remote_list.h"

#include <QPainter>
#include <QSvgRenderer>

// The icons live in the resources of this static library: register them before the
// first use (a second registration elsewhere is harmless).
static void initIconResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done)
}

namespace vantrel {

QImage remoteIconImage(const RemoteItem &item, int size)
{
    initIconResources();
    if (item.iconResource.isEmpty() || size <= 0)
        return QImage();
    QSvgRenderer renderer(item.iconResource);
    if (!renderer.isValid())
        return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(0, 0, size, size));
    return image;
}

} // namespace vantrel
