#pragma once

#include "util/time/Cancellation.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <optional>

namespace tarnbolt {

// A number that counts to its target instead of jumping: 36 steps along an
// ease-out curve over `duration` seconds, from the number on display (0 for
// a new counter) to `value`. It starts when the counter is made and again
// whenever `value` changes, from wherever the count then stands. The waits
// run on the shared clock.
class CountUpCounter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals NOTIFY textChanged)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix NOTIFY textChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double shown READ shown NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    explicit CountUpCounter(QObject *parent = nullptr);
    ~CountUpCounter() override;

    double value() const { return m_value; }
    void setValue(double value);
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);
    QString suffix() const { return m_suffix; }
    void setSuffix(const QString &suffix);
    double duration() const { return m_duration; }
    void setDuration(double seconds);
    double shown() const { return m_shown; }
    QString text() const;

    // Starts counting (a counter made from C++ starts here; one made in QML
    // when its component is complete).
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void valueChanged();
    void durationChanged();
    void textChanged();

private:
    void show(double number);

    double m_value = 0;
    int m_decimals = 0;
    QString m_suffix;
    double m_duration = 0.9;
    double m_shown = 0;
    bool m_started = false;
    std::optional<platform::CancellationSource> m_run;
};

} // namespace tarnbolt
