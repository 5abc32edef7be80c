#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>
#include <QRectF>

#include <memory>

namespace tarnbolt {

class CommandWindowPresenter;

// The command window the hot key opens: centred on the monitor the user is
// on at every opening, inside its visible frame, as high as its content
// wants. It is made ahead (make()) so that the hot key's first opening only
// has to show it.
class CommandWindowSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("commandWindow");

    explicit CommandWindowSurface(SurfaceHost &host);
    ~CommandWindowSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt command"); }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;

    CommandWindowPresenter &presenter() { return *m_presenter; }

    // Whether it is on screen with the keyboard.
    bool hasKeyboard() const;
    // Gives the window on screen the keyboard again (raised, its field or
    // the control it last had taking the keys), where it is.
    void takeKeyboard();

protected:
    void place() override;

private:
    void refit();

    // The hosted view refers to it: the panel goes first.
    std::unique_ptr<CommandWindowPresenter> m_presenter;
    // The visible frame of the monitor it last opened on.
    QRectF m_visibleFrame;
    QMetaObject::Connection m_areaWatch;
};

} // namespace tarnbolt
