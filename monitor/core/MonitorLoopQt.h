// The monitor loop on Qt's event loop: a posted message is a QEvent whose
// type is the message number (1025 and up lie in Qt's user range), each timer
// id a QTimer of its own. Handled on the thread that owns the object.
#pragma once

#include "monitor/core/MonitorLoop.h"

#include <QEvent>
#include <QObject>

#include <map>
#include <memory>

class QTimer;

namespace kirva::monitor {

class MonitorMessageEvent final : public QEvent
{
public:
    MonitorMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(message)), message(message), wParam(wParam), lParam(lParam)
    {
    }
    const unsigned message;
    const std::uintptr_t wParam;
    const std::intptr_t lParam;
};

class QtMonitorLoop final : public QObject, public MonitorLoop
{
public:
    explicit QtMonitorLoop(QObject* parent = nullptr);
    ~QtMonitorLoop() override;

    void post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void setTimer(unsigned id, unsigned periodMs) override;
    void killTimer(unsigned id) override;
    bool timerArmed(unsigned id) const override;
    // The period of an armed timer, or -1.
    long long timerPeriod(unsigned id) const;

protected:
    bool event(QEvent* event) override;

private:
    std::map<unsigned, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace kirva::monitor
