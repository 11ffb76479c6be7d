// An offscreen Qt application for tests of real widgets, and a step that runs
// on a modal dialog once it is up (the call that shows it does not return
// before the dialog ends).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

namespace xparam::testing {

inline QApplication& OffscreenApplication()
{
    static int argc = 1;
    static char name[] = "kirva-test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the process ends with it.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// A widget below parent by its object name; throws when there is none.
template <class W>
W& FindChild(QWidget& parent, const char* name)
{
    W* found = parent.findChild<W*>(name);
    if (!found)
        throw std::runtime_error(std::string("no widget ") + name);
    return *found;
}

inline void WhenDialogShows(std::function<void(QWidget& dialog)> step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(*dialog);
        }
    });
    timer->start(10);
}

}  // namespace xparam::testing
