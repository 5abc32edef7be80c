/*
 * Shows a transparent floating panel whose QML view edits a small text model. The delegate owns
 * model, engine and view, and launching configures the window before it loads the view, sizes it
 * and shows it.
 */
#include "tarnbolt/menubar/TestApp.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/panels/PanelWindowing.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtMath>

namespace tarnbolt {

void TestModel::setText(const QString &text)
{
    // Setting the same text sends no signal, which ends the echo when a field and the model are
    // bound both ways.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

QString TestModel::status() const
{
    return QStringLiteral("Current: ") + (m_text.isEmpty() ? QStringLiteral("(empty)") : m_text);
}

TestDelegate::TestDelegate(QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<TestModel>())
{
}

TestDelegate::~TestDelegate()
{
    // The view refers to the model: it goes first.
    m_panel.reset();
    // The engine has to outlive the view built on it.
    m_engine.reset();
}

void TestDelegate::applicationDidFinishLaunching()
{
    if (m_panel)
        return;
    DesignKit::registerTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_panel = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat surface = m_panel->format();
    // A transparent background needs an alpha channel, and the format must be set before the
    // window is first created.
    surface.setAlphaBufferSize(8);
    m_panel->setFormat(surface);
    m_panel->setColor(Qt::transparent);
    m_panel->setTitle(QStringLiteral("Test Panel"));
    m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
    // `setSource` creates the root object, so its initial properties must be set first.
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_model.get())}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/tarnbolt/menubar/TestView.qml")));
    // This size stands if the view fails to load. Otherwise fractions round up, 200.2 to 201, so
    // nothing is cut off.
    QSize size(350, 200);
    if (QQuickItem *root = m_panel->rootObject())
        size = QSize(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    m_panel->setGeometry(kX, kY, size.width(), size.height());
    platform::PanelWindowing::shared().prepareFloating(*m_panel);
    m_panel->show();
    platform::PanelWindowing::shared().requestFloating(*m_panel);
    platform::PanelWindowing::shared().activate(*m_panel);
}

} // namespace tarnbolt
