// The main of every GUI test: the QApplication lives for the whole run, on the offscreen
// platform with a 1920x1080 screen unless the environment names another (QT_QPA_PLATFORM for a
// program run by hand such as the screenshots, QUORVANE_TEST_QPA_PLATFORM for the suite).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QApplication>

#if defined(__SANITIZE_THREAD__)
// Qt's own libraries are not instrumented. Their threads (the pool Qt starts for its own work)
// synchronise through futexes that the thread sanitizer cannot see, so the memory functions
// those libraries call are reported as races between Qt's own threads. Only calls made from
// inside these libraries are ignored; every access from this project's code, the Qt templates
// it instantiates included, is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6Test.so.6\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libqoffscreen.so\n"
           "called_from_lib:libqxcb.so\n"
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libfreetype.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    // QUORVANE_TEST_QPA_PLATFORM (xcb under Xvfb) overrides the offscreen platform that the
    // suite sets for every GUI test.
    const char* chosen = getenv("QUORVANE_TEST_QPA_PLATFORM");
    if (chosen != nullptr && *chosen != '\0') {
        setenv("QT_QPA_PLATFORM", chosen, 1);
    } else {
        setenv("QT_QPA_PLATFORM", QUORVANE_TEST_QPA_PLATFORM, 0);
    }
    // Qt wants a runtime directory of the user's own and warns at every start without one
    // (the test runs, and CTest's listing of the tests, have none).
    if (getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string runtime = (std::filesystem::temp_directory_path() /
                                     ("quorvane-gui-runtime-" + std::to_string(getuid())))
                                        .string();
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
