#include "monitor/core/MonitorLoopQt.h"

#include <QCoreApplication>
#include <QTimer>

namespace kirva::monitor {

QtMonitorLoop::QtMonitorLoop(QObject* parent) : QObject(parent) {}

QtMonitorLoop::~QtMonitorLoop() = default;

void QtMonitorLoop::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // postEvent takes any thread's event and queues it for this object's thread.
    QCoreApplication::postEvent(this, new MonitorMessageEvent(message, wParam, lParam));
}

void QtMonitorLoop::setTimer(unsigned id, unsigned periodMs)
{
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] {
            if (m_sink)
                m_sink->OnTimer(id);
        });
    }
    timer->start(static_cast<int>(periodMs));
}

void QtMonitorLoop::killTimer(unsigned id)
{
    const auto found = m_timers.find(id);
    if (found != m_timers.end())
        found->second->stop();
}

bool QtMonitorLoop::timerArmed(unsigned id) const
{
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second->isActive();
}

long long QtMonitorLoop::timerPeriod(unsigned id) const
{
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second->isActive() ? found->second->interval() : -1;
}

bool QtMonitorLoop::event(QEvent* event)
{
    if (auto* message = dynamic_cast<MonitorMessageEvent*>(event)) {
        if (m_sink)
            m_sink->OnMessage(message->message, message->wParam, message->lParam);
        return true;
    }
    return QObject::event(event);
}

}  // namespace kirva::monitor
