#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickView;

namespace tarnbolt {

// A small panel for trying a text field in a floating panel that does not
// come with a taskbar entry. Nothing in the program opens it: only the
// stand-alone `tarnbolt-test-panel` build starts it, with a TestDelegate of
// its own.

// What the panel's field holds. In QML: `model`.
class TestModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // "Current: " and the text, or "(empty)".
    Q_PROPERTY(QString status READ status NOTIFY textChanged)
public:
    static inline const QString kSample = QStringLiteral("Line 1\n\u2014 Line 2\n\u2014 Line 3");

    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString status() const;

    // "Set Text": the three-line sample.
    Q_INVOKABLE void setSample() { setText(kSample); }
    // "Clear".
    Q_INVOKABLE void clear() { setText(QString()); }

signals:
    void textChanged();

private:
    QString m_text;
};

// Starts the test panel: a frameless panel above other windows, out of the
// taskbar, at (200, 400) in the size its view asks for, given the keyboard.
class TestDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr int kX = 200;
    static constexpr int kY = 400;

    explicit TestDelegate(QObject *parent = nullptr);
    ~TestDelegate() override;

    void applicationDidFinishLaunching();

    TestModel &model() { return *m_model; }
    // None until launched.
    QQuickView *panel() const { return m_panel.get(); }

private:
    std::unique_ptr<TestModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_panel;
};

} // namespace tarnbolt
