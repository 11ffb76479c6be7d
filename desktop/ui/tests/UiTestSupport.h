// The Qt application of the window tests, on the offscreen platform.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace kirva::desktop::testing {

inline QApplication& OffscreenApplication()
{
    static int argc = 1;
    static char name[] = "test_desktop_ui";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Kept to the end of the process: widgets' statics outlive the tests.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace kirva::desktop::testing
