#pragma once

#include <QImage>

namespace vantrel {

class RemoteItem;

// The remote's icon drawn at size x size, or a null image when its backend has none.
QImage remoteIconImage(const RemoteItem &item, int size);

} // namespace vantrel
