#pragma once

#include "tarnbolt/command/Surface.h"

namespace tarnbolt {

class NotchController;

// The notch island among the hub's surfaces. The island's controller owns
// its window and opens and closes it by itself (the pointer at the notch, a
// request starting); through the hub it opens as a peek on its preferred
// screen and closes like any other surface.
class NotchIslandSurface final : public Surface {
public:
    NotchIslandSurface(SurfaceHost &host, NotchController &controller);

    static inline const QString kName = QStringLiteral("notch");
    QString name() const override { return kName; }

    void make() override {}
    void show() override;
    void hide() override;
    bool isVisible() const override;

protected:
    void place() override {}

private:
    NotchController &m_controller;
};

} // namespace tarnbolt
